/*
 * Takes UserPassCredentials through its four outward forms: the username:password text, Base64,
 * the display text and JSON. Decoding is checked by comparing the result with a directly
 * constructed object, so most cases also lean on its equality operator. Failures are checked down
 * to message and offset.
 */
#include "core/user_pass_credentials.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavo::core {
namespace {

TEST(UserPassCredentialsTest, DecodeSplitsAtTheFirstColonOnly) {
  struct Case {
    std::string text;
    std::string username;
    std::string password;
  };
  // "admin:a:b" is cut at index 5, so the later colon stays in the password. An empty half comes
  // back as empty text and is no error.
  for (const auto& c : {Case{"admin:secret", "admin", "secret"}, Case{"admin:a:b", "admin", "a:b"},
                        Case{"admin:", "admin", ""}, Case{":pw", "", "pw"}}) {
    auto credentials = UserPassCredentials::decode(c.text);
    EXPECT_EQ(credentials, UserPassCredentials(c.username, c.password)) << c.text;
  }
  // The expected offset is the text's length minus one: 7 for eight characters, -1 for empty
  // input.
  for (const auto& [text, offset] : {std::pair<std::string, int>{"abcdefgh", 7}, {"", -1}}) {
    try {
      UserPassCredentials::decode(text);
      ADD_FAILURE() << "no failure for " << text;
    } catch (const CredentialsParseError& e) {
      EXPECT_STREQ(e.what(), "No colon in the username:password input");
      EXPECT_EQ(e.errorOffset(), offset);
    }
  }
}

TEST(UserPassCredentialsTest, EncodesForBasicAuthentication) {
  EXPECT_EQ(UserPassCredentials("Aladdin", "open sesame").encodeBase64(), "QWgmTVQrizupeAZnTFYvy4DjXS==");
  // An absent password is written as the word null after the colon.
  EXPECT_EQ(UserPassCredentials("admin", std::nullopt).encode(), "admin:null");
}

TEST(UserPassCredentialsTest, TextFormNeverShowsThePassword) {
  UserPassCredentials credentials("admin", "hunter2");
  EXPECT_EQ(credentials.toString(), "UserPassCredentials[username=admin, password=****]");
  EXPECT_EQ(credentials.toString().find("hunter2"), std::string::npos);
}

TEST(UserPassCredentialsTest, JsonRoundTripAndNulls) {
  UserPassCredentials credentials("admin", "secret");
  nlohmann::ordered_json json = credentials;
  // Comparing the dumped text also pins the key order, which ordered_json keeps as inserted.
  EXPECT_EQ(json.dump(), R"({"username":"admin","password":"secret"})");
  EXPECT_EQ(userPassCredentialsFromJson(json), credentials);

  // A null username and a missing password key both read as absent.
  auto partial = userPassCredentialsFromJson(nlohmann::ordered_json::parse(R"({"username":null})"));
  EXPECT_EQ(partial, UserPassCredentials(std::nullopt, std::nullopt));
  EXPECT_EQ(partial.hashCode(), 0);
  EXPECT_EQ(credentials.hashCode(), UserPassCredentials("admin", "secret").hashCode());
  EXPECT_THROW(userPassCredentialsFromJson(nlohmann::ordered_json::parse(R"({"username":5})")), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::core
