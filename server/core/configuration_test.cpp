#include "core/configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tavo::core {
namespace {

TEST(ConfigurationTest, DefaultsCoverEverySharedKey) {
  auto config = Configuration::fromEntries({});
  EXPECT_EQ(config.getString("http.host"), "0.0.0.0");
  EXPECT_EQ(config.getInt("http.port"), 8080);
  EXPECT_EQ(config.getInt("http.ssl-port"), 8443);
  EXPECT_EQ(config.getString("http.root-path"), "/api");
  EXPECT_EQ(config.getString("db.path"), "database");
  EXPECT_TRUE(config.getBool("db.migrate-at-start"));
  EXPECT_EQ(config.getString("log.file"), "logs/logs.log");
  EXPECT_EQ(config.getString("application.name"), "TavoSuite");
  EXPECT_EQ(config.getString("application.version"), "1.3.2.1");
  EXPECT_EQ(config.getString("application.mode"), "normal");
  EXPECT_EQ(config.getString("analytics.api-key"), "");
  EXPECT_FALSE(config.find("tavosuite.user-dir").has_value());
}

TEST(ConfigurationTest, EnvironmentWinsOverFileAndUpperCaseFormWorks) {
  auto dir = std::filesystem::temp_directory_path() / "tavo_config_test";
  std::filesystem::create_directories(dir);
  auto file = dir / "application.properties";
  std::ofstream(file) << "http.port=9000\nhttp.ssl-port = 9443\ntavosuite.user-dir: /tmp/u\n";

  auto config = Configuration::load(file, {{"HTTP_SSL_PORT", "7443"}, {"tavosuite.user-dir", "/data"},
                                           {"TAVOSUITE_ASSETS_DIR", "/assets"}, {"PATH", "/bin"},
                                           {"TAVOSUITE_PREFERENCES_DIR", "/prefs"}, {"VISCA_PORT", "0"}});
  EXPECT_EQ(config.getInt("http.port"), 9000);
  EXPECT_EQ(config.getInt("http.ssl-port"), 7443);
  EXPECT_EQ(config.getString("tavosuite.user-dir"), "/data");
  EXPECT_EQ(config.getString("tavosuite.assets-dir"), "/assets");
  EXPECT_FALSE(config.find("PATH").has_value());
  // Keys without a default take their upper-case forms as well.
  EXPECT_EQ(config.getString("tavosuite.preferences-dir"), "/prefs");
  EXPECT_EQ(config.getInt("visca.port"), 0);
  EXPECT_FALSE(config.find("visca.bind-address").has_value());
  std::filesystem::remove_all(dir);
}

TEST(ConfigurationTest, WrongTypeStopsWithKeyAndValue) {
  struct Case {
    const char* key;
    const char* value;
  };
  for (auto [key, value] : {Case{"http.port", "80a"}, Case{"http.ssl-port", "70000"},
                            Case{"db.migrate-at-start", "yes"}, Case{"application.mode", "fast"}}) {
    try {
      Configuration::load("/nonexistent/application.properties", {{key, value}});
      ADD_FAILURE() << key << " accepted " << value;
    } catch (const ConfigurationError& error) {
      std::string message = error.what();
      EXPECT_NE(message.find(key), std::string::npos) << message;
      EXPECT_NE(message.find(value), std::string::npos) << message;
    }
  }
}

TEST(PropertiesTest, ReadsJavaPropertiesForms) {
  auto entries = parseProperties(
      "# comment\n! also comment\n  a=1\nb : two words\nc three\nd=line\\\n    continued\ne=\\u00e9\\tx\nf\\=g=h\n"
      "empty=\n");
  EXPECT_EQ(entries["a"], "1");
  EXPECT_EQ(entries["b"], "two words");
  EXPECT_EQ(entries["c"], "three");
  EXPECT_EQ(entries["d"], "linecontinued");
  EXPECT_EQ(entries["e"], "\xc3\xa9\tx");
  EXPECT_EQ(entries["f=g"], "h");
  EXPECT_EQ(entries["empty"], "");
}

TEST(PropertiesTest, FormatReadsBack) {
  Configuration::Entries entries{{"user", "$pbkdf2-sha256$200000$a=b$c:d"}, {"key with blank", " leading"},
                                 {"multi", "a\nb\\c"}};
  EXPECT_EQ(parseProperties(formatProperties(entries)), entries);
}

TEST(PropertiesTest, EnvironmentName) {
  EXPECT_EQ(environmentName("http.port"), "HTTP_PORT");
  EXPECT_EQ(environmentName("http.ssl.key-store-password"), "HTTP_SSL_KEY_STORE_PASSWORD");
}

}  // namespace
}  // namespace tavo::core
