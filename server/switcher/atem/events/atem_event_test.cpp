/*
 * Checks the line parser from outside: which lines give which event, which give none but leave a
 * log line, and how the two model payload helpers treat blanks and missing numbers. The first two
 * tests run tables of lines through parseEvent, so a new form of line usually needs just a new
 * row.
 */
#include "switcher/atem/events/atem_event.h"

#include <gtest/gtest.h>

#include "devices/testing/log_capture.h"

namespace tavo::switcher::atem {
namespace {

using Inputs = std::vector<SwitcherInput>;

TEST(AtemEventTest, LinesBecomeTheirEvents) {
  struct Case {
    const char* line;
    AtemEvent expected;
  };
  // The rows also pin down the effects of plain splitting: "1 0 1 extra" is off because the third
  // piece is not "true", an id keeps its quotes, and the names "A: B" and "Left, right" end at the
  // colon and the comma.
  const Case cases[] = {
      {"connection: connected", ConnectionEvent{ConnectionStatus::CONNECTED}},
      {"connection: reconnect", ConnectionEvent{ConnectionStatus::RECONNECT}},
      {"reconnect", ConnectionEvent{ConnectionStatus::RECONNECT}},
      {"connection: disconnected", ConnectionEvent{ConnectionStatus::DISCONNECTED}},
      {"programs: 0 [1,2]", TallyEvent{LiveMode::PROGRAM, 0, {1, 2}}},
      {"previews: 1 [3]", TallyEvent{LiveMode::PREVIEW, 1, {3}}},
      {"programs: 0 [1, 2]", TallyEvent{LiveMode::PROGRAM, 0, {1}}},  // the space ends the list
      {"programs: -1 [+4]", TallyEvent{LiveMode::PROGRAM, -1, {4}}},
      {"keyer onAir: 1 0 TRUE", KeyOnAirEvent{1, 0, true}},
      {"keyer onAir: 1 0 1 extra", KeyOnAirEvent{1, 0, false}},
      {"getModelInfo: \"ATEM Mini Pro\" 2", ModelInfoEvent{"ATEM Mini Pro", 2}},
      {"getModelInfo: \"\" trailing text", ModelInfoEvent{"", 1}},
      {"getModelInfo: ATEM 4 M/E 4", ModelInfoEvent{"ATEM 4 M/E", 4}},
      {"getModelInfo: Television Studio", ModelInfoEvent{"Television Studio", 1}},
      {"getModelInfo: \"Big\" 99999999999", ModelInfoEvent{"Big", 1}},  // overflow: WARN, count 1
      {"getRecordingState: recording", RecordingEvent{SwitcherRecordingState::RECORDING}},
      {"getRecordingState: paused", RecordingEvent{SwitcherRecordingState::UNKNOWN}},
      {"getStreamingState: connecting", StreamingEvent{SwitcherStreamingState::CONNECTING}},
      {"availableInputs: []", AvailableInputsEvent{}},
      {R"(availableInputs: [{"id":1,"name":"Camera 1"},{"id":2,"name":"Camera 2"}])",
       AvailableInputsEvent{Inputs{{"1", "Camera 1"}, {"2", "Camera 2"}}}},
      // A single input is an input, and the last object's brace is no part of its name.
      {R"(availableInputs: [{"id":3,"name":"Solo"}])", AvailableInputsEvent{Inputs{{"3", "Solo"}}}},
      {R"(availableInputs: [{"id":"4","name":"A: B"}])", AvailableInputsEvent{Inputs{{"\"4\"", "A"}}}},
      {R"(availableInputs: [{"id":5,"name":"Left, right"}])", AvailableInputsEvent{Inputs{{"5", "Left"}}}},
  };
  for (const auto& [line, expected] : cases) {
    auto event = parseEvent(line);
    // ASSERT stops the test before an empty optional is dereferenced below; EXPECT lets the
    // remaining rows run.
    ASSERT_TRUE(event.has_value()) << line;
    EXPECT_EQ(*event, expected) << line << " gave " << toString(*event);
  }
}

TEST(AtemEventTest, LinesWithoutEventLeaveOneLogLine) {
  struct Case {
    const char* line;
    const char* logged;
  };
  // Each row fails at another step: no ": " at all, a word in the wrong case, an empty or absent
  // list, too few pieces, a bad number, an input without a name, and types that give no event.
  const Case cases[] = {
      {"Hello from atem.js.", "Received hello from atem.js"},
      {"connection:connected", "Received unknown event: connection:connected"},
      {"connection: Connected", "Failed to parse ATEM event: connection: Connected"},
      {"programs: 0 []", "Failed to parse ATEM event: programs: 0 []"},
      {"programs: 0", "Failed to parse ATEM event: programs: 0"},
      {"keyer onAir: 1 0", "at least 3 parts"},
      {"keyer onAir: x 0 true", "Invalid input for KeyOnAirEvent: 'x 0 true'"},
      {"availableInputs: [{\"id\":1}]", "Failed to parse ATEM event"},
      {"error: device busy", "Error from ATEM: device busy"},
      {"tally: 1", "Unknown message from atem: tally: 1"},
  };
  for (const auto& [line, logged] : cases) {
    // Created before parsing and anew for each row, so that a message from an earlier row cannot
    // satisfy this one.
    devices::testing::LogCapture log;
    EXPECT_FALSE(parseEvent(line).has_value()) << line;
    EXPECT_TRUE(log.contains(logged)) << line;
  }
}

TEST(AtemEventTest, OnlyTheFirstSeparatorSplitsTypeFromPayload) {
  auto event = parseEvent("getModelInfo: \"Model: X\" 3");
  ASSERT_TRUE(event);
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*event, (AtemEvent{ModelInfoEvent{"Model: X", 3}}));
  // Blanks and tabs after the number do not hide it.
  EXPECT_EQ(extractKeyerCount("\"A\" 7 \t"), 7);
  EXPECT_EQ(extractKeyerCount("no number"), std::nullopt);
  EXPECT_EQ(extractModelName("  plain 2 "), "plain");
}

}  // namespace
}  // namespace tavo::switcher::atem
