/*
 * Checks the Java-style text of doubles, floats and whole records. Tables fix the exact strings,
 * chiefly at the edges where the layout switches to an exponent, and a seeded random run parses
 * the printed numbers back and compares them. The last test chains components of different types
 * into a record's text and compares the full string.
 */
#include "core/java_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace tavo::core {
namespace {

struct DoubleCase {
  double value;
  const char* text;
};

TEST(JavaTextTest, DoublesPrintShortestInJavaLayout) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const DoubleCase cases[] = {
      {7.0, "7.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-1.5, "-1.5"},
      {100.0, "100.0"},
      {1234567.125, "1234567.125"},
      {3.141592653589793, "3.141592653589793"},
      {nan, "NaN"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      // the plain range ends at 1e-3 (inclusive) and 1e7 (exclusive)
      {1e-3, "0.001"},
      {0.0012, "0.0012"},
      {std::nextafter(1e-3, 0.0), "9.999999999999998E-4"},
      {1e-4, "1.0E-4"},
      {-1e-4, "-1.0E-4"},
      {9999999.0, "9999999.0"},
      {9999999.999999998, "9999999.999999998"},
      {1e7, "1.0E7"},
      {-1e7, "-1.0E7"},
      {123456789.0, "1.23456789E8"},
      {1e23, "1.0E23"},
      {2e23, "2.0E23"},
      {1.0e-300, "1.0E-300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014E-308"},
      // a single digit would read back, yet the closer two-digit decimal is chosen
      {std::numeric_limits<double>::denorm_min(), "4.9E-324"},
      {2 * std::numeric_limits<double>::denorm_min(), "9.9E-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDouble(c.value), c.text) << c.text;
}

struct FloatCase {
  float value;
  const char* text;
};

TEST(JavaTextTest, FloatsUseTheirOwnShortestForm) {
  // Floats in this region are 1 apart, so 9999999 is the last float before 1e7 and the two entries
  // pin the switch to an exponent from both sides.
  const FloatCase cases[] = {
      {0.5093774f, "0.5093774"},
      {0.1f, "0.1"},
      {0.012f, "0.012"},
      {-2.5f, "-2.5"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::infinity(), "-Infinity"},
      {-0.0f, "-0.0"},
      {1e-3f, "0.001"},
      {std::nextafter(1e-3f, 0.0f), "9.999999E-4"},
      {1e7f, "1.0E7"},
      {9999999.0f, "9999999.0"},
      {16777216.0f, "1.6777216E7"},
      {1e10f, "1.0E10"},
      {std::numeric_limits<float>::max(), "3.4028235E38"},
      {std::numeric_limits<float>::denorm_min(), "1.4E-45"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFloat(c.value), c.text) << c.text;
  // Widening first would print the double nearest the float.
  EXPECT_EQ(formatDouble(0.1f), "0.10000000149011612");
}

// The value starts at zero and from_chars leaves it alone when it fails, so an unreadable text
// shows up as a mismatch for a nonzero number.
template <typename T>
T parse(const std::string& text) {
  T value{};
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TEST(JavaTextTest, EveryTextReadsBackToTheSameValue) {
  // One 64-bit draw feeds three checks: all its bits as a double, the low 32 as a float, and the
  // top 53 as a number near the plain range.
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    const auto bits = random();
    const double d = std::bit_cast<double>(bits);
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    // Infinities and NaN print as words and are pinned by the tables; NaN would also fail the
    // equality below.
    if (std::isfinite(d)) {
      ASSERT_EQ(parse<double>(formatDouble(d)), d) << formatDouble(d);
    }
    if (std::isfinite(f)) {
      ASSERT_EQ(parse<float>(formatFloat(f)), f) << formatFloat(f);
    }
    // values in the plain range print without an exponent, all others with one
    const double scaled = std::ldexp(static_cast<double>(bits >> 11), -53) * 2e7;
    const std::string text = formatDouble(scaled);
    ASSERT_EQ(text.find('E') == std::string::npos, scaled >= 1e-3 && scaled < 1e7) << text;
  }
}

// A component type that supplies its own text, for the nested case below.
struct Named {
  std::string toString() const { return "Named[x]"; }
};

TEST(JavaTextTest, RecordTextJoinsComponentsInOrder) {
  std::optional<int> none;
  std::string text = RecordText("Sample")
                         .add("d", 2.0)
                         .add("f", 0.5f)
                         .add("flag", true)
                         .add("count", std::int64_t{-3})
                         .add("name", std::string("cam 1"))
                         .add("missing", none)
                         .add("nested", Named{})
                         .add("list", std::vector<double>{1.0, 1e-4})
                         .str();
  EXPECT_EQ(text,
            "Sample[d=2.0, f=0.5, flag=true, count=-3, name=cam 1, missing=null, nested=Named[x], "
            "list=[1.0, 1.0E-4]]");
  // The brackets appear even when no component was added.
  EXPECT_EQ(RecordText("Empty").str(), "Empty[]");
  EXPECT_EQ(RecordText("Point", '{', '}').add("x", 1.0).add("y", 0.5).str(), "Point{x=1.0, y=0.5}");
}

}  // namespace
}  // namespace tavo::core
