#include "core/base64.h"

#include <gtest/gtest.h>

namespace tavo::core {
namespace {

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  for (auto [bytes, text] : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
                             Case{"foob", "Zm9vYg=="}, Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(encodeBase64(std::string_view(bytes)), text);
    auto decoded = decodeBase64(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
  }
  std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(encodeBase64(high), "+/+/");
  EXPECT_EQ(decodeBase64("+/+/"), high);
}

TEST(Base64Test, RefusesAnythingButCompletePaddedText) {
  for (const char* text : {"Zg", "Zg=", "Zm9", "Z===", "Zg==Zg==", "Zm=v", "Zm9v\n", "Zm-v", "Zm_v", " Zm9v"}) {
    EXPECT_FALSE(decodeBase64(text)) << text;
  }
}

TEST(Base64Test, PaddingMayBeLeftOutButNothingElse) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"aGk", "hi"}, {"aGk=", "hi"}, {"aA", "h"}, {"aA==", "h"}, {"", ""},
      {"a", std::nullopt}, {"aG k", std::nullopt}, {"aGk\n", std::nullopt}, {"aGk==", std::nullopt},
  };
  for (const auto& [text, decoded] : cases) {
    auto bytes = decodeBase64WithOptionalPadding(text);
    if (!decoded) {
      EXPECT_EQ(bytes, std::nullopt) << text;
    } else {
      ASSERT_TRUE(bytes) << text;
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *decoded) << text;
    }
  }
}

}  // namespace
}  // namespace tavo::core
