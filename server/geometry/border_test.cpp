/*
 * Checks that each border survives the trip to its name and back, and that other spellings yield
 * none.
 */
#include "geometry/border.h"

#include <gtest/gtest.h>

namespace tavo::geometry {
namespace {

TEST(BorderTest, NamesAreExactAndCaseSensitive) {
  for (Border border : kBorders) EXPECT_EQ(borderFromName(toString(border)), border);
  EXPECT_EQ(borderFromName("left"), std::nullopt);
  EXPECT_EQ(borderFromName(""), std::nullopt);
}

}  // namespace
}  // namespace tavo::geometry
