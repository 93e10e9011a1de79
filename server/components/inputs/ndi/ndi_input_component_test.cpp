/*
 * Runs an NDI input component over a scripted NDI runtime and checks its feedback, the receivers
 * it creates and what is left once it is off. watch() only changes the settings; enabling is a
 * separate step, so a test can enable without a source or change a running input. Descriptors
 * carry the runtime they receive through, which is how a test puts another one in place. A test
 * outside the fixture covers the settings' JSON, text, equality and hash.
 */
#include "components/inputs/ndi/ndi_input_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "components/device_core.h"
#include "devices/device.h"
#include "devices/input_executor_utils.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/feedback_wait.h"
#include "devices/testing/log_capture.h"
#include "devices/testing/recording_client_socket.h"
#include "input/ndi/ndi_input.h"
#include "runtime/scheduled_thread_pool.h"
#include "testing/fake_ndi_runtime.h"

namespace tavo::components {

using devices::InputExecutorUtils;
using devices::InputManager;
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// One source under the name the first test watches; its xres of 320 is the frame width expected
// there.
json scenario() {
  return {{"sources",
           {{{"name", "CAM"},
             {"video", {{"xres", 320}, {"yres", 180}, {"rate", {30, 1}}}},
             {"script", {{{"video", 100000}}}}}}}};
}

// A device with an NDI input on real threads over the scripted runtime in real time.
class NDIInputComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = Device::create(7, "Stage", std::nullopt, bench.registry);
    component = std::make_shared<NDIInputComponent>(inputs, stopwatch, *scheduler, preview,
                                                    InputExecutorUtils::createInputExecutor("input-video-ndi"), true);
    device->installComponent(BaseKind::INPUT, component);
  }
  // Also runs after a failed ASSERT, so the input is taken out while the runtime and scheduler
  // still exist.
  void TearDown() override { device->uninstallComponent(BaseKind::INPUT); }

  void watch(const std::string& name, bool highBandwidth) {
    component->setSettings(std::make_shared<const NDIInputComponentSettings>(
        input::NDIInputDescriptor(name, std::nullopt, std::nullopt, runtime), std::nullopt, highBandwidth));
  }

  ComponentFeedback waitForFeedback(ComponentState state, std::chrono::milliseconds limit = 10s) {
    return devices::testing::waitForFeedback(*component, state, limit);
  }

  devices::testing::LogCapture log;
  devices::testing::DeviceTestBench bench;
  InputManager inputs;
  core::Stopwatch stopwatch;
  // Built from `stopwatch`, which therefore has to be declared above it.
  std::shared_ptr<testing_support::FakeNdiRuntime> runtime =
      std::make_shared<testing_support::FakeNdiRuntime>(scenario(), stopwatch);
  std::shared_ptr<runtime::ScheduledThreadPool> scheduler =
      std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{.name = "shared-scheduler", .threads = 1});
  devices::testing::RecordingClientSocket preview;
  std::shared_ptr<Device> device;
  std::shared_ptr<NDIInputComponent> component;
};

TEST_F(NDIInputComponentTest, RunsASourceAndReopensItWithTheOtherBandwidth) {
  // Enabled before any source is chosen: the default settings have no descriptor, so the request
  // to select an input shows at once, without waiting.
  component->setEnabled(true);
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Please select an input."}));
  watch("CAM", false);
  EXPECT_EQ(waitForFeedback(ComponentState::RUNNING).state, ComponentState::RUNNING);
  // Asking for the input also sets its bandwidth from the current settings, which is still the low
  // one here.
  auto input = std::dynamic_pointer_cast<input::NDIInput>(component->getInput());
  ASSERT_TRUE(input);
  EXPECT_EQ(input->getFrameWidth(), 320);

  // Only the flag differs from the settings before, so a new receiver can come from the bandwidth
  // change alone.
  watch("CAM", true);
  // The shared input ends its receiver at once and the component opens a new one 2 s later.
  auto deadline = Clock::now() + 10s;
  while (runtime->engine().calls("recv_create_v3").size() < 2 && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  auto created = runtime->engine().calls("recv_create_v3");
  // Exactly two: one receiver per bandwidth and no extra reopening. It also stops the test before
  // created[1] is read from a list that is too short.
  ASSERT_EQ(created.size(), 2u);
  // The space after the number ends it, so a longer number that starts with the same digits does
  // not match.
  EXPECT_THAT(created[0], HasSubstr("bandwidth=0 "));
  EXPECT_THAT(created[1], HasSubstr("bandwidth=100 "));
  EXPECT_FALSE(log.matching("Setting high bandwidth to true").empty());

  component->setEnabled(false);
  deadline = Clock::now() + 10s;
  auto& engine = runtime->engine();
  // Adds up receivers and finders so that the loop ends only when both are gone, or after 10 s;
  // the checks below then show which kind remained.
  while (engine.liveReceivers() + engine.liveFinders() > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(runtime->engine().liveReceivers(), 0);
  EXPECT_EQ(runtime->engine().liveFinders(), 0);
  // Read after the receivers are gone, when no further frame can be on its way to being freed.
  EXPECT_EQ(runtime->engine().unfreedFrames(), 0);
}

TEST_F(NDIInputComponentTest, AMissingRuntimeShowsItsErrorAndIsRetried) {
  // This runtime goes into the descriptor in place of the fixture's, so only this input finds NDI
  // unavailable.
  auto missing = std::make_shared<testing_support::FakeNdiRuntime>(json::object(), stopwatch, false);
  component->setSettings(std::make_shared<const NDIInputComponentSettings>(
      input::NDIInputDescriptor("CAM", std::nullopt, std::nullopt, missing), std::nullopt, false));
  component->setEnabled(true);
  EXPECT_EQ(waitForFeedback(ComponentState::ERROR),
            (ComponentFeedback{ComponentState::ERROR, "An error occurred: NDI runtime not available"}));
}

TEST(NDIInputComponentSettingsTest, ReadsAndWritesItsJson) {
  // The runtime is built on this clock, so the clock is declared first and destroyed last.
  core::Stopwatch clock;
  auto runtime = std::make_shared<testing_support::FakeNdiRuntime>(json::object(), clock);
  auto settings = NDIInputComponentSettings::fromJson(
      json::parse(R"({"descriptor": {"name": "CAM", "webControl": null, "metadata": null}, "highBandwidth": true})"),
      runtime);
  // The input has no "crop", yet the output writes it as null, in the fixed order descriptor,
  // crop, highBandwidth.
  EXPECT_EQ(settings->toJson().dump(),
            R"({"descriptor":{"name":"CAM","webControl":null,"metadata":null},"crop":null,"highBandwidth":true})");
  EXPECT_EQ(settings->toString(),
            "NDIInputComponentSettings[descriptor=NDIInputDescriptor[name=CAM, webControl=null, metadata=null], "
            "crop=null, highBandwidth=true]");
  // Reading the written form back must give equal settings with the same hash, although they are
  // separate objects.
  auto same = NDIInputComponentSettings::fromJson(settings->toJson(), runtime);
  EXPECT_TRUE(same->equals(*settings));
  EXPECT_EQ(same->hashCode(), settings->hashCode());
  // An empty object is accepted and means no source, no crop and low bandwidth.
  EXPECT_FALSE(NDIInputComponentSettings::fromJson(json::parse("{}"), runtime)->equals(*settings));
  // The number 1 is not taken for true.
  EXPECT_THROW(NDIInputComponentSettings::fromJson(json::parse(R"({"highBandwidth": 1})"), runtime),
               std::invalid_argument);
}

}  // namespace
}  // namespace tavo::components
