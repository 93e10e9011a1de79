/*
 * Runs the crop camera against a real device input and real threads, and compares the reported
 * state with the size of the frames the device delivers. The fixture builds the device, and a
 * stream subscription records each frame's size under a mutex. As time is real here, the test
 * polls for results with a deadline.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "components/inputs/dummy/dummy_input_component.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/recording_client_socket.h"
#include "devices/video_input_component.h"
#include "devices/video_input_components.h"
#include "ptz/simulated/simulated_crop_ptz_controller.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::ptz::simulated {
namespace {

using namespace std::chrono_literals;

// The crop camera on a device's real dummy input (1280x720 at 30 fps): what the camera state reports and what
// the device's video stream shows must agree.
class CropOverDummyInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    components::registerDummyInputComponent(bench.factory, {inputs, clock, scheduler, preview});
    device = devices::Device::create(1, "Crop", std::nullopt, bench.registry);
    device->installNewDeviceComponent(devices::ComponentId::INPUT_DUMMY, bench.factory);
    input = device->getComponent<devices::VideoInputComponent>(devices::BaseKind::INPUT);
    // Subscribed before the input is enabled, so the callback is in place when video starts.
    subscription = input->getVideoStream().subscribe([this](const input::VideoFramePtr& frame) {
      std::lock_guard lock(mutex);
      lastSize = frame->frame().size();
    });
    input->setEnabled(true);
  }
  // The subscription goes first because its callback uses this fixture; the scheduler closes last,
  // after the device whose input was registered with it.
  void TearDown() override {
    subscription.cancel();
    device->close();
    EXPECT_TRUE(scheduler.close());
  }

  // Stays 0x0 until a frame has arrived.
  cv::Size frameSize() {
    std::lock_guard lock(mutex);
    return lastSize;
  }
  template <typename Condition>
  static bool within(std::chrono::nanoseconds limit, Condition done) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    // One last check, for a condition that came true during the final sleep.
    return done();
  }

  devices::testing::DeviceTestBench bench;
  devices::InputManager inputs;
  core::Stopwatch clock;
  runtime::ScheduledThreadPool scheduler{{.name = "crop-scheduler", .threads = 2}};
  devices::testing::RecordingClientSocket preview;
  std::shared_ptr<devices::Device> device;
  std::shared_ptr<devices::VideoInputComponent> input;
  runtime::Subscription subscription;
  std::mutex mutex;
  cv::Size lastSize;
};

TEST_F(CropOverDummyInputTest, ZoomFourCropsTheVideoToAQuarterAndClosingBringsTheWholeFrameBack) {
  // Proves that uncropped video flows before the camera exists, so the smaller size later is the
  // camera's doing.
  ASSERT_TRUE(within(10s, [&] { return frameSize() == cv::Size(1280, 720); }));
  SimulatedCropPTZController camera(input->getPtzSourceModifier(), std::nullopt, scheduler, clock);
  auto state = camera.getState();

  // This field of view is zoom 4: 1280x720 becomes 320x180.
  auto move = camera.moveToPosition(0, 0, 2 * std::atan(0.25), -1);
  // Three zoom units at 1.2 a second take about 2.5 s, for which the controller itself waits at
  // most 5 s, so 15 s leaves ample room.
  ASSERT_TRUE(move.waitFor(15s));
  EXPECT_FALSE(move.hasError());
  // Polled, since the last recorded frame may still be from before the window arrived.
  EXPECT_TRUE(within(2s, [&] { return frameSize() == cv::Size(320, 180); })) << frameSize();
  EXPECT_NEAR(state->getHorizontalFOV(), 2 * std::atan(0.25), 0.001);
  EXPECT_EQ(state->getConnectionState(), ConnectionState::CONNECTED);
  EXPECT_EQ(state->getModelName(), "Simulator");
  EXPECT_DOUBLE_EQ(state->getFrameAspectRatio(), 16.0 / 9.0);
  EXPECT_NEAR(state->getPanAngle(), 0.0, 1e-9);
  EXPECT_FALSE(state->getLatestFocusUpdate());

  // Read from another thread, as the REST view does.
  std::thread reader([&] { EXPECT_NEAR(camera.getState()->getHorizontalFOV(), 2 * std::atan(0.25), 0.001); });
  reader.join();

  // Closed while the device still exists, because the reset acts on the input's modifier and the
  // next frames have to show it.
  camera.close(true);
  EXPECT_TRUE(within(2s, [&] { return frameSize() == cv::Size(1280, 720); })) << frameSize();
}

}  // namespace
}  // namespace tavo::ptz::simulated
