#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "db/test_support.h"
#include "devices/device.h"
#include "devices/input_manager.h"
#include "devices/testing/log_capture.h"
#include "devices/testing/recording_client_socket.h"
#include "devices/testing/scripted_input_component.h"
#include "runtime/virtual_time_scheduler.h"
#include "startup/testing/server_stack.h"

namespace tavo::core {
namespace {

using devices::testing::LogCapture;
using enum devices::ComponentId;

bool enabled(testing::ServerStack& server, std::int64_t deviceId, devices::BaseKind kind) {
  auto device = server.registry.getDevice(deviceId);
  auto component = device ? device->getComponent(kind) : nullptr;
  return component && component->isEnabled();
}

// A device with an NDI input and a person tracker, the input enabled through the REST path's save.
std::int64_t addCameraWithEnabledInput(testing::ServerStack& server) {
  auto device = server.registry.createDevice();
  device->installNewDeviceComponent(INPUT_NDI, server.factory);
  device->installNewDeviceComponent(PERSON_TRACKER, server.factory);
  server.registry.persistDevice(*device);
  device->getComponent(devices::BaseKind::INPUT)->setEnabled(true);
  server.recovery.save();
  return device->getId();
}

// A real video input kind over scripted sources for one run; declared before its stack, it outlives the devices.
struct ScriptedInputKind {
  void registerOn(devices::ComponentFactory& factory) {
    factory.registerComponent(INPUT_DUMMY, [this]() -> std::shared_ptr<devices::Component> {
      return std::make_shared<devices::testing::ScriptedInputComponent>(inputs, scheduler->clock(), *scheduler, preview,
                                                                        scheduler, false);
    });
    factory.registerSettingsReader(INPUT_DUMMY, devices::testing::scriptedSettingsReader(connections));
  }

  devices::InputManager inputs;
  std::shared_ptr<runtime::VirtualTimeScheduler> scheduler = std::make_shared<runtime::VirtualTimeScheduler>(1);
  devices::testing::RecordingClientSocket preview;
  std::shared_ptr<input::testing::ScriptedInputDescriptor::Connections> connections =
      std::make_shared<input::testing::ScriptedInputDescriptor::Connections>();
};

// Starts and restarts the start-up part of the server on real files: a database and preference files in a
// temp folder that outlive each run.
class StartupRestartTest : public ::testing::Test {
 protected:
  db::testing::TempFolder folder_;
};

TEST_F(StartupRestartTest, AFirstStartMakesAnUnnamedProjectAndFindsNoRecovery) {
  LogCapture log;
  {
    testing::ServerStack server(folder_.path());
    server.startup.startup();
    EXPECT_EQ(server.activeProject.getActiveProject()->getName(), "Unnamed project");
    EXPECT_TRUE(server.registry.getDevices().empty());
    EXPECT_TRUE(server.audio.isInitialized());
    server.shutdown();
  }
  auto lines = log.lines();
  auto at = [&](const std::string& text) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const auto& line) { return line.find(text) != std::string::npos; });
  };
  ASSERT_NE(at("No recovery available."), lines.end());
  EXPECT_LT(at("Active project has been loaded"), at("Reloaded devices from database: 0"));
  EXPECT_LT(at("Reloaded devices from database: 0"), at("PortAudio initialized"));
  EXPECT_LT(at("PortAudio initialized"), at("No recovery available."));
  EXPECT_NE(at("Gracefully shutting down."), lines.end());
}

TEST_F(StartupRestartTest, AKilledServerGetsItsComponentsAndSwitcherBackAtTheNextStart) {
  std::int64_t deviceId = 0;
  {
    testing::ServerStack server(folder_.path());
    server.startup.startup();
    ASSERT_TRUE(server.activeProject.awaitSwitcherInitialization(std::chrono::seconds(5)));
    server.switcher.connect();
    deviceId = addCameraWithEnabledInput(server);
    // Dropped without shutdown(): the files are what a killed process leaves.
  }
  testing::ServerStack server(folder_.path());
  LogCapture log;
  server.startup.startup();
  EXPECT_TRUE(log.contains("Last shutdown was not graceful, likely a crash happened."));
  EXPECT_TRUE(enabled(server, deviceId, devices::BaseKind::INPUT));
  EXPECT_FALSE(enabled(server, deviceId, devices::BaseKind::TRACKER));
  // The switcher of the recalled project is initialised on a worker; recovery waited for it.
  EXPECT_TRUE(server.switcher.isConnected());
  EXPECT_FALSE(log.contains("Recovery of switcher connection failed."));
}

TEST_F(StartupRestartTest, SigkillAfterEnablingAComponentIsRecovered) {
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int status = 3;
    try {
      testing::ServerStack server(folder_.path());
      server.startup.startup();
      addCameraWithEnabledInput(server);
      ::raise(SIGKILL);
    } catch (...) {
      status = 4;
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

  testing::ServerStack server(folder_.path());
  server.startup.startup();
  auto devices = server.registry.getDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_TRUE(enabled(server, devices[0]->getId(), devices::BaseKind::INPUT));
}

TEST_F(StartupRestartTest, ACleanStopRecoversOnlyWhileThePreferenceAsksForIt) {
  std::int64_t deviceId = 0;
  {
    testing::ServerStack server(folder_.path());
    server.startup.startup();
    deviceId = addCameraWithEnabledInput(server);
    server.shutdown();
  }
  {
    testing::ServerStack server(folder_.path());
    LogCapture log;
    server.startup.startup();
    EXPECT_TRUE(log.contains("Last shutdown was graceful."));
    EXPECT_TRUE(enabled(server, deviceId, devices::BaseKind::INPUT));
    server.preferences.saveFlag(preferences::Flag::REACTIVATE_COMPONENTS_ON_STARTUP, false);
    server.shutdown();
  }
  testing::ServerStack server(folder_.path());
  server.startup.startup();
  EXPECT_FALSE(enabled(server, deviceId, devices::BaseKind::INPUT));
  EXPECT_EQ(server.activeProject.getActiveProject()->getName(), "Unnamed project");
  EXPECT_EQ(server.projects.count(), 1);
}

// One user, so one preference store, and two data folders started in turn (a walkthrough's and the usual one):
// each opens the project it worked on last, which is not its newest, and no start makes a new empty project.
TEST_F(StartupRestartTest, TwoDataFoldersOfOneUserEachKeepTheirActiveProject) {
  auto preferencesFolder = folder_.path() / "user";
  auto start = [&](const std::string& name) {
    std::filesystem::create_directories(folder_.path() / name);
    return std::make_unique<testing::ServerStack>(folder_.path() / name, audio::PortAudioService::kDefaultLibrary,
                                                  preferencesFolder);
  };
  // Stores `before` projects, then two more, and makes the first of those two active: the ids of the two folders'
  // active projects differ, and neither is its folder's newest.
  auto switchToOlderOfTwo = [](testing::ServerStack& server, const std::string& name, int before) {
    std::vector<db::ProjectEntity> projects;
    for (int i = 0; i < before + 2; ++i) projects.emplace_back(name + " " + std::to_string(i));
    auto& chosen = projects[before];
    server.database->transactions().inTransaction([&] {
      for (auto& project : projects) server.projects.persistAndFlush(project);
      server.activeProject.setActiveProject(chosen);
    });
    return *chosen.getId();
  };
  std::map<std::string, std::int64_t> active, count;
  for (const auto& [name, before] : {std::pair{std::string("walkthrough"), 0}, {std::string("mine"), 2}}) {
    auto server = start(name);
    server->startup.startup();
    active[name] = switchToOlderOfTwo(*server, name, before);
    count[name] = server->projects.count();
    server->shutdown();
  }
  ASSERT_NE(active["walkthrough"], active["mine"]);
  for (int round = 0; round < 2; ++round) {
    for (const std::string name : {"walkthrough", "mine"}) {
      SCOPED_TRACE(name + " in round " + std::to_string(round));
      LogCapture log;
      auto server = start(name);
      server->startup.startup();
      EXPECT_EQ(server->activeProject.getActiveProjectId(), active[name]);
      EXPECT_EQ(server->projects.count(), count[name]);
      EXPECT_TRUE(log.contains("Not opening the active project saved last"));
      server->shutdown();
    }
  }
}

// A source that cannot start for a reason of the machine (a runtime missing, a card unplugged) shows why at that
// start and stays asked for: once the cause is gone, the next start runs it, and the rest of its device starts
// either way. Each run is dropped without shutdown(), as a killed server, so recovery runs at each start.
TEST_F(StartupRestartTest, AnInputThatFaultsAtOneStartRunsAtTheNextOnceTheCauseIsGone) {
  std::int64_t deviceId = 0;
  {
    ScriptedInputKind kind;
    testing::ServerStack server(folder_.path());
    kind.registerOn(server.factory);
    server.startup.startup();
    auto device = server.registry.createDevice();
    device->installNewDeviceComponent(INPUT_DUMMY, server.factory);
    device->installNewDeviceComponent(PERSON_TRACKER, server.factory);
    std::dynamic_pointer_cast<devices::BaseComponent>(device->getComponent(devices::BaseKind::INPUT))
        ->setSettings(std::make_shared<const devices::testing::ScriptedSettings>(
            input::testing::ScriptedInputDescriptor("cam", kind.connections), std::nullopt));
    server.registry.persistDevice(*device);
    device->getComponent(devices::BaseKind::INPUT)->setEnabled(true);
    device->getComponent(devices::BaseKind::TRACKER)->setEnabled(true);
    server.recovery.save();
    deviceId = device->getId();
  }
  {
    ScriptedInputKind kind;
    kind.connections->connectFailure = [] { throw std::logic_error("The capture card is unplugged"); };
    testing::ServerStack server(folder_.path());
    kind.registerOn(server.factory);
    LogCapture log;
    server.startup.startup();
    auto input = server.registry.getDevice(deviceId)->getComponent(devices::BaseKind::INPUT);
    EXPECT_EQ(input->getFeedback(), (devices::ComponentFeedback{devices::ComponentState::LOADING, ""}))
        << "the start does not wait for the source";
    kind.scheduler->runDue();
    EXPECT_EQ(input->getFeedback(),
              (devices::ComponentFeedback{devices::ComponentState::ERROR,
                                          "Failed to open input: The capture card is unplugged"}));
    EXPECT_TRUE(log.contains("Input of device New Device (" + std::to_string(deviceId) +
                             ") failed to open: The capture card is unplugged"));
    EXPECT_TRUE(enabled(server, deviceId, devices::BaseKind::INPUT));
    EXPECT_TRUE(enabled(server, deviceId, devices::BaseKind::TRACKER));
    // What a switcher outcome or another component's switch does while the cause lasts.
    server.recovery.save();
  }
  ScriptedInputKind kind;
  testing::ServerStack server(folder_.path());
  kind.registerOn(server.factory);
  server.startup.startup();
  kind.scheduler->runDue();
  auto source = kind.connections->last();
  ASSERT_NE(source, nullptr) << "the input was not enabled";
  source->emit(cv::Mat(48, 64, CV_8UC3, cv::Scalar(1, 2, 3)), 10);
  auto input = server.registry.getDevice(deviceId)->getComponent(devices::BaseKind::INPUT);
  EXPECT_EQ(input->getFeedback().state, devices::ComponentState::RUNNING);
  EXPECT_TRUE(enabled(server, deviceId, devices::BaseKind::TRACKER));
}

TEST_F(StartupRestartTest, AMissingAudioLibraryStopsTheStartBeforeRecovery) {
  {
    testing::ServerStack server(folder_.path(), "libportaudio-missing.so.2");
    LogCapture log;
    EXPECT_THROW(server.startup.startup(), audio::AudioLibraryError);
    EXPECT_TRUE(log.contains("No portaudio native library found"));
    EXPECT_TRUE(log.contains("Reloaded devices from database: 0"));
    EXPECT_FALSE(log.contains("Last shutdown was"));
    EXPECT_NE(server.activeProject.getActiveProjectId(), ActiveProjectService::kNoActiveProject);
  }
  // The failed start did not touch the recovery record.
  FilePreferenceStore store(folder_.path() / "preferences");
  EXPECT_EQ(store.node(RecoveryService::kNodePath).get("graceful"), std::nullopt);
}

}  // namespace
}  // namespace tavo::core
