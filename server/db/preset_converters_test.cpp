/*
 * Runs both column converters over documents that read and documents that do not, and checks the
 * returned value together with the log. For an unreadable document readColumn must give no value
 * while convertToEntityAttribute gives an empty container. The loops create a new LogCapture for
 * each document, so that a message from one case does not count for the next.
 */
#include "db/preset_converters.h"

#include <gtest/gtest.h>

#include "db/test_support.h"

namespace tavo::db {
namespace {

using testing::LogCapture;

TEST(CommandListJsonConverterTest, WritesEveryComponentInListOrder) {
  CommandListJsonConverter converter;
  EXPECT_EQ(converter.convertToDatabaseColumn({}), "[]");
  std::vector<PresetCommand> commands = {SetCameraGainPresetCommand{4, 12.0}, MoveCameraToPositionPresetCommand{},
                                         ChangeComponentSettingsCommand{4, std::nullopt}};
  auto text = converter.convertToDatabaseColumn(commands);
  EXPECT_EQ(text, R"([{"type":"CAMGAIN","deviceId":4,"gain":12.0},)"
                  R"({"type":"CAMPOS","deviceId":null,"pan":null,"tilt":null,"zoom":null},)"
                  R"({"type":"COMPSET","deviceId":4,"settings":null}])");
  // The nulls come back as absent values, so the commands equal the originals, including the move
  // that has nothing set.
  EXPECT_EQ(converter.convertToEntityAttribute(text), commands);
}

TEST(CommandListJsonConverterTest, DocumentsThatReadAndDocumentsThatMakeTheWholeListEmpty) {
  struct Case {
    const char* document;
    std::optional<std::vector<PresetCommand>> expected;  // none: unreadable
  };
  // Key order does not matter, a missing key is an absent value, and an integer such as "zoom":1
  // reads as 1.0. One bad element spoils the list: the row with "speed" starts with a valid gain
  // command and still gives nothing.
  const std::vector<Case> cases = {
      {"", std::vector<PresetCommand>{}},
      {"[]", std::vector<PresetCommand>{}},
      {R"([{"type":"CAMGAIN","gain":3.0}])", std::vector<PresetCommand>{SetCameraGainPresetCommand{std::nullopt, 3.0}}},
      {R"([{"zoom":1,"pan":0,"type":"CAMPOS","tilt":-1e-4,"deviceId":7}])",
       std::vector<PresetCommand>{MoveCameraToPositionPresetCommand{7, 0.0, -1e-4, 1.0}}},
      {"[{\"type\":\"CAMPOS\",\"deviceId\":1}", std::nullopt},  // not JSON
      {R"({"type":"CAMPOS"})", std::nullopt},                   // not an array
      {"null", std::nullopt},
      {R"([{"deviceId":1,"gain":2.0}])", std::nullopt},  // no discriminator
      {R"([{"type":"CAMZOOM","deviceId":1}])", std::nullopt},
      {R"([{"type":"camgain","deviceId":1}])", std::nullopt},
      {R"([{"type":"CAMGAIN","gain":1.0},{"type":"CAMPOS","deviceId":1,"speed":2.0}])", std::nullopt},  // unknown key
      {R"([{"type":"CAMGAIN","gain":"loud"}])", std::nullopt},
      {R"([{"type":"CAMGAIN","deviceId":1.5}])", std::nullopt},
      {R"([null])", std::nullopt},
      {R"([{"type":"COMPSET","deviceId":1,"settings":{"enabled":true}}])", std::nullopt},  // patch without kind
  };
  CommandListJsonConverter converter;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    LogCapture log;
    EXPECT_EQ(converter.readColumn(c.document), c.expected);
    EXPECT_EQ(converter.convertToEntityAttribute(c.document), c.expected.value_or(std::vector<PresetCommand>{}));
    auto logged = log.text();
    if (c.expected) {
      // A readable document must leave the log empty, and the empty text counts as readable.
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_NE(logged.find("ERROR [tavo.db.CommandListJsonConverter]"), std::string::npos) << logged;
      // The message has to carry the document itself, since the caller of convertToEntityAttribute
      // gets only an empty list.
      EXPECT_NE(logged.find("Failed to convert command list from JSON: " + std::string(c.document)), std::string::npos)
          << logged;
    }
  }
}

TEST(StringMapJsonConverterTest, DocumentsThatReadAndDocumentsThatGiveAnEmptyMap) {
  using Map = StringMapJsonConverter::Map;
  StringMapJsonConverter converter;
  EXPECT_EQ(converter.convertToDatabaseColumn({}), "{}");
  // The keys come out sorted, so "a" precedes "role" although it was given second, and the quotes
  // inside the value are escaped.
  EXPECT_EQ(converter.convertToDatabaseColumn({{"role", "stage"}, {"a", "\"quoted\""}}),
            R"({"a":"\"quoted\"","role":"stage"})");

  // A missing column, an empty text and "{}" all give an empty map without failing. A number or
  // null as a value is refused rather than turned into text, while "" is a valid value.
  const std::vector<std::pair<std::optional<std::string>, std::optional<Map>>> cases = {
      {std::nullopt, Map{}},
      {"", Map{}},
      {"{}", Map{}},
      {R"({"role":"stage","x":""})", Map{{"role", "stage"}, {"x", ""}}},
      {R"(["role"])", std::nullopt},
      {R"({"count":3})", std::nullopt},
      {R"({"role":null})", std::nullopt},
      {"{", std::nullopt},
  };
  for (const auto& [document, expected] : cases) {
    SCOPED_TRACE(document.value_or("<NULL>"));
    LogCapture log;
    EXPECT_EQ(converter.readColumn(document), expected);
    EXPECT_EQ(converter.convertToEntityAttribute(document), expected.value_or(Map{}));
    if (!expected) {
      // Dereferencing the document is sound here because the only row without one expects an empty
      // map and so does not reach this branch.
      EXPECT_NE(log.text().find(*document), std::string::npos);
    }
  }
}

TEST(PresetConvertersTest, TextsThatAreNotUtf8CannotBeWritten) {
  LogCapture log;
  // The byte 0xff cannot occur in UTF-8, so the write fails and gives "", which differs from the
  // "{}" of an empty map.
  EXPECT_EQ(StringMapJsonConverter().convertToDatabaseColumn({{"key", "\xff"}}), "");
  EXPECT_NE(log.text().find("Failed to convert string map to JSON"), std::string::npos);
}

}  // namespace
}  // namespace tavo::db
