/*
 * Checks the model lookup and the value tables that turn raw camera numbers into angles and back.
 * A name or numeric identifier picks a model, and the model's info points at the table the
 * controller and state calculate with. The tests work in both directions: raw positions to
 * radians, and angles or speeds to raw steps with their limits. Expected values are mostly table
 * ends, where a wrong sign or a shifted limit shows first.
 */
#include "ptz/sony/sony_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ptz/sony/sony_values.h"

namespace tavo::ptz::sony {
namespace {

double degrees(double radians) {
  return radians * 180.0 / std::numbers::pi;
}

TEST(SonyModelTest, NamesAndIdentifiersPickTheModel) {
  struct Case {
    std::string name;
    SonyModel expected;
  };
  // The match is exact and case-sensitive: "BRC-X400" is found, while "brc-x400" falls back to
  // DEFAULT. Unknown and empty names take the same fallback instead of throwing.
  for (const auto& c : std::vector<Case>{{"ILME-FR7K", SonyModel::ILME_FR7},
                                         {"ILME-FR7/FR7K", SonyModel::ILME_FR7},
                                         {"ILME-FR7", SonyModel::ILME_FR7},
                                         {"BRC-X400", SonyModel::BRC_X400},
                                         {"brc-x400", SonyModel::DEFAULT},
                                         {"Unknown model", SonyModel::DEFAULT},
                                         {"SRG-HD1M2", SonyModel::SRG_HD1M2},
                                         {"", SonyModel::DEFAULT}}) {
    EXPECT_EQ(sonyModelFromName(c.name), c.expected) << c.name;
  }
  EXPECT_EQ(sonyModelFromViscaId(0x051C), SonyModel::BRC_X400);
  EXPECT_EQ(sonyModelFromViscaId(0x051E), SonyModel::ILME_FR7);
  EXPECT_EQ(sonyModelFromViscaId(0x061A), SonyModel::SRG_201M2);
  EXPECT_EQ(sonyModelFromViscaId(-1), SonyModel::DEFAULT);
  EXPECT_EQ(sonyModelFromViscaId(0x0999), SonyModel::DEFAULT);
  EXPECT_EQ(toString(SonyModel::ILME_FR7), "ILME_FR7");

  // All but the FR7 share one BRC-X400 table; only the FR7 has the fine zoom drive.
  for (const auto& info : sonyModels()) {
    bool fr7 = info.model == SonyModel::ILME_FR7;
    // Compares which table object is pointed at, not its contents, so a separate table with equal
    // numbers would fail here.
    EXPECT_EQ(info.values == BRCX400Values::shared(), !fr7) << info.displayName;
    EXPECT_EQ(info.supportsHighResZoomSpeed, fr7) << info.displayName;
  }
  // Both angles fit 2 * atan(35.6 / (2 * focal length)) for 35 and 128: 35.6 / 70 gives 0.94096
  // and 35.6 / 256 gives 0.27635.
  EXPECT_NEAR(infoOf(SonyModel::ILME_FR7).values->fovFromRawPosition(0), 0.9409624312210898, 1e-12);
  EXPECT_NEAR(infoOf(SonyModel::ILME_FR7).values->fovFromRawPosition(16384), 0.27635269027533876, 1e-12);
}

TEST(SonyModelTest, BrcTablesMapRawValuesToAngles) {
  BRCX400Values values;
  EXPECT_NEAR(degrees(values.fovFromRawPosition(0)), 70.0, 1e-9);
  EXPECT_NEAR(degrees(values.fovFromRawPosition(16384)), 3.5, 1e-9);
  // A point between the ends pins the curve: a straight line from 70 to 3.5 degrees would give
  // about 31 degrees at 9620, not 14.
  EXPECT_NEAR(degrees(values.fovFromRawPosition(9620)), 14.0, 1e-9);
  // Raw pan runs against the angle, so +8704 is -170 degrees, while raw tilt keeps its sign. Both
  // use 51.2 steps a degree: 8704 / 51.2 = 170 and 4608 / 51.2 = 90.
  EXPECT_NEAR(degrees(values.panFromRawPosition(8704)), -170.0, 1e-9);
  EXPECT_NEAR(values.panFromRawPosition(0), 0.0, 1e-12);
  EXPECT_NEAR(degrees(values.tiltFromRawPosition(4608)), 90.0, 1e-9);
  EXPECT_FALSE(values.usesExtendedPanTiltPositions());
  EXPECT_FALSE(values.usesExtendedPanTiltSpeeds());

  ASSERT_EQ(values.getPanSpeeds().size(), 24u);
  EXPECT_DOUBLE_EQ(values.getPanSpeeds()[0], 0.008726646);  // 0.5 degrees a second, nine places
  // Raw speeds stay within 1 to 24. Standing still also maps to 1, so a stop has to be sent as a
  // direction, not as a speed.
  EXPECT_EQ(values.panToRawSpeed(0.0), 1);
  EXPECT_EQ(values.panToRawSpeed(1e300), 24);
  EXPECT_EQ(values.tiltToRawSpeed(26.4 * std::numbers::pi / 180), 23);
}

TEST(SonyModelTest, ReachablePositionsStopAtTheTablesEnds) {
  const BRCX400Values brc;
  const ILMEFR7Values fr7(28, 135);
  struct Case {
    const char* name;
    const CalibrationValues& values;
    double pan, tilt, fov;
    double reachedPan, reachedTilt, reachedFov;
  };
  const double pan = brc.panFromRawPosition(-3001);
  const double tilt = fr7.tiltFromRawPosition(-49000);
  const double fov = fr7.fovFromRawPosition(7000);
  const Case cases[] = {
      {"read from the camera", fr7, pan, tilt, fov, pan, tilt, fov},
      {"pan beyond 170 degrees", brc, 3.1, 0, 1.0, brc.panFromRawPosition(-8704), 0, 1.0},
      {"tilt beyond -210 degrees", fr7, 0, -3.8, fov, 0, fr7.tiltFromRawPosition(-49539), fov},
      {"zoom wider than 70 degrees", brc, pan, 0, 1.5, pan, 0, brc.fovFromRawPosition(0)},
      {"zoom beyond the lens' tele end", fr7, pan, tilt, 0.1, pan, tilt, fr7.fovFromRawPosition(16384)},
  };
  // The comparisons are exact: a position within the table must come back unchanged, and one
  // beyond it must become the very angle of the table's end. For example, a pan of 3.1 radians is
  // about 177.6 degrees and ends at raw -8704, which is 170.
  for (const auto& c : cases) {
    const auto reached = c.values.reachablePosition(c.pan, c.tilt, c.fov);
    EXPECT_EQ(reached.pan(), c.reachedPan) << c.name;
    EXPECT_EQ(reached.tilt(), c.reachedTilt) << c.name;
    EXPECT_EQ(reached.fov(), c.reachedFov) << c.name;
    // The command holds pan, tilt and zoom to these; a table end beyond them would clamp unreported.
    EXPECT_LE(std::abs(c.values.panToRawPosition(reached.pan())), 40103) << c.name;
    // Tilt needs two checks because its range is lopsided, -210 to 195 degrees. The table's lower
    // end, -49539, lies one step inside this limit.
    EXPECT_GE(c.values.tiltToRawPosition(reached.tilt()), -49540) << c.name;
    EXPECT_LE(c.values.tiltToRawPosition(reached.tilt()), 46000) << c.name;
    EXPECT_LE(c.values.fovToRawPosition(reached.fov()), 16384) << c.name;
  }
}

TEST(SonyModelTest, Fr7TablesFollowTheLens) {
  ILMEFR7Values values(28, 135);
  // The divisor is twice the focal length: 56 for 28 at the wide end and 270 for 135 at the tele
  // end.
  EXPECT_NEAR(values.fovFromRawPosition(0), 2 * std::atan(35.6 / 56), 1e-12);
  EXPECT_NEAR(values.fovFromRawPosition(16384), 2 * std::atan(35.6 / 270), 1e-12);
  EXPECT_NEAR(values.fovFromRawPosition(16384), 0.2622, 1e-4);
  EXPECT_NEAR(values.fovFromRawPosition(0), 1.1325, 1e-4);
  EXPECT_NEAR(degrees(values.tiltFromRawPosition(-49539)), -210.0, 1e-9);
  EXPECT_NEAR(degrees(values.tiltFromRawPosition(46000)), 195.0, 1e-9);
  EXPECT_NEAR(degrees(values.panFromRawPosition(-40103)), 170.0, 1e-9);
  EXPECT_EQ(values.getPanSpeeds().size(), 50u);
  EXPECT_TRUE(values.usesExtendedPanTiltPositions());
  EXPECT_EQ(values.fovToRawPosition(std::numbers::pi), 0);  // wider than the lens: the widest raw zoom

  // Equal lengths are refused as well as reversed ones, as the minimum must be strictly smaller.
  for (auto [min, max] : {std::pair{50.0, 50.0}, std::pair{60.0, 40.0}}) {
    try {
      ILMEFR7Values refused(min, max);
      ADD_FAILURE() << min << " to " << max;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "The minimum focal length must be less than the maximum focal length.");
    }
  }
}

}  // namespace
}  // namespace tavo::ptz::sony
