#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "switcher/data/switcher_types.h"

namespace tavo::switcher::atem {

// The typed lines the ATEM companion program writes: a type, ": " and a payload cut apart by plain splitting.
// parseEvent turns one standard-output line into one of these; every standard-error line is an ErrorEvent.

struct ConnectionEvent {
  ConnectionStatus status = ConnectionStatus::DISCONNECTED;
  bool operator==(const ConnectionEvent&) const = default;
};

// The inputs on one bus of one M/E block, in the companion's order.
struct TallyEvent {
  LiveMode liveMode = LiveMode::PROGRAM;
  std::int32_t meIndex = 0;
  std::vector<std::int32_t> cameraIndices;
  bool operator==(const TallyEvent&) const = default;
};

struct KeyOnAirEvent {
  std::int32_t keyerId = 0;
  std::int32_t meIndex = 0;
  bool onAir = false;
  bool operator==(const KeyOnAirEvent&) const = default;
};

struct AvailableInputsEvent {
  std::vector<SwitcherInput> inputs;
  bool operator==(const AvailableInputsEvent&) const = default;
};

struct ModelInfoEvent {
  std::string modelName;
  std::int32_t keyerCount = 1;
  bool operator==(const ModelInfoEvent&) const = default;
};

struct RecordingEvent {
  SwitcherRecordingState recordingState = SwitcherRecordingState::UNKNOWN;
  bool operator==(const RecordingEvent&) const = default;
};

struct StreamingEvent {
  SwitcherStreamingState streamingState = SwitcherStreamingState::UNKNOWN;
  bool operator==(const StreamingEvent&) const = default;
};

struct ErrorEvent {
  std::string errorMsg;
  bool operator==(const ErrorEvent&) const = default;
};

using AtemEvent = std::variant<ConnectionEvent, TallyEvent, KeyOnAirEvent, AvailableInputsEvent, ModelInfoEvent,
                               RecordingEvent, StreamingEvent, ErrorEvent>;

// One standard-output line (without its terminator) as an event; none for the hello line, unknown types,
// "error" lines and payloads that do not parse, each of which leaves one log line. Never throws.
std::optional<AtemEvent> parseEvent(std::string_view line);

// The halves of a model payload: the quoted name (else the text before a trailing number), and the trailing
// number, none without one or when it overflows.
std::string extractModelName(std::string_view payload);
std::optional<std::int32_t> extractKeyerCount(std::string_view payload);

// "TallyEvent[liveMode=PROGRAM, meIndex=0, cameraIndices=[1, 2]]" and alike, for log lines.
std::string toString(const AtemEvent& event);

}  // namespace tavo::switcher::atem
