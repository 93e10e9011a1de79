/*
 * Checks how driver names are parsed and how the idle switcher service behaves before and after
 * init. The service tests pin its stored properties: what is accepted, what is refused and when
 * they are cleared.
 */
#include <gtest/gtest.h>

#include "switcher/idle_switcher_service.h"
#include "switcher/switcher_driver.h"

namespace tavo::switcher {
namespace {

TEST(SwitcherDriverTest, FromStringTrimsAndIgnoresCase) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<SwitcherDriver> expected;
  };
  // Case and outer blanks are forgiven, but the underscore is not: "V_mix" is found while "vmix"
  // is not. Empty, blank and absent text all give no driver.
  const Case cases[] = {
      {"ATEM", SwitcherDriver::ATEM},
      {"simulator", SwitcherDriver::SIMULATOR},
      {"  V_mix\t", SwitcherDriver::V_MIX},
      {"ROLAND_V160", SwitcherDriver::ROLAND_V160},
      {"obs", SwitcherDriver::OBS},
      {"ross_talk", SwitcherDriver::ROSS_TALK},
      {"vmix", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(switcherDriverFromString(text), expected) << (text ? std::string(*text) : "<none>");
  }
}

TEST(SwitcherDriverTest, EveryKindReadsBackFromItsName) {
  // Covers each entry of kSwitcherDrivers, so an entry whose name toString does not know fails
  // here.
  for (auto driver : kSwitcherDrivers) EXPECT_EQ(switcherDriverFromString(toString(driver)), driver);
}

TEST(IdleSwitcherServiceTest, RefusesWorkBeforeInit) {
  IdleSwitcherService switcher;
  EXPECT_THROW(switcher.connect(), NoSwitcherError);
  EXPECT_THROW(switcher.loadProperties("{}"), NoSwitcherError);
  EXPECT_FALSE(switcher.isConnected());
  // Called again because EXPECT_THROW checks the type but does not hand over the exception for its
  // message.
  try {
    switcher.connect();
  } catch (const NoSwitcherError& error) {
    EXPECT_STREQ(error.what(), "Switcher is null. Call init first");
  }
}

TEST(IdleSwitcherServiceTest, KeepsValidPropertiesUntilTheNextInit) {
  IdleSwitcherService switcher;
  switcher.init(SwitcherDriver::OBS);
  EXPECT_THROW(switcher.loadProperties("{not json"), SwitcherPropertiesError);
  // Well-formed JSON is not enough: an array is refused too, and neither failed load leaves
  // anything stored.
  EXPECT_THROW(switcher.loadProperties("[1]"), SwitcherPropertiesError);
  EXPECT_EQ(switcher.properties(), std::nullopt);
  switcher.loadProperties(R"({"host":"127.0.0.1"})");
  EXPECT_EQ(switcher.properties(), R"({"host":"127.0.0.1"})");
  // After init, connect is accepted without effect: the service still reports not connected.
  EXPECT_NO_THROW(switcher.connect());
  EXPECT_FALSE(switcher.isConnected());
  switcher.init(SwitcherDriver::ATEM);
  EXPECT_EQ(switcher.kind(), SwitcherDriver::ATEM);
  EXPECT_EQ(switcher.properties(), std::nullopt);
}

}  // namespace
}  // namespace tavo::switcher
