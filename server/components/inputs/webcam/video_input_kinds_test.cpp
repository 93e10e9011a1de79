/*
 * Exercises the dummy, webcam and MJPEG inputs through the same path a device uses: the factory
 * builds a component, a device installs it, and enabling it starts the threads that read the
 * source. The fixture supplies the shared input manager, virtual reconnect scheduler, preview
 * socket and fake cameras. Results are seen through component feedback, stream subscriptions and
 * captured log lines. Because frames arrive on other threads, positive outcomes are polled for,
 * while absences and rates are judged over a fixed stretch of real time. The settings tests at the
 * end need no running input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "components/device_core.h"
#include "components/inputs/dummy/dummy_input_component.h"
#include "components/inputs/mjpeg/mjpeg_input_component.h"
#include "components/inputs/webcam/webcam_input_component.h"
#include "core/logging.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/feedback_recorder.h"
#include "devices/testing/log_capture.h"
#include "devices/testing/recording_client_socket.h"
#include "devices/video_input_components.h"
#include "input/webcam/testing/fake_camera_backend.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::BaseVideoInputComponent;
using devices::InputManager;
using devices::VideoInputServices;
namespace {

using namespace std::chrono_literals;
using Announced = std::vector<std::string>;

// Waits up to two seconds of real time for `done`.
template <typename Condition>
bool eventually(Condition done) {
  // 200 rounds of 10 ms make the two seconds; the time `done` itself takes comes on top.
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One more look after the last sleep, so a condition met during that sleep still counts.
  return done();
}

// Input components as the composition root builds them: through the factory, each with its own input
// threads. Reconnects run on virtual time, so a test decides when they happen.
class InputKindsTest : public ::testing::Test {
 protected:
  // All three kinds share one set of services, so components of different devices meet in the same
  // manager. Only the webcam kind is handed the fake cameras.
  void SetUp() override {
    VideoInputServices services{inputs, clock, reconnects, preview, nullptr};
    registerDummyInputComponent(bench.factory, services);
    registerWebcamInputComponent(bench.factory, services, cameras);
    registerMJPEGInputComponent(bench.factory, services);
  }
  // A frame under way holds its component alive past the device's release and still reaches the preview, so the
  // inputs are closed, which waits for their threads, before the fakes they talk to go.
  void TearDown() override {
    // Several tests close their devices themselves, so this may be a second close on the same
    // device, which it has to tolerate.
    for (const auto& device : devices) device->close();
  }

  // The device is recorded before its component is installed, so TearDown closes it even if the
  // installation throws. The list also keeps it alive for tests that drop the returned pointer.
  std::shared_ptr<Device> deviceWith(std::int64_t id, ComponentId kind) {
    auto device = Device::create(id, "Cam " + std::to_string(id), std::nullopt, bench.registry);
    devices.push_back(device);
    device->installNewDeviceComponent(kind, bench.factory);
    return device;
  }
  // The returned pointer shares ownership: a test can still query the component after its device
  // has been closed.
  static std::shared_ptr<BaseVideoInputComponent> inputOf(const Device& device) {
    return device.getComponent<BaseVideoInputComponent>(BaseKind::INPUT);
  }

  // Members are destroyed in reverse order of declaration: the device handles go first, then the
  // fakes and services, and this capture last, so keep `devices` at the end.
  devices::testing::LogCapture log;
  devices::testing::DeviceTestBench bench;
  InputManager inputs;
  core::Stopwatch clock;
  runtime::VirtualTimeScheduler reconnects;
  devices::testing::RecordingClientSocket preview;
  std::shared_ptr<input::testing::FakeCameraBackend> cameras = std::make_shared<input::testing::FakeCameraBackend>();
  std::vector<std::shared_ptr<Device>> devices;
};

// The subscriber runs on the input's threads, hence the atomic counter and the mutex around the
// name set. All three are declared ahead of the subscription and so are destroyed after it.
TEST_F(InputKindsTest, ADummyInputRunsAtAboutThirtyFramesASecondOnItsOwnThreads) {
  auto device = deviceWith(7, ComponentId::INPUT_DUMMY);
  auto recorder = std::make_shared<devices::testing::FeedbackRecorder>(ComponentId::INPUT_DUMMY);
  bench.registry.registerComponentDependencyListener(7, recorder);
  auto component = inputOf(*device);
  std::atomic<int> frames{0};
  std::mutex threadsMutex;
  std::set<std::string> threads;
  auto subscription = component->getVideoStream().subscribe([&](const input::VideoFramePtr& frame) {
    // Only the counter depends on the picture size; the thread name is recorded for every frame. A
    // source of another size would leave the counter at 0 and fail the first wait.
    if (frame->frame().cols == 1280 && frame->frame().rows == 720) ++frames;
    std::lock_guard lock(threadsMutex);
    threads.insert(core::currentThreadName());
  });

  EXPECT_EQ(component->getFeedback().state, ComponentState::OFF);
  component->setEnabled(true);
  ASSERT_TRUE(eventually([&] { return frames.load() > 0; }));
  // Timing begins after the first frame, so start-up does not lower the rate. Dividing by the
  // measured time allows for a sleep that overruns: 15 frames in 0.51 s give about 29.4 per
  // second.
  auto started = std::chrono::steady_clock::now();
  int first = frames.load();
  std::this_thread::sleep_for(500ms);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  double rate = (frames.load() - first) / seconds;

  // The list is compared in order and in full: a repeated or additional state would fail as well.
  EXPECT_EQ(recorder->take(), (Announced{"LOADING", "RUNNING"}));
  // A loaded machine may drop ticks; what must never happen is running faster than the source's rate.
  EXPECT_GT(rate, 20.0);
  EXPECT_LT(rate, 31.0);
  // The preview is offered on its own path, so it may trail the first delivered frame.
  ASSERT_TRUE(eventually([&] { return !preview.offers().empty(); }));
  EXPECT_EQ(preview.offers().back().deviceId, 7);
  // The subscription is still live, so the set may be written while it is read here. The lock,
  // declared last, is released before the subscription goes.
  std::lock_guard lock(threadsMutex);
  for (const auto& name : threads) EXPECT_THAT(name, ::testing::StartsWith("input-video-dummy-"));
}

// Uses the log as the record of thread life: each start line noted while running must find its
// stop line after the close.
TEST_F(InputKindsTest, RemovingTheDeviceReleasesTheInputAndItsThreads) {
  auto device = deviceWith(7, ComponentId::INPUT_DUMMY);
  auto component = inputOf(*device);
  component->setEnabled(true);
  ASSERT_TRUE(eventually([&] { return component->getFeedback().state == ComponentState::RUNNING; }));
  auto starts = log.matching("Starting input executor thread 'input-video-dummy-");
  // One enabled input component accounts for two threads.
  ASSERT_EQ(starts.size(), 2u);

  device->close();
  // A closed input stays in the manager's list, marked closed, so the check is on its flag and not
  // on an empty list.
  ASSERT_EQ(inputs.getInputs().size(), 1u);
  EXPECT_TRUE(inputs.getInputs()[0]->isClosed());
  for (const auto& start : starts) {
    // Keeps everything from the opening quote to the end of the line, so the stop line must carry
    // the same quoted thread name after its own prefix.
    auto name = start.substr(start.find('\''));
    EXPECT_TRUE(eventually([&] { return log.contains("Stopping input executor thread " + name); })) << name;
  }
}

// Two components with two threads each give four start lines. The numbers go into a set, so
// numbering that began anew for each component would leave fewer than four entries.
TEST_F(InputKindsTest, EveryInputComponentGetsThreadsOfItsOwnNumberedAcrossTheProcess) {
  inputOf(*deviceWith(1, ComponentId::INPUT_DUMMY))->setEnabled(true);
  inputOf(*deviceWith(2, ComponentId::INPUT_DUMMY))->setEnabled(true);
  ASSERT_TRUE(eventually([&] { return log.matching("Starting input executor thread").size() == 4; }));
  std::set<std::string> numbers;
  for (const auto& line : log.matching("Starting input executor thread")) {
    auto name = line.substr(line.find('\'') + 1);
    // Takes what follows the last dash: a thread ending in "dummy-3" contributes the part starting
    // at 3.
    numbers.insert(name.substr(name.rfind('-') + 1));
  }
  EXPECT_EQ(numbers.size(), 4u);
  // Counts every line that quotes a dummy thread name, so a stop line at this point would push the
  // count past 4.
  EXPECT_EQ(log.matching("'input-video-dummy-").size(), 4u);
}

TEST_F(InputKindsTest, ADisabledInputHoldsNoThread) {
  // This local list hides the fixture's input manager of the same name. Its size before each
  // insertion yields the device ids 1, 2 and 3.
  std::vector<std::shared_ptr<BaseVideoInputComponent>> inputs;
  for (auto kind : {ComponentId::INPUT_DUMMY, ComponentId::INPUT_WEBCAM, ComponentId::INPUT_MJPEG}) {
    inputs.push_back(inputOf(*deviceWith(static_cast<std::int64_t>(inputs.size()) + 1, kind)));
  }
  // Polling cannot show that something does not happen, so the threads get a fixed 100 ms in which
  // to appear wrongly.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(log.matching("Starting input executor thread").empty());

  auto& dummy = *inputs.front();
  for (int round = 1; round <= 2; ++round) {
    dummy.setEnabled(true);
    ASSERT_TRUE(eventually([&] { return dummy.getFeedback().state == ComponentState::RUNNING; }));
    // The log accumulates, so the totals are 2 after the first round and 4 after the second:
    // enabling again starts new threads.
    EXPECT_EQ(log.matching("Starting input executor thread").size(), 2u * round);
    dummy.setEnabled(false);
    EXPECT_TRUE(eventually([&] { return log.matching("Stopping input executor thread").size() == 2u * round; }));
  }
}

// The component that opened a shared source goes (removed or switched off): the source reads on for the
// others, which keep their pictures and show no failure.
TEST_F(InputKindsTest, ASharedSourceOutlivesTheComponentThatOpenedIt) {
  for (bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed" : "switched off");
    auto opener = deviceWith(1, ComponentId::INPUT_DUMMY);
    auto survivor = inputOf(*deviceWith(2, ComponentId::INPUT_DUMMY));
    inputOf(*opener)->setEnabled(true);
    // The survivor is enabled only once this one runs, which settles who opened the source.
    ASSERT_TRUE(eventually([&] { return inputOf(*opener)->getFeedback().state == ComponentState::RUNNING; }));
    survivor->setEnabled(true);
    ASSERT_TRUE(eventually([&] { return survivor->getFeedback().state == ComponentState::RUNNING; }));
    // In the second round this also requires that the first round's closed source is not listed
    // beside the new one.
    ASSERT_EQ(inputs.getInputs().size(), 1u) << "one source for both";
    std::atomic<int> frames{0};
    auto subscription = survivor->getVideoStream().subscribe([&](const input::VideoFramePtr&) { ++frames; });

    if (removed) {
      opener->close();
    } else {
      inputOf(*opener)->setEnabled(false);
    }
    // Read after the opener has gone, so that only frames delivered without it count.
    int before = frames.load();
    bool failed = false;
    // Looks at the state every 5 ms, since a brief failure followed by recovery would escape a
    // single check at the end. At about 30 frames a second, 600 ms bring some 18 frames, well over
    // the 10 demanded.
    for (auto end = std::chrono::steady_clock::now() + 600ms; std::chrono::steady_clock::now() < end;) {
      failed = failed || survivor->getFeedback().state != ComponentState::RUNNING;
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(failed) << survivor->getFeedback().message.value_or("");
    EXPECT_GT(frames.load() - before, 10) << "the survivor kept its pictures";
    EXPECT_FALSE(inputs.getInputs()[0]->isClosed());
    subscription.cancel();
    for (const auto& device : devices) device->close();
    // Emptied so that the next round can create devices 1 and 2 afresh. The survivor's component
    // is still held here, so the source must close because the devices did, not because the last
    // pointer went.
    devices.clear();
    ASSERT_TRUE(eventually([&] { return inputs.getInputs()[0]->isClosed(); }));
  }
}

// Once the server's stop has begun, the sources that end with their components are no failure.
TEST_F(InputKindsTest, TheServersStopShowsNoFailureOnSharedSources) {
  std::vector<std::shared_ptr<BaseVideoInputComponent>> shared;
  for (std::int64_t id = 1; id <= 3; ++id) {
    shared.push_back(inputOf(*deviceWith(id, ComponentId::INPUT_DUMMY)));
    shared.back()->setEnabled(true);
    ASSERT_TRUE(eventually([&] { return shared.back()->getFeedback().state == ComponentState::RUNNING; }));
  }
  // Has to come before the closes. The devices then close in creation order, so the one that
  // opened the source goes while the other two still use it.
  inputs.stopOpening();
  for (const auto& device : devices) device->close();
  for (const auto& component : shared) EXPECT_NE(component->getFeedback().state, ComponentState::ERROR);
  EXPECT_FALSE(log.contains("The input executor stopped"));
}

// Follows one webcam through its failures: no camera chosen, camera absent, opened after the retry
// delay, reads failing, and opened again. Real threads do the reading, but each reopening waits
// for the test to advance virtual time.
TEST_F(InputKindsTest, ALocalCameraIsRetriedUntilItOpensAndItsReadFailuresAreShown) {
  auto device = deviceWith(5, ComponentId::INPUT_WEBCAM);
  auto component = inputOf(*device);
  component->setEnabled(true);
  EXPECT_EQ(component->getFeedback().message, "Please select an input.");

  component->setSettings(std::make_shared<const WebcamInputComponentSettings>(
      input::WebcamInputDescriptor(0, 640, 360, 30, cameras), std::nullopt));
  const ComponentFeedback absent{ComponentState::ERROR, "Failed to open input: Could not open webcam 0"};
  EXPECT_TRUE(eventually([&] { return component->getFeedback() == absent; }));

  input::testing::FakeCamera camera;
  camera.clock = &clock;
  camera.readTime = 33ms;
  // Reads numbered up to 5 deliver a grey picture and later ones fail, so the component reaches
  // RUNNING before it reports an error.
  camera.read = [](int read, cv::Mat& image) {
    if (read > 5) return false;
    input::testing::FakeCameraBackend::greyFrame().copyTo(image);
    return true;
  };
  cameras->add(0, camera);
  // Stopping 1 ms short of five seconds pins the retry delay: nothing may open at 4999 ms, and the
  // next millisecond triggers the attempt.
  reconnects.advanceBy(4999ms);
  EXPECT_EQ(cameras->counts().opened, 0);
  reconnects.advanceBy(1ms);
  EXPECT_TRUE(eventually([&] { return component->getFeedback().state == ComponentState::RUNNING; }));
  EXPECT_TRUE(eventually([&] { return component->getFeedback().state == ComponentState::ERROR; }));
  EXPECT_EQ(component->getFeedback().message, "An error occurred: Failed to read frame from webcam 0");
  // Ten failed reads are retried before the failure is shown.
  EXPECT_EQ(log.matching("Read failed, retrying").size(), 10u);
  reconnects.advanceBy(5s);
  EXPECT_TRUE(eventually([&] { return cameras->counts().opened == 2; })) << "reopened after the error delay";

  device->close();
  // Each capture created must be released, whether or not it ever opened.
  EXPECT_TRUE(eventually([&] { return cameras->counts().released == cameras->counts().created; }));
}

TEST(VideoInputSettingsTest, RecordsReadAndWriteTheirDocumentForm) {
  // A missing crop is accepted and written back as an explicit null.
  auto dummy = DummyInputComponent::readSettings(nlohmann::ordered_json::parse(R"({"descriptor":{"name":"dummy"}})"));
  EXPECT_EQ(dummy->toJson().dump(), R"({"descriptor":{"name":"dummy"},"crop":null})");
  EXPECT_EQ(dummy->toString(), "DummyInputComponentSettings[descriptor=DummyInputDescriptor[name=dummy], crop=null]");

  // The unknown key "extra" is ignored on reading and absent from the output. The output is
  // compared as text, so key order matters too.
  auto webcam = WebcamInputComponent::readSettings(nlohmann::ordered_json::parse(
      R"({"descriptor":{"port":1,"frameWidth":1280,"frameHeight":720,"fps":30},"crop":{"x":8,"y":0,"width":100,"height":50},"extra":1})"));
  EXPECT_EQ(webcam->toJson().dump(), R"({"descriptor":{"port":1,"frameWidth":1280,"frameHeight":720,"fps":30},)"
                                     R"("crop":{"x":8,"y":0,"width":100,"height":50}})");
  EXPECT_EQ(webcam->toString(),
            "WebcamInputComponentSettings[descriptor=WebcamInputDescriptor[port=1, frameWidth=1280, frameHeight=720, "
            "fps=30], crop=CropRect[x=8, y=0, width=100, height=50]]");
  EXPECT_EQ(webcam->crop(), input::CropRect(8, 0, 100, 50));
  EXPECT_EQ(webcam->descriptor()->name(), "Webcam @1");

  auto empty = WebcamInputComponent::readSettings(nlohmann::ordered_json::object());
  EXPECT_EQ(empty->descriptor(), nullptr);
  EXPECT_FALSE(empty->equals(*webcam));
  // Reading the written form yields a separate object, so equality and hash code must rest on the
  // values.
  EXPECT_TRUE(webcam->equals(*WebcamInputComponent::readSettings(webcam->toJson())));
  EXPECT_EQ(webcam->hashCode(), WebcamInputComponent::readSettings(webcam->toJson())->hashCode());
  EXPECT_FALSE(dummy->equals(*empty)) << "records of other kinds are never equal";

  // The crop lacks its other members as well; the error still has to name the negative coordinate.
  EXPECT_THAT([] { DummyInputComponent::readSettings(nlohmann::ordered_json::parse(R"({"crop":{"x":-1}})")); },
              ::testing::ThrowsMessage<std::invalid_argument>(::testing::HasSubstr("x and y must not be negative")));
}

TEST_F(InputKindsTest, TheFactoryReadsTypedRecordsAndTheDummyDefaultNamesItsSource) {
  auto settings =
      bench.factory.readSettings(ComponentId::INPUT_DUMMY, nlohmann::ordered_json::parse(R"({"descriptor":null})"));
  EXPECT_NE(std::dynamic_pointer_cast<const DummyInputComponentSettings>(settings), nullptr);
  // Created without a device, so TearDown does not know of it and the test has to uninstall it
  // itself.
  auto component = bench.factory.create(ComponentId::INPUT_DUMMY);
  auto defaults = std::dynamic_pointer_cast<const DummyInputComponentSettings>(
      std::dynamic_pointer_cast<BaseComponent>(component)->getDefaultSettings());
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->getDescriptor(), input::DummyInputDescriptor("dummy"));
  component->onUninstall();
}

}  // namespace
}  // namespace tavo::components
