#include "devices/input_failure_log.h"

#include <array>
#include <cctype>

#include "devices/device.h"
#include "devices/devices_logger.h"

namespace tavo::devices {
namespace {

// Units after which a number is a measure of this one occurrence, not part of what failed.
constexpr std::array<std::string_view, 12> kUnits{"milliseconds", "millisecond", "seconds",  "second",
                                                  "ms",           "s",           "bytes",    "byte",
                                                  "KiB",          "MiB",         "pictures", "picture"};

bool isDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool isWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// The length of the unit that starts `text` and ends a word there, 0 when none does.
std::size_t unitAt(std::string_view text) {
  for (auto unit : kUnits) {
    if (text.starts_with(unit) && (text.size() == unit.size() || !isWordCharacter(text[unit.size()]))) {
      return unit.size();
    }
  }
  return 0;
}

std::string deviceText(const Device* device) {
  return device ? device->getName() + " (" + std::to_string(device->getId()) + ")" : std::string("null");
}

}  // namespace

InputFailureLog::InputFailureLog() : episode_(devicesLogger(), "", core::ErrorEpisode::Level::WARN) {}

std::string InputFailureLog::streamFailed(const Device* device, std::string_view reason) {
  return failed(device, " failed: ", reason);
}

std::string InputFailureLog::openFailed(const Device* device, std::string_view reason) {
  return failed(device, " failed to open: ", reason);
}

std::string InputFailureLog::failed(const Device* device, std::string_view what, std::string_view reason) {
  auto head = "Input of device " + deviceText(device) + std::string(what);
  auto key = head + withoutMeasures(reason);
  std::lock_guard lock(mutex_);
  if (key_ != key) {
    key_ = std::move(key);
    reason_ = std::string(reason);
  }
  episode_.failed(head + reason_);
  return reason_;
}

void InputFailureLog::recovered() {
  std::lock_guard lock(mutex_);
  key_.reset();
  episode_.recovered();
}

std::string InputFailureLog::withoutMeasures(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // A number that begins a word: "5001", "2.5".
    if (!isDigit(text[i]) || (i > 0 && (isWordCharacter(text[i - 1]) || text[i - 1] == '.'))) {
      result += text[i++];
      continue;
    }
    auto end = i;
    while (end < text.size() && isDigit(text[end])) ++end;
    if (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1])) {
      ++end;
      while (end < text.size() && isDigit(text[end])) ++end;
    }
    auto unitStart = end < text.size() && text[end] == ' ' ? end + 1 : end;
    auto unit = unitAt(text.substr(unitStart));
    if (unit == 0) {
      result.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    result += '#';
    result.append(text.substr(end, unitStart + unit - end));
    i = unitStart + unit;
  }
  return result;
}

}  // namespace tavo::devices
