#include "devices/controller_component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "devices/errors.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::devices {
namespace {

using geometry::Border;
using geometry::BorderLimits;
using geometry::PTZPosition;

// Only the camera control matters to border learning.
class CameraOnlyController final : public ControllerComponent {
 public:
  std::shared_ptr<ptz::StatefulPTZController> controller;

  std::shared_ptr<ptz::StatefulPTZController> getController() const override { return controller; }
  void updateHomePosition() override {}
  ComponentFeedback getFeedback() const override { return {ComponentState::RUNNING, ""}; }
  ComponentId getId() const override { return ComponentId::CONTROLLER_SIMULATED_CROP; }
  bool isEnabled() const override { return true; }
  void onComponentRemoved(Component&) override {}
  void onComponentUpdated(Component&) override {}
  void onUninstall() override {}
  void resetSettings() override {}
  void setEnabled(bool) override {}
};

class LearnBorderLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state->setPosition(PTZPosition(0.2, 0.1, 0.6));
    state->setFrameAspectRatio(2.0);
    component.controller = std::make_shared<ptz::testing::RecordingPTZController>(state);
  }

  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> state =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  CameraOnlyController component;
  BorderLimits limits{1.0, -1.0, 0.8, -0.8};
};

TEST_F(LearnBorderLimitTest, MovesOnlyTheNamedSideToThePictureEdge) {
  const double halfVertical = std::atan(std::tan(0.3) / 2.0);
  struct Case {
    Border border;
    BorderLimits expected;
  };
  const Case cases[] = {
      {Border::LEFT, BorderLimits(1.0, 0.2 - 0.3, 0.8, -0.8)},
      {Border::RIGHT, BorderLimits(0.2 + 0.3, -1.0, 0.8, -0.8)},
      {Border::TOP, BorderLimits(1.0, -1.0, 0.1 + halfVertical, -0.8)},
      {Border::BOTTOM, BorderLimits(1.0, -1.0, 0.8, 0.1 - halfVertical)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(component.learnBorderLimit(c.border, limits), c.expected) << toString(c.border);
  }
}

TEST_F(LearnBorderLimitTest, RefusesWithoutStateAndWhenTheSidesWouldCross) {
  try {
    component.learnBorderLimit(Border::LEFT, BorderLimits(-0.5, -1.0, 0.8, -0.8));
    FAIL() << "left beyond right was accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "rightBorder must be greater than leftBorder");
  }

  component.controller = std::make_shared<ptz::testing::RecordingPTZController>(nullptr);
  EXPECT_THROW(component.learnBorderLimit(Border::LEFT, limits), IllegalStateError);
  component.controller = nullptr;
  try {
    component.learnBorderLimit(Border::TOP, limits);
    FAIL() << "no camera control was accepted";
  } catch (const IllegalStateError& error) {
    EXPECT_STREQ(error.what(), "PTZ controller has no state");
  }
}

}  // namespace
}  // namespace tavo::devices
