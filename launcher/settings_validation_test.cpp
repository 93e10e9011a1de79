/*
 * Checks port parsing, folder checks, change detection and the choice of local addresses together
 * with its log lines. Folders that must exist are scratch folders, and the address lists come from
 * lambdas, so the expected results don't depend on the machine's network.
 */
#include "launcher/settings_validation.h"

#include <gtest/gtest.h>

#include "launcher/local_network.h"
#include "launcher/test_support.h"

namespace tavo::launcher {
namespace {

TEST(SettingsValidationTest, Ports) {
  // An empty {} stands for nullopt. "08080" shows that a leading zero doesn't mean octal, and
  // "99999999999" overflows int.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"8080", 8080}, {" 8081 ", 8081},    {"+8080", 8080}, {"1", 1},    {"65535", 65535}, {"08080", 8080},
      {"0", {}},      {"-1", {}},          {"65536", {}},   {"80a", {}}, {"", {}},         {"   ", {}},
      {"++1", {}},    {"99999999999", {}}, {"80 80", {}},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(parsePort(text), port) << "'" << text << "'";
}

TEST(SettingsValidationTest, FoldersAndChanges) {
  test::ScratchFolder scratch("settings");
  EXPECT_FALSE(directoryPathValid("Linux", "   "));
  EXPECT_TRUE(directoryPathValid("Linux", " /does/not/exist "));
  EXPECT_FALSE(directoryPathValid("Windows 11", "C:\\a|b"));
  EXPECT_EQ(resolveExistingDirectory("Linux", " " + scratch.path().string() + " "), scratch.path());
  EXPECT_EQ(resolveExistingDirectory("Linux", (scratch.path() / "missing").string()), std::nullopt);
  EXPECT_EQ(resolveExistingDirectory("Linux", ""), std::nullopt);

  // The stored folder carries blanks of its own, so this needs trimming on both sides.
  SettingsSnapshot opened{8080, 8443, " /data "};
  EXPECT_FALSE(opened.changedBy("8080", " 8443", "/data"));
  EXPECT_TRUE(opened.changedBy("08080", "8443", "/data"));  // texts, not numbers
  EXPECT_TRUE(opened.changedBy("8080", "8443", "/data2"));
}

TEST(LocalNetworkTest, FirstTwoHomeNetworkAddressesInOrder) {
  core::Logger logger("launcher.GUI");
  test::LogCapture log;
  auto chosen = determineLocalIP(
      [](std::vector<std::string>& out) {
        out = {"127.0.0.1", "192.168.1.10", "10.0.0.5", "192.168.56.1", "192.168.7.7"};
      },
      logger);
  EXPECT_EQ(chosen, (std::vector<std::string>{"192.168.1.10", "192.168.56.1"}));
  EXPECT_TRUE(log.contains("Found IP addresses: [192.168.1.10, 192.168.56.1]"));

  auto partial = determineLocalIP(
      [](std::vector<std::string>& out) {
        // The lister fills the caller's vector before it throws, so this address survives the
        // failure.
        out.push_back("192.168.0.2");
        throw std::runtime_error("interface gone");
      },
      logger);
  EXPECT_EQ(partial, (std::vector<std::string>{"192.168.0.2"}));
  EXPECT_TRUE(log.contains("Could not determine local IP"));
  EXPECT_EQ(addressListText({}), "[]");
}

}  // namespace
}  // namespace tavo::launcher
