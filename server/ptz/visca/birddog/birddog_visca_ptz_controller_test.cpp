/*
 * Checks the BirdDog controller, its state and its calibration values. The controller tests run
 * against a fake VISCA camera and compare the exact bytes sent, either as recorded messages or as
 * the payload of a command built directly. The state and value tests need no camera and feed
 * updates or raw positions in by hand. Expected numbers are mostly written out, so a changed
 * factor, limit or table end shows up as a failed comparison.
 */
#include "ptz/visca/birddog/birddog_visca_ptz_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "ptz/testing/reachable_cases.h"
#include "ptz/visca/client/testing/vendor_camera_test.h"

namespace tavo::ptz::visca::birddog {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

std::string bytes(const CommandPtr& command) {
  return tavo::testing::FakeViscaCamera::hex(command->getPayload());
}

// The generic drive rules over a BirdDog state, to compare the XL Ultra's scaled speeds with.
class GenericDrives : public ViscaPTZController {
 public:
  // Takes the same kind of state and model as the controller under test, so both read equal speed
  // tables and any difference in bytes comes from the scaling alone.
  GenericDrives(ViscaAddress address, runtime::ScheduledExecutor& executor, ViscaSocket& socket, core::Stopwatch& clock,
                BirdDogModel model)
      : ViscaPTZController({.address = std::move(address)},
                           {.executor = executor, .socket = socket, .stopwatch = clock},
                           std::make_shared<BirdDogViscaPTZState>(clock, executor, model)) {}
  using ViscaPTZController::getPanTiltCommand;

 protected:
  bool supportsZoomPositionWithSpeed() const override { return false; }
  void vendorSetup() override {}
};

class BirdDogTest : public testing::VendorCameraTest {
 protected:
  // The model id 0x0700 is 1792 in decimal, the number the model name shows after the handshake.
  FakeViscaCamera::Options cameraOptions() const override { return {.vendorId = 0x0001, .modelId = 0x0700}; }
  // Built on the first call and returned again afterwards, so the model argument counts only that
  // first time: later calls without an argument still give the X1 of the set-up test.
  std::shared_ptr<BirdDogViscaPTZController> birdDog(BirdDogModel model = BirdDogModel::P100) {
    if (!built_) {
      built_ = BirdDogViscaPTZController::create(options(), context(), model);
    }
    return built_;
  }

 private:
  std::shared_ptr<BirdDogViscaPTZController> built_;
};

TEST_F(BirdDogTest, SetUpSendsIdentificationSpeedMatchAndAccuracy) {
  EXPECT_EQ(birdDog(BirdDogModel::X1)->getState()->getModelName(), "BirdDog X1");
  start(birdDog());
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  // The first message comes from the generic handshake; the other three are those of vendorSetup()
  // in their order. The last one ends in 02 for ACCURATE, the accuracy a new controller holds.
  EXPECT_THAT(messages(), ElementsAre("81 01 00 01 FF", "81 09 00 02 FF", "81 01 06 04 02 FF", "81 01 06 03 02 FF"));
  EXPECT_EQ(birdDog()->getState()->getModelName(), "BirdDog X1 (1792)");
}

// Nobody at the address answers the set-up: connected only once the camera has answered, so no move is taken as
// sent meanwhile.
TEST_F(BirdDogTest, ASilentCameraIsNotRespondingAndIsRetried) {
  expectASilentCameraIsRetried(birdDog());
}

TEST_F(BirdDogTest, AccuracyChangesAreSentOnlyWhileConnected) {
  // ACCURATE is already the stored value, so this call returns at once; SMOOTH is stored but not
  // sent, as nothing is connected yet.
  birdDog()->setPanTiltSpeedAccuracy(BirdDogPanTiltSpeedAccuracy::ACCURATE);
  birdDog()->setPanTiltSpeedAccuracy(BirdDogPanTiltSpeedAccuracy::SMOOTH);
  EXPECT_FALSE(log.contains("Updating speed accuracy"));
  start(birdDog());
  EXPECT_EQ(count("81 01 06 03 00 FF"), 1);  // the stored accuracy at the handshake
  birdDog()->setPanTiltSpeedAccuracy(BirdDogPanTiltSpeedAccuracy::MEDIUM);
  // The repeat finds MEDIUM already stored, which is why one message and one log line are expected
  // for two calls.
  birdDog()->setPanTiltSpeedAccuracy(BirdDogPanTiltSpeedAccuracy::MEDIUM);
  settle();
  EXPECT_EQ(count("81 01 06 03 01 FF"), 1);
  EXPECT_EQ(log.matching("Updating speed accuracy to MEDIUM").size(), 1u);
}

// After 81 01 06 01 come the pan step, the tilt step, the pan direction (01 left, 02 right, 03
// stop) and the tilt direction (01 up, 02 down, 03 stop). The steps are hexadecimal: 15 is 21 and
// 18 is 24.
TEST_F(BirdDogTest, SmallModelsMapSpeedsToStepsDirectly) {
  struct Case {
    BirdDogModel model;
    double basePan, baseTilt;
    double pan, tilt;
    const char* bytes;
  };
  const Case cases[] = {
      {BirdDogModel::P100, 1.0, 1.0, 0.5, 0, "81 01 06 01 15 01 02 03 FF"},   // 21
      {BirdDogModel::P100, 1.0, 1.0, 1.0, 0, "81 01 06 01 18 01 02 03 FF"},   // 42 held at 24
      {BirdDogModel::P100, 1.0, 1.0, 0.01, 0, "81 01 06 01 01 01 02 03 FF"},  // 0 raised to 1
      {BirdDogModel::P100, 1.0, 1.0, 0, 0, "81 01 06 01 01 01 03 03 FF"},     // a stop at speed 1
      {BirdDogModel::P200, 1.0, 2.0, 0, -0.3, "81 01 06 01 01 0F 03 02 FF"},  // 15.6 truncated
      {BirdDogModel::X1, 0.5, 1.0, -1.0, 1.0, "81 01 06 01 15 14 01 01 FF"},  // 21 left, 26 held at 20 up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // One controller serves all the cases, because getPanTiltCommand() asks the state for the
    // model on each call.
    birdDog()->getBirdDogState()->setModel(c.model);
    birdDog()->setBaseSpeeds(c.basePan, c.baseTilt, 1.0);
    EXPECT_EQ(bytes(birdDog()->getPanTiltCommand(c.pan, c.tilt)), c.bytes);
  }
}

TEST_F(BirdDogTest, AnXlUltraScalesSpeedsIntoTheGenericTables) {
  for (auto model : {BirdDogModel::XL_ULTRA, BirdDogModel::XL_ULTRA_LEGACY}) {
    // Created directly, not through birdDog(), which would hand back its first controller for the
    // second model too.
    auto controller = BirdDogViscaPTZController::create(options(), context(), model);
    controller->setBaseSpeeds(3.0, 3.0, 1.0);  // not used by the XL Ultra
    GenericDrives generic(address(), scheduler, socket, scheduler.clock(), model);
    // 0.675 is 0.5 times 1.35 and 0.6 is 0.5 times 1.2. Had the base speeds of 3.0 been applied,
    // the steps would differ from the generic ones.
    EXPECT_EQ(bytes(controller->getPanTiltCommand(0.5, 0.5)), bytes(generic.getPanTiltCommand(0.675, 0.6)));
  }
}

// In the fifth byte the high digit is the direction, 2 towards tele and 3 towards wide, and the
// low digit is the speed step from 0 to 7. The trailing notes give the size of the scaled speed;
// 1.065 lies beyond full speed and ends at step 7.
TEST_F(BirdDogTest, ZoomingOutIsPushedHarder) {
  EXPECT_EQ(bytes(birdDog()->getZoomCommand(0.5)), "81 01 04 07 25 FF");   // 0.75
  EXPECT_EQ(bytes(birdDog()->getZoomCommand(-0.5)), "81 01 04 07 37 FF");  // 1.065
  birdDog()->setBaseSpeeds(1.0, 1.0, 0.5);
  EXPECT_EQ(bytes(birdDog()->getZoomCommand(0.5)), "81 01 04 07 22 FF");  // 0.375
}

TEST(BirdDogStateTest, XlUltraTablesFollowTheZoomAndWhiteBalanceIsTracked) {
  runtime::VirtualTimeScheduler scheduler;
  devices::testing::LogCapture log;
  BirdDogViscaPTZState state(scheduler.clock(), scheduler, BirdDogModel::XL_ULTRA);
  // This pointer is taken before the zoom update on purpose: the state changes the tables in
  // place, so the new zoom must be visible through it. After setModel() the tables have to be
  // fetched again, as a new object has replaced this one.
  auto values = std::dynamic_pointer_cast<const FovDependentCalibrationValues>(state.getModelValues());
  ASSERT_NE(values, nullptr);
  EXPECT_TRUE(values->usesExtendedPanTiltSpeeds());
  state.apply(ZoomPosition(20000), 0);
  // The zoom of 20000 lies past the tele end and is held at 16384.
  EXPECT_EQ(values->getRawZoomPosition(), 16384);
  state.setModel(BirdDogModel::XL_ULTRA);  // fresh tables start at the wide end
  EXPECT_EQ(
      std::dynamic_pointer_cast<const FovDependentCalibrationValues>(state.getModelValues())->getRawZoomPosition(), 0);
  EXPECT_TRUE(log.contains("Updated BirdDog calibration values to ExtendedXLUltraValues"));

  state.apply(EncodedWhiteBalanceMode(0), 0);
  EXPECT_EQ(state.getWhiteBalanceMode(), BirdDogWhiteBalanceMode::AUTO);
  state.apply(EncodedWhiteBalanceMode(5), 0);
  EXPECT_EQ(state.getWhiteBalanceMode(), BirdDogWhiteBalanceMode::MANUAL);
  // Two changes, from unset to AUTO and from AUTO to MANUAL, give two log lines.
  EXPECT_EQ(log.matching("White balance mode updated").size(), 2u);
}

// Each case lists the requested pan, tilt and field of view, then the three expected back, all in
// radians. A pan of 3.2 is about 183 degrees and comes back as the 175 degrees of raw 3765; a
// field of view of 3.0 is wider than the lens's roughly 1.06 and comes back as that of raw zoom 0.
TEST(BirdDogValuesTest, ReachablePositionsStopAtTheLensAndThePanRange) {
  const P100Values values;
  const double pan = values.panFromRawPosition(1200);
  const double tilt = values.tiltFromRawPosition(-300);
  const double fov = values.fovFromRawPosition(6000);
  const ptz::testing::ReachableCase cases[] = {
      {"read from the camera", pan, tilt, fov, pan, tilt, fov},
      {"pan beyond 175 degrees", 3.2, tilt, fov, values.panFromRawPosition(3765), tilt, fov},
      {"zoom wider than the lens", pan, tilt, 3.0, pan, tilt, values.fovFromRawPosition(0)},
      {"zoom beyond tele", pan, tilt, 0.001, pan, tilt, values.fovFromRawPosition(16384)},
  };
  ptz::testing::expectReachable([&](double p, double t, double f) { return values.reachablePosition(p, t, f); }, cases,
                                1e-15);
}

TEST(BirdDogValuesTest, LensFormulaAndGivenTableValues) {
  P100Values p100;
  // The field of view is 2 * atan(width / (2 * focal length)): 5.32 is the sensor width, while
  // 9.12 and 94 are twice the shortest and longest focal lengths, 4.56 and 47 mm.
  EXPECT_NEAR(p100.fovFromRawPosition(0), 2 * std::atan(5.32 / 9.12), 1e-12);
  EXPECT_NEAR(p100.fovFromRawPosition(16384), 2 * std::atan(5.32 / 94), 1e-12);
  EXPECT_EQ(p100.fovToRawPosition(3.0), 0);
  EXPECT_EQ(p100.fovToRawPosition(0.001), 16384);
  // 3.0543 radians is 175 degrees, the end of the pan range.
  EXPECT_NEAR(p100.panFromRawPosition(3765), 3.0543261909900767, 1e-12);

  struct Case {
    const ZoomSpeedTable& table;
    double wideFirst, wideLast, teleFirst, teleLast;
  };
  const Case cases[] = {{xlUltraPanSpeeds(), 0.00821, 1.877109, 0.000543, 0.100398},
                        {xlUltraTiltSpeeds(), 0.008338, 1.252866, 0.000547, 0.075301},
                        {extendedXlUltraPanSpeeds(), 0.000708, 1.877623, 0.000407, 0.100365},
                        {extendedXlUltraTiltSpeeds(), 0.000676, 1.270066, 0.000461, 0.075234}};
  for (const auto& c : cases) {
    // The first curve belongs to the wide end and the last to tele; within a curve the entries run
    // from the slowest step to the fastest. The top legacy pan step thus falls from 1.877109 at
    // wide to 0.100398 at tele.
    EXPECT_EQ(c.table.curves.front().front(), c.wideFirst);
    EXPECT_EQ(c.table.curves.front().back(), c.wideLast);
    EXPECT_EQ(c.table.curves.back().front(), c.teleFirst);
    EXPECT_EQ(c.table.curves.back().back(), c.teleLast);
    EXPECT_NO_THROW(c.table.interpolator());
  }
  EXPECT_EQ(xlUltraPanSpeeds().curves.size(), 13u);
  EXPECT_EQ(extendedXlUltraPanSpeeds().curves.size(), 11u);
}

}  // namespace
}  // namespace tavo::ptz::visca::birddog
