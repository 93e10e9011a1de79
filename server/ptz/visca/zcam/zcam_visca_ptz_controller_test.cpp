/*
 * Checks the Z CAM drive rules, set-up and state decoding. The controller tests run against a fake
 * camera and compare the bytes sent, taking a generic controller as the reference for adjusted pan
 * and tilt speeds. The state tests need no camera: they apply replies directly and read back
 * names, modes and angles.
 */
#include "ptz/visca/zcam/zcam_visca_ptz_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>

#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/testing/vendor_camera_test.h"

namespace tavo::ptz::visca::zcam {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The generic drive rules over the Z CAM tables, to compare the vendor's adjusted speeds with.
class GenericDrives : public ViscaPTZController {
 public:
  // Uses the same state type as the Z CAM controller, so a difference in bytes comes from the
  // vendor's drive hooks and not from the tables.
  GenericDrives(ViscaAddress address, runtime::ScheduledExecutor& executor, ViscaSocket& socket, core::Stopwatch& clock)
      : ViscaPTZController({.address = std::move(address)},
                           {.executor = executor, .socket = socket, .stopwatch = clock},
                           std::make_shared<ZCamViscaPTZState>(clock, executor)) {}
  using ViscaPTZController::getPanTiltCommand;
  using ViscaPTZController::getZoomCommand;

 protected:
  bool supportsZoomPositionWithSpeed() const override { return false; }
  void vendorSetup() override {}
};

// Compares commands by content; comparing the shared pointers would only tell whether they are the
// same object.
std::string bytes(const CommandPtr& command) {
  return tavo::testing::FakeViscaCamera::hex(command->getPayload());
}

class ZCamTest : public testing::VendorCameraTest {
 protected:
  // In decimal these are 2057 and 62842, the numbers the set-up test looks for in the log.
  FakeViscaCamera::Options cameraOptions() const override { return {.vendorId = 0x0809, .modelId = 0xF57A}; }
  std::shared_ptr<ZCamViscaPTZController> zcam() {
    // Built once per test and then reused, because the controller remembers the last direction
    // between calls. A fresh one for each step would never see a reversal.
    if (!built_) {
      built_ = ZCamViscaPTZController::create(options(), context());
    }
    return built_;
  }
  GenericDrives& generic() {
    if (!generic_) generic_ = std::make_shared<GenericDrives>(address(), scheduler, socket, scheduler.clock());
    return *generic_;
  }

 private:
  std::shared_ptr<ZCamViscaPTZController> built_;
  std::shared_ptr<GenericDrives> generic_;
};

TEST_F(ZCamTest, ReversalsBecomeOneStopAndLargerSpeedsAreRaised) {
  struct Step {
    double pan, tilt;
    double expectedPan, expectedTilt;
  };
  // Each step follows the previous one on the same controller.
  const Step steps[] = {
      {0.3, 0.05, 0.39, 0.055},  // from standstill: both raised
      {0.3, 0.05, 0.39, 0.055},  // same direction passes
      {-0.3, -0.05, 0, 0},       // a reversal is one stop
      {-0.3, -0.05, -0.39, -0.055},
      {0.03, 0.04, 0, 0},        // reversed again: stop
      {0.03, 0.04, 0.03, 0.04},  // 0.04 and below pass unscaled
      {0, 0, 0, 0},
      {0, 0, 0, 0},
      {-0.05, 0.5, -0.065, 0.55},  // after a stop any direction passes at once
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.pan << ", " << step.tilt);
    // The generic side keeps no direction, so giving it the expected speeds directly yields the
    // reference bytes for this step.
    EXPECT_EQ(bytes(zcam()->getPanTiltCommand(step.pan, step.tilt)),
              bytes(generic().getPanTiltCommand(step.expectedPan, step.expectedTilt)));
  }
}

TEST_F(ZCamTest, AZoomReversalStopsFirst) {
  // The fifth byte carries direction and speed: 3 for wide or 2 for tele in the high digit, the
  // speed step in the low one. Here 0.5 * 7.5 = 3.75 becomes step 3.
  EXPECT_EQ(bytes(zcam()->getZoomCommand(-0.5)), "81 01 04 07 33 FF");
  EXPECT_EQ(bytes(zcam()->getZoomCommand(0.5)), "81 01 04 07 00 FF");
  EXPECT_EQ(bytes(zcam()->getZoomCommand(0.5)), "81 01 04 07 23 FF");  // 3.75 truncated
  EXPECT_EQ(bytes(zcam()->getZoomCommand(0.0)), "81 01 04 07 00 FF");
}

TEST_F(ZCamTest, SetUpSendsTheInquiryAndSlowModeAndNamesTheModel) {
  EXPECT_EQ(zcam()->getState()->getModelName(), "Z CAM");
  start(zcam());
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  // The interface clear comes first, then the two commands of vendorSetup() in their order:
  // version inquiry, slow speed mode.
  EXPECT_THAT(messages(), ElementsAre("81 01 00 01 FF", "81 09 00 02 FF", "81 01 06 44 00 FF"));
  EXPECT_EQ(zcam()->getState()->getModelName(), "Z CAM P2-R1");
  EXPECT_TRUE(log.contains("Visca info updated: ViscaInfo[vendorId=2057, modelId=62842"));
  EXPECT_FALSE(log.contains("vendorId is not Z CAM"));
}

TEST_F(ZCamTest, IdenticalDrivesRepeatTwentyAndFortyTimes) {
  start(zcam());
  camera->clearRecords();
  // 45 calls exceed both resend limits. The first drive is sent and then repeated up to the limit,
  // which gives 1 + 20 = 21 for pan/tilt and 1 + 40 = 41 for zoom.
  for (int i = 0; i < 45; ++i) controller->setMovement(0, 0, 0);
  settle();
  // Drives go out on the executor, not in setMovement(), so the counts are read after a wait that
  // also gives surplus drives time to show up.
  std::this_thread::sleep_for(100ms);
  settle();
  EXPECT_EQ(count("81 01 06 01 01 01 03 03 FF"), 21);
  EXPECT_EQ(count("81 01 04 07 00 FF"), 41);
}

TEST_F(ZCamTest, ASilentCameraIsNotRespondingAndIsRetried) {
  expectASilentCameraIsRetried(zcam());
  // The speed mode went out although the inquiry timed out.
  EXPECT_GE(count("81 01 06 44 00 FF"), 2);
}

class ZCamStateTest : public ::testing::Test {
 protected:
  // Declared before the state, which is constructed from the scheduler and its clock.
  runtime::VirtualTimeScheduler scheduler;
  ZCamViscaPTZState state{scheduler.clock(), scheduler};
  devices::testing::LogCapture log;
};

TEST_F(ZCamStateTest, NamesWhiteBalanceAndAngles) {
  // 0x1234 is 4660, the number in the fallback model name. A foreign vendor id is logged, but the
  // name still starts with Z CAM.
  state.apply(ViscaInfo(3, 0x1234, 0x0100, 1), 0);
  EXPECT_EQ(state.getModelName(), "Z CAM Model 4660");
  EXPECT_TRUE(log.contains("Visca info vendorId is not Z CAM: 3"));

  struct Case {
    int code;
    std::optional<ZCamWhiteBalanceMode> mode;
  };
  // The unknown code 4 comes after a known one on purpose: the mode must become empty and not stay
  // at MANUAL.
  for (const auto& [code, mode] : {Case{32, ZCamWhiteBalanceMode::COLOR_TEMPERATURE},
                                   Case{5, ZCamWhiteBalanceMode::MANUAL}, Case{4, std::nullopt}}) {
    state.apply(EncodedWhiteBalanceMode(code), 0);
    EXPECT_EQ(state.getWhiteBalanceMode(), mode) << code;
  }

  constexpr double kDegree = std::numbers::pi / 180;
  // At 100 raw units a degree, 8750 is 87.5 degrees of pan and 9000 is 90 degrees of tilt; the
  // -3000 below is the lower end of the tilt table.
  state.apply(PanTiltPosition(8750, 9000), 0);
  EXPECT_NEAR(state.getPanAngle(), 87.5 * kDegree, 1e-12);
  EXPECT_NEAR(state.getTiltAngle(), 90 * kDegree, 1e-12);
  state.apply(PanTiltPosition(0, -3000), 0);
  EXPECT_NEAR(state.getTiltAngle(), -30 * kDegree, 1e-12);
}

}  // namespace
}  // namespace tavo::ptz::visca::zcam
