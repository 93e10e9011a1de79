/*
 * Checks LinearRange's scaling in both directions, its rejection messages and its value semantics.
 */
#include "core/linear_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tavo::core {
namespace {

// Returns an empty string when the call doesn't throw, so a missing exception shows up as a
// message mismatch.
std::string errorOf(auto call) {
  try {
    call();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "";
}

TEST(LinearRangeTest, ScalesBothWaysAndInverts) {
  LinearRange inverted(0.012f, 0.036f, true);
  EXPECT_EQ(inverted.scaleToRange(0), 0.036f);
  EXPECT_EQ(inverted.scaleToRange(1), 0.012f);
  // Compared with a tolerance because 0.012 and 0.036 have no exact binary form; the plain range
  // below uses exactly representable numbers.
  EXPECT_FLOAT_EQ(inverted.scaleToNormalized(0.036f), 0.0f);
  EXPECT_FLOAT_EQ(inverted.scaleToNormalized(0.012f), 1.0f);

  LinearRange plain(2, 10, false);
  EXPECT_EQ(plain.scaleToRange(0.25f), 4);
  EXPECT_EQ(plain.scaleToNormalized(4), 0.25f);
  EXPECT_TRUE(std::isnan(plain.scaleToRange(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(plain.scaleToNormalized(std::numeric_limits<float>::quiet_NaN())));
}

TEST(LinearRangeTest, RejectsValuesOutsideWithPlainMessages) {
  LinearRange unit(0, 1, false);
  EXPECT_EQ(errorOf([&] { unit.scaleToRange(1.5f); }), "Value must be in range [0,1]");
  EXPECT_EQ(errorOf([&] { unit.scaleToRange(-0.1f); }), "Value must be in range [0,1]");
  // This message prints the range's own bounds as floats, hence 0.0 and 1.0, while scaleToRange's
  // text is fixed.
  EXPECT_EQ(errorOf([&] { unit.scaleToNormalized(2); }), "Value must be in range [0.0,1.0]");
  LinearRange small(0.012f, 0.036f, true);
  EXPECT_EQ(errorOf([&] { small.scaleToNormalized(0.5f); }), "Value must be in range [0.012,0.036]");
}

TEST(LinearRangeTest, ValueSemantics) {
  EXPECT_EQ(LinearRange(0, 1, true), LinearRange(0, 1, true));
  EXPECT_NE(LinearRange(0, 1, true), LinearRange(0, 1, false));
  // 0.0f == -0.0f holds for plain floats, so this passes only because equality tells the zeros'
  // signs apart.
  EXPECT_NE(LinearRange(0.0f, 1, true), LinearRange(-0.0f, 1, true));
  EXPECT_EQ(LinearRange(0.012f, 0.036f, true).toString(), "LinearRange[min=0.012, max=0.036, inverted=true]");
}

}  // namespace
}  // namespace tavo::core
