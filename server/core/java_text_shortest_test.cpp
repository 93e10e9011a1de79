/*
 * Pins the decimal text of floats and doubles: the fewest digits that still identify the value,
 * laid out as Java does. Two tables compare exact strings, and a seeded random pass then parses
 * the text of finite floats and compares bits.
 */
#include "core/java_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace tavo::core {
namespace {

TEST(JavaTextShortestTest, FloatsKeepTheirOwnShortestDigits) {
  struct Case {
    float value;
    const char* text;
  };
  for (auto [value, text] :
       {Case{0.5093774f, "0.5093774"}, Case{0.22909322f, "0.22909322"}, Case{0.07115133f, "0.07115133"},
        Case{0.7f, "0.7"}, Case{0.3f, "0.3"}, Case{1.0f, "1.0"}, Case{-2.5f, "-2.5"}, Case{1e-4f, "1.0E-4"},
        Case{0.001f, "0.001"}, Case{1234567.0f, "1234567.0"}, Case{1e7f, "1.0E7"}, Case{3.4028235e38f, "3.4028235E38"},
        Case{0.0f, "0.0"}, Case{-0.0f, "-0.0"}}) {
    EXPECT_EQ(textOf(value), text);
    // Through a double, as JSON writers take it, the text stays the float's own.
    EXPECT_EQ(textOf(floatAsShortestDouble(value)), text);
    // Zero and negative zero compare equal here, so only the text checks above tell their signs
    // apart.
    EXPECT_EQ(static_cast<float>(floatAsShortestDouble(value)), value);
  }
  // NaN stays out of the table because the value comparison in the loop would fail for it: NaN
  // equals nothing.
  EXPECT_EQ(textOf(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(textOf(-std::numeric_limits<float>::infinity()), "-Infinity");
}

TEST(JavaTextShortestTest, DoublesUseTheSameLayout) {
  struct Case {
    double value;
    const char* text;
  };
  for (auto [value, text] : {Case{7.0, "7.0"}, Case{0.1, "0.1"}, Case{1.0e-4, "1.0E-4"}, Case{100.0, "100.0"},
                             Case{12345.678, "12345.678"}, Case{1.5e300, "1.5E300"}, Case{-9.99e-10, "-9.99E-10"}}) {
    EXPECT_EQ(textOf(value), text);
  }
  EXPECT_EQ(textOf(std::numeric_limits<double>::infinity()), "Infinity");
}

TEST(JavaTextShortestTest, TextReadsBackToTheSameValue) {
  // A fixed seed draws the same patterns on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 2000; ++i) {
    auto pattern = bits(random);
    float value;
    std::memcpy(&value, &pattern, sizeof value);
    if (!std::isfinite(value)) continue;
    auto text = textOf(value);
    float back = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(result.ec, std::errc()) << text;
    // Comparing bytes also catches a lost sign on zero, which == would accept.
    EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
  }
}

}  // namespace
}  // namespace tavo::core
