/*
 * Checks that the settings limit what they are given and that stored JSON, complete or with
 * components missing, reads back to the expected record.
 */
#include "director/cam_sync_director_component_settings.h"

#include <gtest/gtest.h>

#include "records/json_codec.h"

namespace tavo::director {
namespace {

// Lenient reading lets components be absent; an enum name that is not known still throws, as the
// last test shows.
CamSyncDirectorComponentSettings read(const char* json) {
  records::JsonReadContext context(records::JsonReadMode::kLenient);
  return records::readValue<CamSyncDirectorComponentSettings>(nlohmann::ordered_json::parse(json), context);
}

TEST(CamSyncDirectorComponentSettingsTest, TheConstructorNormalisesEveryRecord) {
  // Each number lies outside its range, so each getter must return a bound: 4.0 gives pi, 12.0
  // gives 10.0, -0.1 gives 0. The box variant is absent and falls back to BODY, not to the TORSO
  // of the default record.
  const CamSyncDirectorComponentSettings settings(7, 4.0, 2.0, -4.0, 12.0, true, true, -0.1, std::nullopt, -1.0, 0.05,
                                                  true);
  EXPECT_EQ(settings.offsetX(), 3.141592653589793);
  EXPECT_EQ(settings.offsetY(), 1.5707963267948966);
  EXPECT_EQ(settings.offsetZ(), -3.141592653589793);
  EXPECT_EQ(settings.followSpeed(), 10.0);
  EXPECT_EQ(settings.steadyFovThreshold(), 0.0);
  EXPECT_EQ(settings.boundingBoxVariant(), CamSyncBoundingBoxVariant::BODY);
  EXPECT_EQ(settings.envelopeMarginX(), 0.0);
  EXPECT_EQ(settings.targetCorrectedHeadY(), 0.1);
  EXPECT_EQ(
      CamSyncDirectorComponentSettings(7, 0, 0, 0, 1, true, true, 0, CamSyncBoundingBoxVariant::TORSO, 0, 0.9, false)
          .targetCorrectedHeadY(),
      0.6);

  const CamSyncDirectorComponentSettings defaults;
  EXPECT_EQ(defaults.boundingBoxVariant(), CamSyncBoundingBoxVariant::TORSO);
  EXPECT_TRUE(defaults.correctPan());
  EXPECT_EQ(toString(defaults),
            "CamSyncDirectorComponentSettings[parentDeviceId=null, offsetX=0.0, offsetY=0.0, offsetZ=0.0, "
            "followSpeed=0.5, correctPan=true, correctTilt=true, steadyFovThreshold=0.20943951023931956, "
            "boundingBoxVariant=TORSO, envelopeMarginX=0.13, targetCorrectedHeadY=0.3333333333333333, "
            "syncFocus=false]");
  EXPECT_EQ(defaults.withParentDeviceId(3).parentDeviceId(), 3);
  EXPECT_NE(defaults.withParentDeviceId(3), defaults);
}

TEST(CamSyncDirectorComponentSettingsTest, AnOlderStoredRecordReadsItsMissingComponentsAsItsTimeHadThem) {
  // The values present are within range and must arrive unchanged, so only the missing components
  // exercise the fallbacks.
  const auto old = read(R"({"parentDeviceId":4,"offsetX":0.1,"offsetY":0,"offsetZ":-0.6,"followSpeed":0.8})");
  EXPECT_EQ(old, CamSyncDirectorComponentSettings(
                     4, 0.1, 0.0, -0.6, 0.8, false, false, CamSyncDirectorComponentSettings::kDefaultSteadyFovThreshold,
                     CamSyncBoundingBoxVariant::BODY, 0.0, CamSyncDirectorComponentSettings::kThird, false));
  EXPECT_EQ(old.targetCorrectedHeadY(), CamSyncDirectorComponentSettings::kThird);

  // All values lie within their limits, and all but correctTilt differ from the fallbacks, so a
  // component lost on the way through JSON would show as a difference.
  const CamSyncDirectorComponentSettings full(9, 0.2, -0.1, 0.3, 2.0, true, false, 0.1,
                                              CamSyncBoundingBoxVariant::TORSO, 0.2, 0.4, true);
  EXPECT_EQ(read(records::writeValue(full).dump().c_str()), full);
  EXPECT_THROW(read(R"({"boundingBoxVariant":"HEAD"})"), records::JsonReadError);
}

}  // namespace
}  // namespace tavo::director
