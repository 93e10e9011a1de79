/*
 * Checks that the names of the framing enumerations convert back to the same values, and that a
 * name is accepted only in its exact spelling.
 */
#include "geometry/framing_enums.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavo::geometry {
namespace {

TEST(FramingEnumsTest, NamesRoundTripExactly) {
  // The loops run over the value arrays themselves, so a value added to an array is covered here
  // without a new line.
  for (ShotSize value : kShotSizes) EXPECT_EQ(shotSizeFromName(toString(value)), value);
  for (PanicBehaviorType value : kPanicBehaviorTypes) EXPECT_EQ(panicBehaviorTypeFromName(toString(value)), value);
  for (AutoMoveVariant value : kAutoMoveVariants) EXPECT_EQ(autoMoveVariantFromName(toString(value)), value);
  EXPECT_EQ(toString(PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT), "SLOWLY_STOP_AND_ZOOM_OUT");
}

TEST(FramingEnumsTest, OtherSpellingsAreRejected) {
  EXPECT_EQ(shotSizeFromName("MEDIUM"), ShotSize::MEDIUM);
  for (const char* name : {"medium", "Medium", " MEDIUM", "", "CLOSEUP"}) {
    EXPECT_THROW(shotSizeFromName(name), std::invalid_argument) << name;
  }
  EXPECT_THROW(autoMoveVariantFromName("random"), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::geometry
