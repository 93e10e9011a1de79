#include "launcher/update_version.h"

#include <gtest/gtest.h>

#include "launcher/test_support.h"
#include "launcher/update_feed.h"

namespace tavo::launcher {
namespace {

TEST(UpdateVersionTest, ComparisonTableWithItsLogLines) {
  struct Case {
    const char* latest;
    const char* current;
    bool newer;
    const char* line;
  };
  const Case cases[] = {
      {"2.4", "2.4", false, "Versions are equal"},
      {"2.4.0", "2.4", true, "Latest version is more specific than current version (update)"},
      {"2.0", "2.0.0", false, "Current version is more specific than latest version (no update)"},
      {"2.9", "2.10", false, "Current version is newer than latest version"},
      {"1.10", "1.9", true, "Latest version is newer than current version"},
      {"2.4.0", "2.4.0-rc1", false, "Current version is newer than latest version"},
      {"1.2-beta", "1.2", true, "Latest version is newer than current version"},
      {"1.2", "1.2-beta", false, "Current version is newer than latest version"},
      {"", "1.9", false, "Current version is newer than latest version"},
      {".", "1.9", false, "Current version is more specific than latest version (no update)"},
      {"1.2.", "1.2", false, "Versions are equal"},
      // A part is a number with at most one sign; "+-5" is text, and "+" sorts before "-".
      {"1.+50", "1.6", true, "Latest version is newer than current version"},
      {"1.-5", "1.-6", true, "Latest version is newer than current version"},
      {"1.+-5", "1.-6", false, "Current version is newer than latest version"},
  };
  core::Logger logger("launcher.UpdateChecker");
  for (const auto& c : cases) {
    test::LogCapture log;
    EXPECT_EQ(isNewerVersion(c.latest, c.current, logger), c.newer) << c.latest << " vs " << c.current;
    EXPECT_TRUE(log.contains(std::string("INFO  [launcher.UpdateChecker]")) && log.contains(c.line))
        << c.latest << " vs " << c.current << ": " << log.text();
  }
}

TEST(UpdateVersionTest, EmptyUpgradeVersionNeverBlocks) {
  core::Logger logger("launcher.UpdateChecker");
  // "" against "1": the empty part is compared as text and sorts first.
  EXPECT_FALSE(isNewerVersion("", "1.3.2.1", logger));
}

TEST(UpdateVersionTest, CurrentVersionFromTheStartLine) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"2026-12-18 18:20:07,123 [1] INFO  [tavo.app] (main) TavoSuite 1.3.2.1 release started in 0.842s.", "1.3.2.1"},
      {"Scenovax 2.0 debug started", "2.0"},
      {"\x1b[32mTavoSuite\x1b[0m 1.4 \x1b[1;33mrelease\x1b[0m started in", "1.4"},
      {"TavoSuite  release started", ""},
      {"TavoSuite 1.3 beta started", std::nullopt},
      {"tavosuite 1.3 release", std::nullopt},
  };
  for (const auto& [line, version] : cases) EXPECT_EQ(extractCurrentVersion(line), version) << line;
}

TEST(UpdateFeedTest, FirstElementsAtAnyDepthTrimmed) {
  auto offer = parseUpdateFeed(R"(<?xml version="1.0"?>
    <root><meta/><wrap><latest><group><version><name>  2.5.0 </name><upgradeVersion>1.0</upgradeVersion>
    <upgradeLoc><a>http://x/</a>u.zip</upgradeLoc><upgradeSignature>c2ln</upgradeSignature></version></group>
    <version><name>9.9</name></version></latest></wrap></root>)");
  ASSERT_TRUE(offer);
  EXPECT_EQ(*offer, (UpdateOffer{"2.5.0", "1.0", "http://x/u.zip", "c2ln"}));
  EXPECT_EQ(parseUpdateFeed("<updates><latest><version><name>2</name></version></latest></updates>"),
            (UpdateOffer{"2", std::nullopt, std::nullopt, std::nullopt}));
  for (const char* lacking :
       {"<a/>", "<latest/>", "<latest><version/></latest>", "<version><name>1</name></version>"}) {
    EXPECT_EQ(parseUpdateFeed(lacking), std::nullopt) << lacking;
  }
  EXPECT_THROW(parseUpdateFeed("<latest><version>"), std::runtime_error);
  // A document type's entities are never expanded, an outside one never read.
  auto entity = parseUpdateFeed(R"(<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]>
    <latest><version><name>&e;</name></version></latest>)");
  ASSERT_TRUE(entity);
  EXPECT_EQ(entity->name, "&e;");
}

}  // namespace
}  // namespace tavo::launcher
