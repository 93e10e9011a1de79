/*
 * Checks the dimension names and the table of which camera kind calibrates which dimension. Each
 * factory is called directly, and the result is judged either by its dynamic type or by the text
 * of its refusal. Where the type alone does not show that the arguments arrived, the calibrator is
 * cast and its stored settings are read back. Nothing is started, so no calibration runs here.
 */
#include "calibration/ptz_dimension.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "core/simulated_stopwatch.h"
#include "ptz/canon/calibration/canon_speed_calibrators.h"
#include "ptz/canon/scripted_canon_client.h"
#include "ptz/panasonic/calibration/panasonic_speed_calibrators.h"
#include "ptz/panasonic/simulation/simulated_panasonic_ptz_client.h"
#include "ptz/visca/calibration/ndi_speed_calibrators.h"
#include "ptz/visca/calibration/obsbot_speed_calibrators.h"
#include "ptz/visca/calibration/vendor_speed_calibrators.h"

namespace tavo::calibration {
namespace {

using namespace ptz;
using D = PTZDimension;

// True for the named class or one derived from it. An empty pointer gives false, since a
// dynamic_cast of null is null.
template <typename Calibrator>
bool is(const std::unique_ptr<SpeedCalibrator>& calibrator) {
  return dynamic_cast<const Calibrator*>(calibrator.get()) != nullptr;
}

// Turns the outcome of a factory call into a string, so that one comparison covers both the
// refusal and its wording. Any other exception type passes through and fails the test.
template <typename Create>
std::string refusal(Create create) {
  try {
    create();
  } catch (const UnsupportedDimensionError& error) {
    return error.what();
  }
  // Stands for a call that did not throw, so an unexpected success shows up as a readable
  // mismatch.
  return "<built>";
}

TEST(PTZDimension, NamesRoundTrip) {
  for (auto dimension : kDimensions) EXPECT_EQ(dimensionFromName(toString(dimension)), dimension);
  // The match is case sensitive: PAN is a name, pan is not.
  EXPECT_EQ(dimensionFromName("pan"), std::nullopt);
}

TEST(PTZDimension, EveryKindAndDimensionGivesItsCalibratorOrItsRefusal) {
  core::SimulatedStopwatch clock;
  auto panasonic = std::make_shared<panasonic::simulation::SimulatedPanasonicPTZClient>(clock);
  auto canon = std::make_shared<canon::test_support::ScriptedCanonClient>();
  // Stays null throughout. The checks below read only types and stored settings, so a factory that
  // used the client while building would fail here.
  std::shared_ptr<visca::ViscaClient> visca;

  EXPECT_TRUE(is<panasonic::PanasonicPanSpeedCalibrator>(createCalibrator(D::PAN, "localhost", clock, panasonic)));
  EXPECT_TRUE(is<panasonic::PanasonicTiltSpeedCalibrator>(createCalibrator(D::TILT, "h", clock, panasonic)));
  EXPECT_TRUE(is<panasonic::PanasonicZoomSpeedCalibrator>(createCalibrator(D::ZOOM, "h", clock, panasonic)));
  // Both preset dimensions give the same class, so the type cannot tell them apart and the speed
  // table is compared too: PRESET_FAST_PAN must carry FAST, PRESET_SLOW_PAN must carry SLOW.
  for (auto [dimension, table] : {std::pair{D::PRESET_FAST_PAN, panasonic::commands::PresetSpeedTable::FAST},
                                  std::pair{D::PRESET_SLOW_PAN, panasonic::commands::PresetSpeedTable::SLOW}}) {
    auto preset = createCalibrator(dimension, "h", clock, panasonic);
    // An ASSERT leaves the test on failure, so the static_cast below is reached only with the
    // right type. The other casts in this test are guarded the same way.
    ASSERT_TRUE(is<panasonic::PanasonicPresetSpeedCalibrator>(preset));
    EXPECT_EQ(static_cast<panasonic::PanasonicPresetSpeedCalibrator&>(*preset).getPresetSpeedTable(), table);
  }

  auto canonPan = createCalibrator(D::PAN, "h", clock, canon);
  auto canonZoom = createCalibrator(D::ZOOM, "h", clock, canon);
  ASSERT_TRUE(is<canon::CanonPanSpeedCalibrator>(canonPan));
  ASSERT_TRUE(is<canon::CanonZoomSpeedCalibrator>(canonZoom));
  // Both calibrators come from one client, so differing executors show that the executor is made
  // per calibrator and not shared through the client.
  EXPECT_NE(static_cast<canon::CanonSpeedCalibrator&>(*canonPan).getExecutor(),
            static_cast<canon::CanonSpeedCalibrator&>(*canonZoom).getExecutor());

  EXPECT_TRUE(is<visca::ViscaPanSpeedCalibrator>(createCalibrator(D::PAN, "h", clock, visca, 7)));
  EXPECT_TRUE(is<visca::ViscaTiltSpeedCalibrator>(createCalibrator(D::TILT, "h", clock, visca, 7)));
  EXPECT_TRUE(is<visca::ViscaZoomSpeedCalibrator>(createCalibrator(D::ZOOM, "h", clock, visca, 7)));
  EXPECT_TRUE(
      is<visca::ViscaPanSpeedNdiCalibrator>(createViscaNdiCalibrator(D::PAN, "h", clock, visca, 7, nullptr, "cam")));
  EXPECT_TRUE(
      is<visca::ViscaTiltSpeedNdiCalibrator>(createViscaNdiCalibrator(D::TILT, "h", clock, visca, 7, nullptr, "cam")));
  EXPECT_TRUE(is<visca::SonyViscaPanSpeedCalibrator>(createSonyCalibrator(D::PAN, "h", clock, visca)));
  EXPECT_TRUE(is<visca::MarshallViscaPanSpeedCalibrator>(createMarshallCalibrator(D::PAN, "h", clock, visca)));
  EXPECT_TRUE(is<visca::MarshallViscaTiltSpeedCalibrator>(createMarshallCalibrator(D::TILT, "h", clock, visca)));
  // The zoom position 7 and the mode SLOW are read back below, so an argument dropped on the way
  // to the calibrator is noticed.
  auto zcam = createZCamCalibrator(D::TILT, "h", clock, visca, 7, visca::SpeedMode::SLOW);
  ASSERT_TRUE(is<visca::ZCamViscaTiltSpeedCalibrator>(zcam));
  EXPECT_EQ(static_cast<visca::ZCamViscaSpeedCalibrator&>(*zcam).getSpeedMode(), visca::SpeedMode::SLOW);
  EXPECT_EQ(static_cast<visca::ZCamViscaSpeedCalibrator&>(*zcam).getZoomPosition(), 7);
  EXPECT_TRUE(is<visca::ZCamViscaPanSpeedCalibrator>(
      createZCamCalibrator(D::PAN, "h", clock, visca, 7, visca::SpeedMode::FAST)));

  auto obsbot = createObsbotCalibrator(D::TILT, "h", clock, visca, 7);
  ASSERT_TRUE(is<visca::ObsbotViscaTiltSpeedCalibrator>(obsbot));
  EXPECT_EQ(static_cast<visca::ObsbotViscaSpeedCalibrator&>(*obsbot).getZoomPosition(), 7);
  EXPECT_TRUE(is<visca::ObsbotViscaPanSpeedCalibrator>(createObsbotCalibrator(D::PAN, "h", clock, visca, 7)));

  // The lambda discards the calibrator because only the exception matters. The text must match in
  // full, which also shows that the overload for the right camera kind was chosen.
  for (auto dimension : {D::TILT, D::PRESET_FAST_PAN, D::PRESET_SLOW_PAN}) {
    EXPECT_EQ(refusal([&] { createCalibrator(dimension, "h", clock, canon); }), "dimension not supported for Canon");
  }
  for (auto dimension : {D::PRESET_FAST_PAN, D::PRESET_SLOW_PAN}) {
    // The zoom 0 here is only a filler, since the dimension is refused whatever the zoom.
    EXPECT_EQ(refusal([&] { createCalibrator(dimension, "h", clock, visca, 0); }), "dimension not supported for Visca");
  }
  EXPECT_EQ(refusal([&] { createViscaNdiCalibrator(D::ZOOM, "h", clock, visca, 0, nullptr, "cam"); }),
            "dimension not supported for Visca NDI");
  EXPECT_EQ(refusal([&] { createSonyCalibrator(D::TILT, "h", clock, visca); }),
            "dimension not supported for Sony Visca");
  EXPECT_EQ(refusal([&] { createMarshallCalibrator(D::ZOOM, "h", clock, visca); }),
            "dimension not supported for Marshall");
  EXPECT_EQ(refusal([&] { createZCamCalibrator(D::ZOOM, "h", clock, visca, 0, visca::SpeedMode::FAST); }),
            "dimension not supported for Z CAM");
  // OBSBOT is the one VISCA kind here checked on all five dimensions: two built above and three
  // refused.
  for (auto dimension : {D::ZOOM, D::PRESET_FAST_PAN, D::PRESET_SLOW_PAN}) {
    EXPECT_EQ(refusal([&] { createObsbotCalibrator(dimension, "h", clock, visca, 0); }),
              "dimension not supported for OBSBOT");
  }
}

}  // namespace
}  // namespace tavo::calibration
