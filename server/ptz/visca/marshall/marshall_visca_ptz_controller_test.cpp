/*
 * Checks the Marshall controller, its state and its tables, mostly against a fake camera that
 * records the messages it gets. The controller tests build one controller per test and start it
 * through the base fixture; the table and white-balance tests need no camera at all.
 */
#include "ptz/visca/marshall/marshall_visca_ptz_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>

#include "ptz/visca/client/testing/vendor_camera_test.h"

namespace tavo::ptz::visca::marshall {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class MarshallTest : public testing::VendorCameraTest {
 protected:
  // 0x0610 is the CV605's id, so a successful setup has to move the model away from DEFAULT.
  FakeViscaCamera::Options cameraOptions() const override { return {.vendorId = 0x0001, .modelId = 0x0610}; }
  std::shared_ptr<MarshallViscaPTZController> marshall() {
    // Built on first use and then kept, so start(), state() and the expectations all speak of the
    // same controller.
    if (!built_) {
      built_ = MarshallViscaPTZController::create(options(), context());
    }
    return built_;
  }
  std::shared_ptr<MarshallViscaPTZState> state() {
    return std::static_pointer_cast<MarshallViscaPTZState>(marshall()->getViscaState());
  }

 private:
  std::shared_ptr<MarshallViscaPTZController> built_;
};

TEST_F(MarshallTest, SetUpRecognisesTheModelFromTheIdentification) {
  EXPECT_EQ(marshall()->getState()->getModelName(), "Unknown model");
  start(marshall());
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  // The first message comes from the general handshake; the other three are vendorSetup()'s, in
  // its order.
  EXPECT_THAT(messages(), ElementsAre("81 01 00 01 FF", "81 09 00 02 FF", "81 01 7E 03 01 00 FF", "81 01 04 38 02 FF"));
  EXPECT_EQ(state()->getModel(), MarshallModel::CV_605);
  EXPECT_EQ(marshall()->getState()->getModelName(), "CV605");
  EXPECT_DOUBLE_EQ(state()->getHorizontalFOV(), 1.460840583919254);
  EXPECT_TRUE(log.contains("suspected model: CV_605"));

  // Applied straight to the state: a later identification replaces the model, and an unknown id
  // takes it back to DEFAULT.
  state()->apply(ViscaInfo(1, 0x0513, 0x0100, 1), 0);
  EXPECT_EQ(state()->getModel(), MarshallModel::CV_630);
  state()->apply(ViscaInfo(1, 0x0999, 0x0100, 1), 0);
  EXPECT_EQ(marshall()->getState()->getModelName(), "Unknown model");
  EXPECT_DOUBLE_EQ(state()->getHorizontalFOV(), 1.1868238913561442);  // the CV630's tables
}

TEST_F(MarshallTest, ASilentCameraIsNotRespondingAndIsRetried) {
  expectASilentCameraIsRetried(marshall());
}

TEST_F(MarshallTest, ZoomDrivesAreAFifthStronger) {
  // The factor of 1.2 turns 0.8 into 0.96, sent as 27, the highest tele speed. -1.0 becomes -1.2
  // but still gives 37, the highest wide speed, so the excess does not spill into other bits.
  const std::pair<double, const char*> cases[] = {
      {0.5, "81 01 04 07 24 FF"}, {0.8, "81 01 04 07 27 FF"}, {-1.0, "81 01 04 07 37 FF"}, {0, "81 01 04 07 00 FF"}};
  for (const auto& [zoom, bytes] : cases) {
    EXPECT_EQ(FakeViscaCamera::hex(marshall()->getZoomCommand(zoom)->getPayload()), bytes) << zoom;
  }
}

TEST(MarshallValuesTest, TablesAndWhiteBalance) {
  constexpr double kDegree = std::numbers::pi / 180;
  const auto& cv630 = *infoOf(MarshallModel::CV_630).values;
  EXPECT_NEAR(cv630.tiltFromRawPosition(14400), 90 * kDegree, 1e-12);
  EXPECT_NEAR(cv630.tiltFromRawPosition(-4480), -30 * kDegree, 1e-12);
  EXPECT_EQ(infoOf(MarshallModel::CV_605).values->panToRawSpeed(0.2), 15);

  EXPECT_EQ(marshallWhiteBalanceModeFromValue(12), MarshallWhiteBalanceMode::WIDE_AUTO);
  EXPECT_EQ(marshallWhiteBalanceModeFromValue(0), MarshallWhiteBalanceMode::AUTO);
  EXPECT_EQ(marshallWhiteBalanceModeFromValue(13), std::nullopt);
  EXPECT_EQ(marshallWhiteBalanceModeFromValue(-1), std::nullopt);
}

TEST(MarshallStateTest, AWhiteBalanceChangeIsLoggedOnce) {
  runtime::VirtualTimeScheduler scheduler;
  MarshallViscaPTZState state(scheduler.clock(), scheduler);
  devices::testing::LogCapture log;
  // The first 4 sets ATW and is logged, the repeat changes nothing, and 13 is outside the modes,
  // which empties the value and is logged as a change: two lines.
  for (int code : {4, 4, 13}) state.apply(EncodedWhiteBalanceMode(code), 0);
  EXPECT_EQ(log.matching("White balance mode updated: ").size(), 2u);
  EXPECT_EQ(state.getWhiteBalanceMode(), std::nullopt);
}

}  // namespace
}  // namespace tavo::ptz::visca::marshall
