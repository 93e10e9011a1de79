/*
 * Runs the service against the simulator driver, and against a scripted one where a connect or
 * disconnect has to fail. The checks look at what others notice: notification types and their
 * order, stored project rows, recovery saves and programme updates. The recorders collect until
 * they are emptied, so tests call takeTypes after a setup step to drop its notifications. To swap
 * the kind of driver, a test registers another maker for SIMULATOR and calls init again.
 */
#include "switcher/service/active_switcher_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "devices/testing/log_capture.h"
#include "live/testing/recording_gui_update_service.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/simulator/simulator_switcher.h"
#include "switcher/switcher_errors.h"
#include "switcher/testing/switcher_test_support.h"

namespace tavo::switcher {
namespace {

using live::GUIUpdate;
using live::GUIUpdateType;
using Types = std::vector<GUIUpdateType>;

// A driver that fails to connect with a given error and can fail its disconnect.
class ScriptedSwitcher final : public TypedSwitcher<SimulatorProperties> {
 public:
  using TypedSwitcher::TypedSwitcher;
  std::function<void()> onConnect;
  bool connected = false;
  void close() override {}
  // The hook runs before the status changes, so a hook that throws leaves the driver unconnected.
  // No signal is pushed here, so notifications seen around this call come from the service.
  void connect() override {
    if (onConnect) onConnect();
    setConnectionStatus(ConnectionStatus::CONNECTED);
  }
  // Throws without touching the status, so a connected driver stays CONNECTED, as when a device
  // vanishes.
  void disconnect() override { throw SwitcherIoError("gone"); }
  // Answers SIMULATOR so that the service reads and defaults SimulatorProperties for it, the
  // record type this class is built on.
  SwitcherDriver getDriver() const override { return SwitcherDriver::SIMULATOR; }
  std::vector<SwitcherInput> getKnownInputs() const override { return {}; }
  std::vector<std::string> getLiveInputs(LiveMode) const override { return {}; }
  ModelInfo getModelInfo() const override { return {}; }
  SwitcherRecordingState getRecordingState() const override { return SwitcherRecordingState::UNKNOWN; }
  SwitcherStreamingState getStreamingState() const override { return SwitcherStreamingState::UNKNOWN; }
  void setLiveMode(const std::string&, LiveMode) override {}
  void setRecording(bool) override {}
  void setStreaming(bool) override {}
  std::string_view typeName() const override { return "ScriptedSwitcher"; }
};

class ActiveSwitcherServiceTest : public ::testing::Test {
 protected:
  // The recorder follows the outcomes before any test connects, so it also sees the first one.
  ActiveSwitcherServiceTest() {
    registerSimulatorSwitcher(factory_);
    recovery_.follow(service_.getConnectionOutcomes());
  }
  // Empties the recorder as it reads, so each call returns only what came since the last one, in
  // order.
  std::vector<GUIUpdateType> takeTypes() {
    std::vector<GUIUpdateType> types;
    for (const auto& update : gui_.take()) types.push_back(update.type);
    return types;
  }
  // Null when there is no driver or when it is a ScriptedSwitcher, so a non-null result also
  // proves which class is in place.
  std::shared_ptr<SimulatorSwitcher> simulator() {
    return std::dynamic_pointer_cast<SimulatorSwitcher>(service_.getSwitcher());
  }

  // The order of these members matters. The factory and the service are built from references to
  // members above them, and service_, declared last, is destroyed first, so its destructor shuts
  // the driver down while all the others still exist.
  runtime::VirtualTimeScheduler scheduler_;
  SwitcherIo io_;
  RegisteredSwitcherFactory factory_{{.executor = scheduler_, .io = io_, .devMode = true, .runtimeFolder = "/"}};
  live::testing::RecordingGUIUpdateService gui_;
  testing::FakeSwitcherProjectStore project_;
  testing::RecordingRecoveryRecorder recovery_;
  ActiveSwitcherService service_{{factory_, gui_, project_}};
};

// The queries give empty answers, disconnect does nothing, and the operations that need a driver
// throw. "{}" is valid JSON, so that exception comes from the missing driver and not from the
// text. The last check shows that none of these calls notified the browser.
TEST_F(ActiveSwitcherServiceTest, BeforeInitNothingIsLiveAndOperationsAskForInit) {
  EXPECT_EQ(service_.getSwitcher(), nullptr);
  EXPECT_TRUE(service_.getLiveDeviceIds().empty());
  EXPECT_FALSE(service_.isConnected());
  EXPECT_FALSE(service_.isLiveInput("0"));
  EXPECT_EQ(service_.serializeProperties(), "");
  EXPECT_NO_THROW(service_.disconnect());
  EXPECT_THROW(service_.connect(), NoSwitcherError);
  EXPECT_THROW(service_.resetProperties(), NoSwitcherError);
  EXPECT_THROW(service_.loadProperties("{}"), NoSwitcherError);
  EXPECT_TRUE(gui_.take().empty());
}

TEST_F(ActiveSwitcherServiceTest, ReplacingTheDriverEndsTheOldStreamAndKeepsListeners) {
  int listenerRuns = 0;
  // Added before the first init and counted after the second, which shows that listeners belong to
  // the service and not to a driver.
  service_.addLiveStateListener([&] { ++listenerRuns; });
  service_.init(SwitcherDriver::SIMULATOR);
  auto first = simulator();
  EXPECT_EQ(takeTypes(), (Types{GUIUpdateType::SWITCHER_CONFIG_UPDATED, GUIUpdateType::SWITCHER_STATE_UPDATED}));
  bool firstCompleted = false;
  // Subscribes to the first driver directly, because the service's own subscription moves on to
  // the next one.
  auto watcher = first->getUpdateStream().subscribe(runtime::Observer<SwitcherUpdate>{
      .onNext = nullptr, .onError = nullptr, .onComplete = [&] { firstCompleted = true; }});

  service_.init(SwitcherDriver::SIMULATOR);
  EXPECT_TRUE(firstCompleted);
  EXPECT_NE(simulator(), first);
  takeTypes();
  service_.connect();
  // Two driver signals (attempt, connected), then the service's own after connect.
  EXPECT_EQ(takeTypes(), (Types(3, GUIUpdateType::SWITCHER_STATE_UPDATED)));
  // Only the two driver signals run listeners; the third notification, sent by the service after
  // connect, does not.
  EXPECT_EQ(listenerRuns, 2);
  EXPECT_EQ(recovery_.saves(), std::vector<bool>{true});
}

TEST_F(ActiveSwitcherServiceTest, PropertiesAreCheckedStoredAndAnnouncedInOrder) {
  service_.init(SwitcherDriver::SIMULATOR);
  takeTypes();
  try {
    // The driver refuses the record before the project is written, hence the check for an empty
    // store below.
    service_.updateProperties(std::make_shared<OBSProperties>());
    ADD_FAILURE() << "another driver's record was taken";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Switcher properties of type OBSProperties do not fit switcher type SimulatorSwitcher");
  }
  EXPECT_TRUE(project_.stored().empty());

  auto named = std::make_shared<SimulatorProperties>();
  named->name = "Rehearsal";
  service_.updateProperties(named);
  // The state update comes from the driver's own signal, which applyProperties triggers before it
  // announces the configuration.
  EXPECT_EQ(takeTypes(), (Types{GUIUpdateType::SWITCHER_STATE_UPDATED, GUIUpdateType::SWITCHER_CONFIG_UPDATED}));
  ASSERT_EQ(project_.stored().size(), 1u);
  EXPECT_EQ(project_.stored().back().properties, R"({"name":"Rehearsal","failConnection":false})");

  service_.resetProperties();
  // A reset brings no driver signal, so the configuration update stands alone.
  EXPECT_EQ(takeTypes(), Types{GUIUpdateType::SWITCHER_CONFIG_UPDATED});
  EXPECT_EQ(project_.stored().back().properties, R"({"name":"Simulator","failConnection":false})");

  service_.loadProperties("null");
  EXPECT_TRUE(takeTypes().empty());
  // Two ways to fail with the same error type: text that is not JSON, and JSON whose field has the
  // wrong type.
  EXPECT_THROW(service_.loadProperties("{broken"), SwitcherPropertiesError);
  EXPECT_THROW(service_.loadProperties(R"({"failConnection":"maybe"})"), SwitcherPropertiesError);
  // The text leaves out failConnection, which then takes its default, false.
  service_.loadProperties(R"({"name":"Stored"})");
  EXPECT_EQ(service_.serializeProperties(), R"({"name":"Stored","failConnection":false})");
}

TEST_F(ActiveSwitcherServiceTest, FailedConnectStillTellsBrowserAndRecovery) {
  // Registering the kind again replaces the simulator's maker, so the next init builds the
  // scripted driver.
  factory_.registerDriver(SwitcherDriver::SIMULATOR, [](const SwitcherContext& context) {
    auto driver = std::make_shared<ScriptedSwitcher>(context.executor, context.devMode);
    driver->onConnect = [] { throw SwitcherTimeoutError("no answer"); };
    return driver;
  });
  service_.init(SwitcherDriver::SIMULATOR);
  takeTypes();
  EXPECT_THROW(service_.connect(), SwitcherTimeoutError);
  // The scripted driver throws before signalling, so this one update is the service's own, sent on
  // the failure path.
  EXPECT_EQ(takeTypes(), Types{GUIUpdateType::SWITCHER_STATE_UPDATED});
  EXPECT_EQ(recovery_.saves(), std::vector<bool>{false});
}

TEST_F(ActiveSwitcherServiceTest, OldDriverThatCannotDisconnectIsReplacedAnyway) {
  factory_.registerDriver(SwitcherDriver::SIMULATOR, [](const SwitcherContext& context) {
    return std::make_shared<ScriptedSwitcher>(context.executor, context.devMode);
  });
  devices::testing::LogCapture log;
  service_.init(SwitcherDriver::SIMULATOR);
  service_.connect();
  // The real maker is put back while the scripted driver is still connected. The next init
  // therefore has to disconnect a driver that refuses, and then build a simulator.
  registerSimulatorSwitcher(factory_);
  service_.init(SwitcherDriver::SIMULATOR);
  EXPECT_TRUE(log.contains("Couldn't disconnect old switcher: gone"));
  EXPECT_NE(simulator(), nullptr);
}

TEST_F(ActiveSwitcherServiceTest, LiveDevicesAndTheProgrammeStreamFollowTheProgramme) {
  std::mutex mutex;
  std::vector<ProgrammeUpdate> updates;
  auto latest = [&] {
    std::lock_guard lock(mutex);
    return updates.empty() ? std::optional<ProgrammeState>() : updates.back().state;
  };
  // Subscribed before the first signal, because the service skips reading the programme while
  // nobody follows it.
  auto following = service_.getProgrammeStream().subscribe([&](const ProgrammeUpdate& update) {
    std::lock_guard lock(mutex);
    updates.push_back(update);
  });
  // Device 7 is bound to input "3"; input "2" stays unbound, so the cases below reach both sources
  // of a name.
  project_.bind(7, "Stage camera", "3");
  service_.init(SwitcherDriver::SIMULATOR);
  service_.connect();
  struct Case {
    const char* input;
    ProgrammeState expected;
  };
  const Case cases[] = {
      {"3", {"3", "Stage camera", false}},  // a bound device names the camera
      {"2", {"2", "Audience", false}},      // else the switcher's own name for the input
  };
  for (const auto& [input, expected] : cases) {
    // The update has arrived by the time setLiveMode returns, so latest() needs no waiting.
    simulator()->setLiveMode(input, LiveMode::PROGRAM);
    EXPECT_EQ(latest(), expected) << input;
  }
  // The simulator's ids run from "0" to "7", so "42" matches neither a device nor a known input.
  // The check after it reaches the same answer without a driver.
  EXPECT_EQ(service_.programmeStateForInput("42", service_.getSwitcher().get()),
            (ProgrammeState{"42", "Unknown Input", false}));
  EXPECT_EQ(service_.programmeStateForInput("42", nullptr), (ProgrammeState{"42", "Unknown Input", false}));
  simulator()->setLiveMode("3", LiveMode::PROGRAM);
  EXPECT_EQ(service_.getLiveDeviceIds(), std::vector<std::int64_t>{7});
  EXPECT_TRUE(service_.isLiveInput("3"));
  EXPECT_FALSE(service_.isLiveInput("1"));
  // A disconnected simulator reports no live input, so the disconnect's own signal publishes an
  // empty programme.
  service_.disconnect();
  EXPECT_EQ(latest(), (ProgrammeState{std::nullopt, "Unknown Input", false}));
}

TEST_F(ActiveSwitcherServiceTest, EachNewSwitcherNumbersItsProgrammeAnew) {
  std::mutex mutex;
  std::vector<std::uint64_t> numbers;
  auto following = service_.getProgrammeStream().subscribe([&](const ProgrammeUpdate& update) {
    std::lock_guard lock(mutex);
    numbers.push_back(update.switcher);
  });
  // Returns the collected numbers and leaves the list empty for the next phase.
  auto taken = [&] {
    std::lock_guard lock(mutex);
    return std::exchange(numbers, {});
  };
  service_.init(SwitcherDriver::SIMULATOR);
  service_.connect();
  auto first = taken();
  // Stops here when nothing arrived: front() needs an element, and a count of 0 against a size of
  // 0 would prove nothing.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(std::count(first.begin(), first.end(), first.front()), std::ssize(first));

  registerSimulatorSwitcher(factory_);
  service_.init(SwitcherDriver::SIMULATOR);  // the first one's disconnect still signals under its number
  // Drops what the replacement itself caused, including signals under the old number.
  taken();
  service_.connect();
  auto second = taken();
  ASSERT_FALSE(second.empty());
  // Every update has to carry the next number: if the first driver's were 1, all of these are 2.
  EXPECT_EQ(std::count(second.begin(), second.end(), first.front() + 1), std::ssize(second));
}

}  // namespace
}  // namespace tavo::switcher
