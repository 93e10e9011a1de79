#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"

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

namespace tavo::core {

template <>
struct EnumNames<switcher::ConnectionStatus> {
  static constexpr std::string_view kTypeName = "ConnectionStatus";
  static constexpr std::array kValues{
      std::pair{switcher::ConnectionStatus::CONNECTED, std::string_view("CONNECTED")},
      std::pair{switcher::ConnectionStatus::DISCONNECTED, std::string_view("DISCONNECTED")},
      std::pair{switcher::ConnectionStatus::DISCONNECTED_AUTHENTICATION_FAILED,
                std::string_view("DISCONNECTED_AUTHENTICATION_FAILED")},
      std::pair{switcher::ConnectionStatus::RECONNECT, std::string_view("RECONNECT")}};
};

template <>
struct EnumNames<switcher::SwitcherRecordingState> {
  static constexpr std::string_view kTypeName = "SwitcherRecordingState";
  static constexpr std::array kValues{
      std::pair{switcher::SwitcherRecordingState::IDLE, std::string_view("IDLE")},
      std::pair{switcher::SwitcherRecordingState::RECORDING, std::string_view("RECORDING")},
      std::pair{switcher::SwitcherRecordingState::STOPPING, std::string_view("STOPPING")},
      std::pair{switcher::SwitcherRecordingState::UNKNOWN, std::string_view("UNKNOWN")}};
};

template <>
struct EnumNames<switcher::SwitcherStreamingState> {
  static constexpr std::string_view kTypeName = "SwitcherStreamingState";
  static constexpr std::array kValues{
      std::pair{switcher::SwitcherStreamingState::IDLE, std::string_view("IDLE")},
      std::pair{switcher::SwitcherStreamingState::CONNECTING, std::string_view("CONNECTING")},
      std::pair{switcher::SwitcherStreamingState::STOPPING, std::string_view("STOPPING")},
      std::pair{switcher::SwitcherStreamingState::STREAMING, std::string_view("STREAMING")},
      std::pair{switcher::SwitcherStreamingState::UNKNOWN, std::string_view("UNKNOWN")}};
};

}  // namespace tavo::core
