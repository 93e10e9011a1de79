#include "db_model/java_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavo::core {
namespace {

TEST(JavaTextTest, DoublesInShortestJavaForm) {
  const std::pair<double, const char*> cases[] = {
      {7.0, "7.0"},
      {0.1, "0.1"},
      {-0.1, "-0.1"},
      {1.0e-4, "1.0E-4"},
      {1.0e-3, "0.001"},
      {0.0012345, "0.0012345"},
      {9999999.0, "9999999.0"},
      {1.0e7, "1.0E7"},
      {1.2345e10, "1.2345E10"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {6.283185307179586, "6.283185307179586"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {std::numeric_limits<double>::denorm_min(), "4.9E-324"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formatDouble(value), text);
}

TEST(JavaTextTest, FloatsInTheirOwnShortestForm) {
  const std::pair<float, const char*> cases[] = {
      {0.5093774f, "0.5093774"},
      {0.1f, "0.1"},
      {0.15f, "0.15"},
      {1.0e-4f, "1.0E-4"},
      {3.0e7f, "3.0E7"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::denorm_min(), "1.4E-45"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formatFloat(value), text);
}

}  // namespace
}  // namespace tavo::core
