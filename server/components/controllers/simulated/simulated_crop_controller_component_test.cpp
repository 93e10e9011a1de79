#include "components/controllers/simulated/simulated_crop_controller_component.h"

#include <gtest/gtest.h>

#include <chrono>

#include "components/device_core.h"
#include "components/inputs/dummy/dummy_input_component.h"
#include "devices/component_roles.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/log_capture.h"
#include "devices/testing/recording_client_socket.h"
#include "input/video_frame.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::components {

using devices::InputComponent;
using devices::InputManager;
using devices::VideoInputComponent;
namespace {

using namespace std::chrono_literals;

// An input that brings no video.
class FakeAudioInput final : public devices::testing::FakeComponent, public InputComponent {
 public:
  using FakeComponent::FakeComponent;
};

class SimulatedCropControllerComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerDummyInputComponent(bench.factory, {inputs, clock, scheduler, socket});
    registerSimulatedCropControllerComponent(bench.factory, {scheduler, clock});
    bench.factory.registerComponent(ComponentId::INPUT_AUDIO, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<FakeAudioInput>(ComponentId::INPUT_AUDIO, bench.log);
    });
    device = Device::create(3, "Stage", std::nullopt, bench.registry);
    device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
    crop = device->getComponent<SimulatedCropControllerComponent>(BaseKind::CONTROLLER);
  }
  void TearDown() override {
    device->close();
    EXPECT_TRUE(scheduler.close());
  }

  std::shared_ptr<VideoInputComponent> installDummyInput() {
    device->installNewDeviceComponent(ComponentId::INPUT_DUMMY, bench.factory);
    return device->getComponent<VideoInputComponent>(BaseKind::INPUT);
  }
  // Zooms the crop window in and off centre by running frames through the modifier at speed.
  static void panAway(input::PTZSourceModifier& modifier) {
    modifier.setSpeeds(1.0, 0.0, 1.0);
    for (std::int64_t t = 0; t <= 2'000'000'000; t += 250'000'000) {
      modifier.modify(input::makeVideoFrame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0)), t));
    }
    modifier.setSpeeds(0.0, 0.0, 0.0);
  }
  ComponentFeedback feedback() const { return crop->getFeedback(); }

  devices::testing::DeviceTestBench bench;
  InputManager inputs;
  core::Stopwatch clock;
  runtime::ScheduledThreadPool scheduler{runtime::PoolOptions{.name = "crop-test", .threads = 1}};
  devices::testing::RecordingClientSocket socket;
  std::shared_ptr<Device> device;
  std::shared_ptr<SimulatedCropControllerComponent> crop;
};

TEST_F(SimulatedCropControllerComponentTest, FeedbackFollowsTheInputComponent) {
  crop->setEnabled(true);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Missing input component"}));
  EXPECT_EQ(crop->getController(), nullptr);

  // A video input installed later builds the camera without another enable.
  auto input = installDummyInput();
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  ASSERT_NE(crop->getController(), nullptr);

  device->uninstallComponent(BaseKind::INPUT);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Missing input component"}));
  EXPECT_EQ(crop->getController(), nullptr);

  device->installNewDeviceComponent(ComponentId::INPUT_AUDIO, bench.factory);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Incompatible input component"}));
  EXPECT_EQ(crop->getController(), nullptr);

  crop->setEnabled(false);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  EXPECT_FALSE(crop->isEnabled());
}

TEST_F(SimulatedCropControllerComponentTest, ADisabledComponentOnlyRecordsItsInput) {
  auto input = installDummyInput();
  EXPECT_EQ(crop->getController(), nullptr);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  crop->setSettings(
      SimulatedCropControllerSettingsRecord::of(SimulatedCropControllerSettings(geometry::PTZPosition{0.1, 0.0, 1.0})));
  EXPECT_EQ(crop->getController(), nullptr);

  crop->setEnabled(true);
  auto controller = crop->getController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->getHomePosition(), (geometry::PTZPosition{0.1, 0.0, 1.0}));
}

TEST_F(SimulatedCropControllerComponentTest, RebuildsOnlyWhenTheInputObjectOrTheSettingsChange) {
  auto input = installDummyInput();
  crop->setEnabled(true);
  auto first = crop->getController();

  // The device announces the same input again: kept.
  device->onComponentUpdated(*input);
  EXPECT_EQ(crop->getController(), first);
  // Removing a component that is not the input changes nothing.
  bench.factory.registerComponent(ComponentId::PERSON_TRACKER, [this]() -> std::shared_ptr<Component> {
    return std::make_shared<devices::testing::FakeComponent>(ComponentId::PERSON_TRACKER, bench.log);
  });
  device->installNewDeviceComponent(ComponentId::PERSON_TRACKER, bench.factory);
  device->uninstallComponent(BaseKind::TRACKER);
  EXPECT_EQ(crop->getController(), first);
  // An audio input in its place closes the camera; another video input builds a new one.
  device->installNewDeviceComponent(ComponentId::INPUT_AUDIO, bench.factory);
  EXPECT_EQ(crop->getController(), nullptr);
  auto second = installDummyInput();
  auto rebuilt = crop->getController();
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NE(rebuilt, first);

  // New settings while enabled: a new controller, the window stays where it is.
  auto& modifier = second->getPtzSourceModifier();
  const double fullView = modifier.zoomPos();
  panAway(modifier);
  const double zoom = modifier.zoomPos();
  ASSERT_NE(zoom, fullView);
  crop->resetSettings();
  EXPECT_NE(crop->getController(), rebuilt);
  EXPECT_EQ(modifier.zoomPos(), zoom);

  // Disabling shows the whole picture again.
  crop->setEnabled(false);
  EXPECT_EQ(crop->getController(), nullptr);
  EXPECT_EQ(modifier.zoomPos(), fullView);
}

TEST_F(SimulatedCropControllerComponentTest, HomePositionIsTakenFromTheCropWindow) {
  EXPECT_THROW(crop->updateHomePosition(), std::logic_error);
  auto input = installDummyInput();
  crop->setEnabled(true);
  panAway(input->getPtzSourceModifier());
  auto controller = crop->getController();
  auto refreshed = controller->refreshPtzState(1s).subscribe([](const std::shared_ptr<ptz::PTZState>&) {});
  auto position = controller->getState()->getCurrentPosition();
  ASSERT_TRUE(position);

  devices::testing::LogCapture logs;
  crop->updateHomePosition();
  EXPECT_EQ(crop->settings()->record().home(), position);
  auto rebuilt = crop->getController();
  EXPECT_NE(rebuilt, controller);
  EXPECT_EQ(rebuilt->getHomePosition(), position);
  EXPECT_TRUE(logs.contains("Updating home position to " + position->toString()));

  // At the stored home again: logged, nothing else.
  refreshed = rebuilt->refreshPtzState(1s).subscribe([](const std::shared_ptr<ptz::PTZState>&) {});
  crop->updateHomePosition();
  EXPECT_EQ(crop->getController(), rebuilt);
}

TEST_F(SimulatedCropControllerComponentTest, LearnsABorderFromThePicture) {
  auto input = installDummyInput();
  crop->setEnabled(true);
  geometry::BorderLimits limits;
  auto state = crop->getController()->getState();
  const double left = state->getPanAngle() - state->getHorizontalFOV() / 2;
  auto learned = crop->learnBorderLimit(geometry::Border::LEFT, limits);
  EXPECT_DOUBLE_EQ(learned.leftBorder(), left);
  EXPECT_EQ(learned.rightBorder(), limits.rightBorder());
}

TEST_F(SimulatedCropControllerComponentTest, SettingsReadAndWriteTheirHome) {
  auto settings = bench.factory.readSettings(ComponentId::CONTROLLER_SIMULATED_CROP,
                                             {{"home", {{"pan", 0.5}, {"tilt", -0.25}, {"fov", 1.0}}}});
  EXPECT_EQ(settings->toString(), "SimulatedCropControllerSettings[home=PTZPosition[pan=0.5, tilt=-0.25, fov=1.0]]");
  auto none = bench.factory.readSettings(ComponentId::CONTROLLER_SIMULATED_CROP, nlohmann::ordered_json::object());
  EXPECT_EQ(none->toString(), "SimulatedCropControllerSettings[home=null]");
  EXPECT_TRUE(none->equals(*SimulatedCropControllerComponent::defaults()));
  EXPECT_EQ(none->toJson().dump(), R"({"home":null})");
}

}  // namespace
}  // namespace tavo::components
