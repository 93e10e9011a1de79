#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "switcher/data/properties_records.h"
#include "switcher/data/switcher_driver.h"
#include "switcher/data/switcher_types.h"

namespace tavo::switcher {
namespace {

using Json = nlohmann::ordered_json;

TEST(SwitcherDriverTest, NamesAndAliasesParseTrimmedInAnyCase) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<SwitcherDriver> expected;
  };
  const Case cases[] = {
      {" BM ", SwitcherDriver::ATEM},         {"Blackmagic", SwitcherDriver::ATEM},
      {"sim", SwitcherDriver::SIMULATOR},     {"Carbonite", SwitcherDriver::ROSS_TALK},
      {"ross", SwitcherDriver::ROSS_TALK},    {"V-MIX", SwitcherDriver::V_MIX},
      {"  v_mix\t", SwitcherDriver::V_MIX},   {"roland_v160", SwitcherDriver::ROLAND_V160},
      {"obs", SwitcherDriver::OBS},           {"roland", std::nullopt},
      {"", std::nullopt},                     {std::nullopt, std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(switcherDriverFromString(text), expected) << (text ? std::string(*text) : "<none>");
  }
  for (auto driver : kSwitcherDrivers) EXPECT_EQ(switcherDriverFromString(toString(driver)), driver);
}

TEST(SwitcherTypesTest, InputsCompareAllComponentsAndPrintThem) {
  SwitcherInput plain{"1", "Camera 1"};
  EXPECT_EQ(plain.type, InputType::STANDARD);
  EXPECT_NE(plain, (SwitcherInput{"1", "Camera 1", InputType::UPSTREAM_KEY}));
  EXPECT_EQ(plain.toString(), "SwitcherInput[id=1, name=Camera 1, type=STANDARD]");
  EXPECT_EQ(SwitcherUpdate{}, SwitcherUpdate{});
  EXPECT_EQ(nlohmann::json(plain).dump(), R"({"id":"1","name":"Camera 1","type":"STANDARD"})");
  EXPECT_EQ((ModelInfo{"Simulator", -1}).toString(), "ModelInfo[name=Simulator, keyerCount=-1]");
}

TEST(SwitcherPropertiesTest, EveryDriverHasItsOwnDefaultThatReadsBackFromItsJson) {
  for (auto driver : kSwitcherDrivers) {
    auto defaults = defaultProperties(driver);
    for (auto other : kSwitcherDrivers) EXPECT_EQ(defaults->isFor(other), other == driver);
    auto read = readProperties(driver, defaults->toJson());
    EXPECT_TRUE(read->equals(*defaults)) << defaults->toString();
    EXPECT_EQ(read->typeName(), propertiesTypeName(driver));
  }
  EXPECT_EQ(defaultProperties(SwitcherDriver::SIMULATOR)->toJson().dump(),
            R"({"name":"Simulator","failConnection":false})");
}

TEST(SwitcherPropertiesTest, MissingMembersKeepDefaultsAndWrongTypesAreRefused) {
  auto atem = std::static_pointer_cast<const AtemProperties>(
      readProperties(SwitcherDriver::ATEM, Json::parse(R"({"ip":"10.0.0.5","extra":1})")));
  EXPECT_EQ(atem->ip, "10.0.0.5");
  EXPECT_EQ(atem->meIndex, 0);
  EXPECT_TRUE(atem->pipConfigList.empty());
  EXPECT_EQ(readProperties(SwitcherDriver::ATEM, Json(nullptr)), nullptr);

  struct Case {
    SwitcherDriver driver;
    const char* json;
  };
  const Case refused[] = {
      {SwitcherDriver::ATEM, R"({"meIndex":"one"})"},
      {SwitcherDriver::ATEM, R"({"pipConfigList":[{"keyerIndex":true}]})"},
      {SwitcherDriver::SIMULATOR, R"({"failConnection":"yes"})"},
      {SwitcherDriver::ROSS_TALK, R"({"me":"ME9"})"},
      {SwitcherDriver::V_MIX, R"({"port":4294967296})"},
      {SwitcherDriver::OBS, R"(["host"])"},
  };
  for (const auto& [driver, json] : refused) {
    EXPECT_THROW(readProperties(driver, Json::parse(json)), std::invalid_argument) << json;
  }
  EXPECT_THROW(readProperties(SwitcherDriver::OBS, std::string_view("{not json")), std::invalid_argument);
}

TEST(SwitcherPropertiesTest, TextFormsNeverShowAPassword) {
  OBSProperties obs;
  obs.host = "studio";
  obs.password = "secret";
  EXPECT_EQ(obs.toString(), "OBSProperties[host=studio, port=4455, password=***]");
  obs.password.clear();
  EXPECT_EQ(obs.toString(), "OBSProperties[host=studio, port=4455, password=]");
  RolandV160Properties roland;
  roland.password = "secret";
  EXPECT_EQ(roland.toString().find("secret"), std::string::npos);
  EXPECT_NE(roland.toString().find("password=***"), std::string::npos);
  EXPECT_EQ(roland.toJson()["password"], "secret");  // the stored form keeps it
  AtemProperties atem;
  atem.pipConfigList = {{0, 5}};
  EXPECT_EQ(atem.toString(), "AtemProperties[ip=, meIndex=0, pipConfigList=[PiPConfig[keyerIndex=0, backgroundInputId=5]]]");
}

}  // namespace
}  // namespace tavo::switcher
