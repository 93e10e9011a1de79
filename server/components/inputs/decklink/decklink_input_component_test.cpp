/*
 * Drives a DeckLink input component, installed in a device, against a scripted bridge, and judges
 * it by its feedback and by the bridge's call log. Each test builds its bridge first and hands
 * watch() a DeckLinkNative that searches the bridge's working directory. The input works on other
 * threads, so results are awaited with a time limit before they are compared.
 */
#include "components/inputs/decklink/decklink_input_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "components/device_core.h"
#include "devices/device.h"
#include "devices/input_executor_utils.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/feedback_wait.h"
#include "devices/testing/recording_client_socket.h"
#include "runtime/scheduled_thread_pool.h"
#include "testing/fake_decklink_bridge.h"

namespace tavo::components {

using devices::InputExecutorUtils;
using devices::InputManager;
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;
using testing_support::FakeDeckLinkBridge;
using Clock = std::chrono::steady_clock;

// A device whose input is a card of the stand-in bridge, on real threads.
class DeckLinkInputComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = Device::create(7, "Stage", std::nullopt, bench.registry);
    component = std::make_shared<DeckLinkInputComponent>(
        inputs, stopwatch, *scheduler, preview, InputExecutorUtils::createInputExecutor("input-video-decklink"), true);
    device->installComponent(BaseKind::INPUT, component);
  }
  // Runs after a failed ASSERT too, so the component leaves the device while the scheduler and
  // input manager it was given still exist.
  void TearDown() override { device->uninstallComponent(BaseKind::INPUT); }

  // Settings go in before the enable, so the component starts with its card already chosen. The
  // 4242 here is the persistentId the first test's bridge lists, and it comes back in the log of
  // the session call.
  void watch(const std::shared_ptr<decklink::DeckLinkNative>& native) {
    component->setSettings(std::make_shared<const DeckLinkInputComponentSettings>(
        input::DeckLinkInputDescriptor(4242, 0, "Mini Recorder", "Cam A", native), std::nullopt));
    component->setEnabled(true);
  }

  ComponentFeedback waitForFeedback(ComponentState state, std::chrono::milliseconds limit = 10s) {
    return devices::testing::waitForFeedback(*component, state, limit);
  }

  // Members are destroyed in reverse order: the component and device go before the preview,
  // scheduler, stopwatch and inputs they were built on.
  devices::testing::DeviceTestBench bench;
  InputManager inputs;
  core::Stopwatch stopwatch;
  std::shared_ptr<runtime::ScheduledThreadPool> scheduler =
      std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{.name = "shared-scheduler", .threads = 1});
  devices::testing::RecordingClientSocket preview;
  std::shared_ptr<Device> device;
  std::shared_ptr<DeckLinkInputComponent> component;
};

TEST_F(DeckLinkInputComponentTest, RunsACardAndReleasesItsSessionWhenDisabled) {
  FakeDeckLinkBridge bridge(
      json{{"devices", {{{"model", "Mini Recorder"}, {"display", "Cam A"}, {"persistentId", 4242}}}},
           {"frames", {{"width", 320}, {"height", 180}, {"rowBytes", 976}, {"rate", 60}}}});
  auto native = std::make_shared<decklink::DeckLinkNative>(
      decklink::LibrarySearch{std::nullopt, bridge.workingDirectory(), "Linux"});
  watch(native);
  EXPECT_EQ(waitForFeedback(ComponentState::RUNNING).state, ComponentState::RUNNING);
  component->setEnabled(false);
  // setEnabled(false) may return before the session is released, so the log is polled for up to 10
  // s.
  auto deadline = Clock::now() + 10s;
  while (bridge.log("release").empty() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  auto calls = bridge.log();
  // Five opening calls plus the last three make 8; with fewer, the two groups checked below would
  // overlap or the indexing would run out of the vector.
  ASSERT_GE(calls.size(), 8u);
  EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 5),
              ElementsAre("create_decklink_session_by_persistent_id 4242", "set_frame_callback_for_session",
                          "set_output_format_for_session 2", "set_frame_limit_fps_for_session 30.0",
                          "start_capture_for_session"));
  EXPECT_EQ(calls[calls.size() - 3], "stop_capture_for_session");
  EXPECT_EQ(calls.back(), "release_decklink_session_handle");
}

TEST_F(DeckLinkInputComponentTest, WithoutTheBridgeTheCardCannotStart) {
  FakeDeckLinkBridge bridge(json::object(), "full", std::nullopt);
  watch(std::make_shared<decklink::DeckLinkNative>(
      decklink::LibrarySearch{std::nullopt, bridge.workingDirectory(), "Linux"}));
  // Compares state and text as a whole; "Cam A" is the display name given in watch().
  EXPECT_EQ(waitForFeedback(ComponentState::ERROR),
            (ComponentFeedback{ComponentState::ERROR,
                               "An error occurred: Could not start DeckLink input Cam A: Native "
                               "library not found: libdecklink_bridge.so"}));
}

}  // namespace
}  // namespace tavo::components
