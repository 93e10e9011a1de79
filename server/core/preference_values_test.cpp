/*
 * Exercises the parsers directly, then the typed reads and writes through an in-memory store. The
 * cases cover the accepted text forms, the fallback to defaults and the length limit on encoded
 * byte arrays.
 */
#include "core/preference_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/memory_preference_store.h"

namespace tavo::core {
namespace {

// Runs each text through three parsers, so a row also shows which kinds must refuse it. The rows
// around 2^63 mark the edge of the 64-bit range: one more than the maximum fails as a long but is
// still a valid float, and 9.223372e18f rounds to exactly 2^63.
TEST(PreferenceValuesTest, ParsesOnlyTextOfTheKindAskedFor) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> asLong;
    std::optional<bool> asBoolean;
    std::optional<float> asFloat;
  };
  for (const auto& c : std::vector<Case>{
           {"42", 42, std::nullopt, 42.0f},
           {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), std::nullopt, -9.223372e18f},
           {"9223372036854775808", std::nullopt, std::nullopt, 9.223372e18f},
           {"+7", 7, std::nullopt, 7.0f},
           {"+-7", std::nullopt, std::nullopt, std::nullopt},
           {" 7", std::nullopt, std::nullopt, 7.0f},
           {"7L", std::nullopt, std::nullopt, std::nullopt},
           {"0x10", std::nullopt, std::nullopt, std::nullopt},
           {"", std::nullopt, std::nullopt, std::nullopt},
           {"0.5093774", std::nullopt, std::nullopt, 0.5093774f},
           {"1.0E-4", std::nullopt, std::nullopt, 1.0e-4f},
           {"TRUE", std::nullopt, true, std::nullopt},
           {"fAlSe", std::nullopt, false, std::nullopt},
           {"yes", std::nullopt, std::nullopt, std::nullopt},
           {"true ", std::nullopt, std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(parsePreferenceLong(c.text), c.asLong) << c.text;
    EXPECT_EQ(parsePreferenceBoolean(c.text), c.asBoolean) << c.text;
    EXPECT_EQ(parsePreferenceFloat(c.text), c.asFloat) << c.text;
  }
  // One above the largest 32-bit value.
  EXPECT_FALSE(parsePreferenceInt("2147483648"));
  // NaN is unequal to itself, so it cannot stand in the table above, which compares with
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*parsePreferenceDouble("NaN")));
  EXPECT_EQ(parsePreferenceDouble("-Infinity"), -std::numeric_limits<double>::infinity());
}

TEST(PreferenceValuesTest, TypedValuesRoundTripInTheirTextForms) {
  MemoryPreferenceStore store;
  auto& node = store.node("/typed");
  putLong(node, "long", -5);
  putInt(node, "int", 12);
  putFloat(node, "float", 0.3f);
  putDouble(node, "double", 0.1);
  putBoolean(node, "boolean", true);
  putByteArray(node, "bytes", {0x00, 0xFF, 0x10, 0x20});

  // The stored text is checked as well as the round trip. A changed format that the put and get
  // functions agreed on would pass the reads below, yet could leave values already stored
  // unreadable.
  EXPECT_EQ(node.get("long"), "-5");
  EXPECT_EQ(node.get("float"), "0.3");
  EXPECT_EQ(node.get("double"), "0.1");
  EXPECT_EQ(node.get("boolean"), "true");
  // Three bytes fill the group "AP8Q"; the fourth, 0x20, is left alone and becomes "IA" with two
  // padding signs.
  EXPECT_EQ(node.get("bytes"), "AP8QIA==");

  EXPECT_EQ(getLong(node, "long", 0), -5);
  EXPECT_EQ(getInt(node, "int", 0), 12);
  EXPECT_EQ(getFloat(node, "float", 0), 0.3f);
  EXPECT_EQ(getDouble(node, "double", 0), 0.1);
  EXPECT_TRUE(getBoolean(node, "boolean", false));
  EXPECT_EQ(getByteArray(node, "bytes", {}), (std::vector<std::uint8_t>{0x00, 0xFF, 0x10, 0x20}));
  EXPECT_EQ(getString(node, "long", "d"), "-5");
}

TEST(PreferenceValuesTest, AbsentOrUnparsableTextReadsAsTheDefault) {
  MemoryPreferenceStore store;
  auto& node = store.node("/typed");
  node.put("word", "maybe");
  // One padding sign short of the valid "AP8QIA==", so decoding must fail as a whole rather than
  // return the bytes it could read.
  node.put("notBase64", "AP8QIA=");
  // The two keys take the two routes to the default: text that does not parse, and no text at all.
  for (const char* key : {"word", "absent"}) {
    EXPECT_EQ(getLong(node, key, -1), -1) << key;
    EXPECT_EQ(getInt(node, key, 3), 3) << key;
    EXPECT_EQ(getFloat(node, key, 0.7f), 0.7f) << key;
    EXPECT_EQ(getDouble(node, key, 2.5), 2.5) << key;
    EXPECT_TRUE(getBoolean(node, key, true)) << key;
  }
  EXPECT_EQ(getByteArray(node, "notBase64", {1}), std::vector<std::uint8_t>{1});
  EXPECT_EQ(getString(node, "absent", "d"), "d");
}

TEST(PreferenceValuesTest, ByteArraysAreLimitedByTheirEncodedLength) {
  MemoryPreferenceStore store;
  auto& node = store.node("/typed");
  // 6144 bytes are 2048 groups of 3 and encode to exactly 8192 characters. One byte more starts
  // another group, which makes 8196, and the store's put throws.
  EXPECT_NO_THROW(putByteArray(node, "fits", std::vector<std::uint8_t>(6144)));
  EXPECT_THROW(putByteArray(node, "over", std::vector<std::uint8_t>(6145)), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::core
