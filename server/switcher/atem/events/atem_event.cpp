/*
 * Turns one line of companion output into a typed event, and an event into text for the log.
 * parseEvent handles two fixed lines itself, cuts the rest at the first ": " and lets eventOf pick
 * a payload parser by type. Those parsers refuse bad input by throwing std::invalid_argument,
 * which parseEvent catches, logs and answers with no event. Payloads are cut by position with
 * split and without, even the JSON-like input list, so the order of pieces matters and the member
 * names are not looked at.
 */
#include "switcher/atem/events/atem_event.h"

#include <charconv>
#include <regex>
#include <stdexcept>

#include "core/logging.h"

namespace tavo::switcher::atem {
namespace {

const core::Logger& log() {
  static const core::Logger logger("tavo.switcher.atem");
  return logger;
}

// Cuts at every `separator` and drops the empty pieces at the end; a text without separator is one piece.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    pieces.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  // `start` moves past 0 as soon as one separator is found, so 0 means none was. An empty text
  // thus gives one empty piece, while "," gives no piece at all.
  if (start == 0) return {std::string(text)};
  pieces.emplace_back(text.substr(start));
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

std::string without(std::string_view text, std::string_view characters) {
  std::string kept;
  for (char c : text) {
    if (characters.find(c) == std::string_view::npos) kept += c;
  }
  return kept;
}

// Leading and trailing characters 0 to 32 go.
std::string trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return std::string(text);
}

// Optional sign, digits, nothing else, within 32 bits.
std::int32_t parseInt(std::string_view text) {
  std::string_view digits = text;
  // Only one sign is taken off here; the digit check then refuses "--5", whose second minus
  // std::from_chars would accept.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    throw std::invalid_argument("For input string: \"" + std::string(text) + "\"");
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The magnitude is read without its sign in 64 bits, so 2147483648 fits here and passes only
  // with a minus: "-2147483648" is accepted, "2147483648" is refused.
  if (error != std::errc() || value > (std::int64_t{1} << 31) || (value == (std::int64_t{1} << 31) && text[0] != '-')) {
    throw std::invalid_argument("For input string: \"" + std::string(text) + "\"");
  }
  return static_cast<std::int32_t>(text[0] == '-' ? -value : value);
}

// The words must match exactly; "Connected" throws, so the line gives no event.
ConnectionEvent connectionEvent(std::string_view word) {
  if (word == "connected") return {ConnectionStatus::CONNECTED};
  if (word == "disconnected") return {ConnectionStatus::DISCONNECTED};
  if (word == "reconnect") return {ConnectionStatus::RECONNECT};
  throw std::invalid_argument("Invalid connection status: " + std::string(word));
}

TallyEvent tallyEvent(LiveMode mode, std::string_view payload) {
  auto pieces = split(payload, " ");
  if (pieces.size() < 2) throw std::invalid_argument("Tally needs an M/E index and an input list");
  TallyEvent event{mode, parseInt(pieces[0]), {}};
  // For "0 [1,2]" the second piece "[1,2]" becomes "1,2" and then 1 and 2. Pieces after the second
  // are not read, and an empty list "[]" leaves one empty piece that parseInt refuses.
  for (const auto& index : split(without(pieces[1], "[]"), ",")) event.cameraIndices.push_back(parseInt(index));
  return event;
}

KeyOnAirEvent keyOnAirEvent(std::string_view payload) {
  auto pieces = split(payload, " ");
  if (pieces.size() < 3) {
    throw std::invalid_argument("Input must have at least 3 parts: '<keyerId> <meIndex> <onAir>'");
  }
  KeyOnAirEvent event;
  try {
    event.keyerId = parseInt(pieces[0]);
    event.meIndex = parseInt(pieces[1]);
  } catch (const std::invalid_argument& error) {
    // Thrown again with the whole payload, since parseInt's message holds just the piece that
    // failed.
    throw std::invalid_argument("Invalid input for KeyOnAirEvent: '" + std::string(payload) + "' (" + error.what() +
                                ")");
  }
  auto flag = pieces[2];
  for (auto& c : flag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Any word other than "true", in whatever case, counts as off; "1" gives false and no error.
  event.onAir = flag == "true";
  return event;
}

AvailableInputsEvent availableInputsEvent(std::string_view payload) {
  AvailableInputsEvent event;
  // Cutting at "}," separates the objects: [{"id":1,"name":"A"},{"id":2,"name":"B"}] gives
  // {"id":1,"name":"A" and {"id":2,"name":"B"}. Square brackets inside a name are dropped as well.
  auto items = split(without(payload, "[]"), "},");
  // "[]" leaves one empty piece, which means no inputs and not a broken one.
  if (items.size() == 1 && items.front().empty()) return event;
  for (const auto& item : items) {
    // The last object keeps its closing brace after the split; it belongs to no name.
    auto fields = split(without(item, "{}"), ",");
    if (fields.size() < 2) throw std::invalid_argument("An input needs an id and a name: " + item);
    // The first field is taken as the id and the second as the name, whatever their keys say. The
    // value is the piece after the first colon, so a name ends at its first comma or colon.
    auto id = split(fields[0], ":");
    auto name = split(fields[1], ":");
    if (id.size() < 2 || name.size() < 2) throw std::invalid_argument("An input needs an id and a name: " + item);
    // Quotes come off the name but stay on the id: "id":"4" keeps them, "id":1 gives plain 1.
    event.inputs.push_back({id[1], without(name[1], "\""), InputType::STANDARD});
  }
  return event;
}

// Digits at the end of the text, with blanks allowed after them; group 1 is the number. In "ATEM 4
// M/E 4" the first 4 is passed over because other text follows it. Built once, as compiling a
// std::regex is costly.
const std::regex& trailingNumber() {
  static const std::regex kPattern(R"((\d+)[ \t\n\v\f\r]*$)");
  return kPattern;
}

ModelInfoEvent modelInfoEvent(std::string_view payload) {
  // The name is trimmed again because a quoted name comes back with its inner blanks. Without a
  // usable number the keyer count is 1.
  return {trim(extractModelName(payload)), extractKeyerCount(payload).value_or(1)};
}

// Unlike connectionEvent, an unfamiliar word is no error here: the event still goes out, with
// UNKNOWN.
SwitcherRecordingState recordingState(std::string_view word) {
  if (word == "idle") return SwitcherRecordingState::IDLE;
  if (word == "recording") return SwitcherRecordingState::RECORDING;
  if (word == "stopping") return SwitcherRecordingState::STOPPING;
  return SwitcherRecordingState::UNKNOWN;
}

SwitcherStreamingState streamingState(std::string_view word) {
  if (word == "idle") return SwitcherStreamingState::IDLE;
  if (word == "connecting") return SwitcherStreamingState::CONNECTING;
  if (word == "streaming") return SwitcherStreamingState::STREAMING;
  if (word == "stopping") return SwitcherStreamingState::STOPPING;
  return SwitcherStreamingState::UNKNOWN;
}

std::optional<AtemEvent> eventOf(std::string_view type, std::string_view payload, std::string_view line) {
  if (type == "connection") return connectionEvent(payload);
  if (type == "programs") return tallyEvent(LiveMode::PROGRAM, payload);
  if (type == "previews") return tallyEvent(LiveMode::PREVIEW, payload);
  if (type == "keyer onAir") return keyOnAirEvent(payload);
  if (type == "availableInputs") return availableInputsEvent(payload);
  if (type == "getModelInfo") return modelInfoEvent(payload);
  if (type == "getRecordingState") return RecordingEvent{recordingState(payload)};
  if (type == "getStreamingState") return StreamingEvent{streamingState(payload)};
  if (type == "error") {
    // The companion's own error lines are only logged; no ErrorEvent is made from them here.
    log().error("Error from ATEM: %s", std::string(payload));
    return std::nullopt;
  }
  log().warn("Unknown message from atem: %s", std::string(line));
  return std::nullopt;
}

}  // namespace

std::optional<AtemEvent> parseEvent(std::string_view line) {
  // This line and the bare "reconnect" hold no ": ", so they must be tested before the separator
  // search, which would log them as unknown.
  if (line == "Hello from atem.js.") {
    log().info("Received hello from atem.js");
    return std::nullopt;
  }
  if (line == "reconnect") return ConnectionEvent{ConnectionStatus::RECONNECT};
  auto separator = line.find(": ");
  if (separator == std::string_view::npos) {
    log().warn("Received unknown event: %s", std::string(line));
    return std::nullopt;
  }
  try {
    // Cut at the first ": ", so later ones stay in the payload. The whole line goes along for the
    // warning about unknown types.
    return eventOf(line.substr(0, separator), line.substr(separator + 2), line);
  } catch (const std::exception& error) {
    log().error("Failed to parse ATEM event: %s (%s)", std::string(line), error.what());
    return std::nullopt;
  }
}

std::string extractModelName(std::string_view payload) {
  // std::smatch holds iterators into the searched string, so the text needs a named copy that
  // lives as long as the match.
  std::string text(payload);
  static const std::regex kQuoted("\"([^\"]*)\"");
  std::smatch match;
  // A quoted name wins even when empty: "" followed by other text gives an empty name.
  if (std::regex_search(text, match, kQuoted)) return match[1].str();
  // For "ATEM 4 M/E 4" the number starts at position 11, which leaves "ATEM 4 M/E" after trimming.
  if (std::regex_search(text, match, trailingNumber())) return trim(text.substr(0, match.position(0)));
  return trim(text);
}

std::optional<std::int32_t> extractKeyerCount(std::string_view payload) {
  std::string text(payload);
  std::smatch match;
  if (!std::regex_search(text, match, trailingNumber())) return std::nullopt;
  try {
    return parseInt(match[1].str());
  } catch (const std::invalid_argument& error) {
    // The pattern lets only digits through, so parseInt fails here just on numbers beyond 32 bits,
    // such as 99999999999.
    log().warn("Failed to parse keyer count from input: %s (%s)", text, error.what());
    return std::nullopt;
  }
}

std::string toString(const AtemEvent& event) {
  // std::visit needs an overload for each alternative, so a type added to AtemEvent will not
  // compile until it has one here.
  struct Printer {
    std::string operator()(const ConnectionEvent& e) const {
      return "ConnectionEvent[status=" + std::string(switcher::toString(e.status)) + "]";
    }
    std::string operator()(const TallyEvent& e) const {
      std::string list;
      for (auto index : e.cameraIndices) list += (list.empty() ? "" : ", ") + std::to_string(index);
      return "TallyEvent[liveMode=" + std::string(switcher::toString(e.liveMode)) +
             ", meIndex=" + std::to_string(e.meIndex) + ", cameraIndices=[" + list + "]]";
    }
    std::string operator()(const KeyOnAirEvent& e) const {
      return "KeyOnAirEvent[keyerId=" + std::to_string(e.keyerId) + ", meIndex=" + std::to_string(e.meIndex) +
             ", onAir=" + (e.onAir ? "true" : "false") + "]";
    }
    std::string operator()(const AvailableInputsEvent& e) const {
      return "AvailableInputsEvent[" + std::to_string(e.inputs.size()) + " inputs]";
    }
    std::string operator()(const ModelInfoEvent& e) const {
      return "ModelInfoEvent[modelName=" + e.modelName + ", keyerCount=" + std::to_string(e.keyerCount) + "]";
    }
    std::string operator()(const RecordingEvent& e) const {
      return "RecordingEvent[recordingState=" + std::string(switcher::toString(e.recordingState)) + "]";
    }
    std::string operator()(const StreamingEvent& e) const {
      return "StreamingEvent[streamingState=" + std::string(switcher::toString(e.streamingState)) + "]";
    }
    std::string operator()(const ErrorEvent& e) const { return "ErrorEvent[errorMsg=" + e.errorMsg + "]"; }
  };
  return std::visit(Printer{}, event);
}

}  // namespace tavo::switcher::atem
