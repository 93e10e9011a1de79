#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::switcher {

// A bus of the switcher.
enum class LiveMode { PROGRAM, PREVIEW };

enum class ConnectionStatus { CONNECTED, DISCONNECTED, DISCONNECTED_AUTHENTICATION_FAILED, RECONNECT };

// STANDARD is an ordinary source; UPSTREAM_KEY a keyer offered as a pseudo-input so it can be put on air.
enum class InputType { STANDARD, UPSTREAM_KEY };

// Recording and streaming differ in members and order (CONNECTING exists for streaming only): keep them apart.
enum class SwitcherRecordingState { IDLE, RECORDING, STOPPING, UNKNOWN };
enum class SwitcherStreamingState { IDLE, CONNECTING, STOPPING, STREAMING, UNKNOWN };

std::string_view toString(LiveMode mode);
std::string_view toString(ConnectionStatus status);
std::string_view toString(InputType type);
std::string_view toString(SwitcherRecordingState state);
std::string_view toString(SwitcherStreamingState state);

// One input of a switcher; `id` is what setLiveMode takes and what a device stores as its switcher input.
struct SwitcherInput {
  std::string id;
  std::string name;
  InputType type = InputType::STANDARD;

  bool operator==(const SwitcherInput&) const = default;
  // "SwitcherInput[id=1, name=Camera 1, type=STANDARD]"
  std::string toString() const;
};

// The mixer's model; keyerCount -1 while the driver has none to report.
struct ModelInfo {
  std::string name;
  std::int32_t keyerCount = -1;

  bool operator==(const ModelInfo&) const = default;
  std::string toString() const;
};

// The signal that a switcher's state changed and is to be read again; it carries nothing.
struct SwitcherUpdate {
  bool operator==(const SwitcherUpdate&) const = default;
};

void to_json(nlohmann::json& json, const SwitcherInput& input);
void to_json(nlohmann::json& json, const ModelInfo& info);
void to_json(nlohmann::ordered_json& json, const SwitcherInput& input);
void to_json(nlohmann::ordered_json& json, const ModelInfo& info);

}  // namespace tavo::switcher
