// Any body as an OBSBOT camera's answer to each focus read: a record, or std::invalid_argument.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "ptz/visca/obsbot/rest/obsbot_rest_dto.h"

namespace {

template <class Record>
void read(const nlohmann::json& json) {
  try {
    (void)Record::fromJson(json).toString();
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavo::ptz::visca::obsbot;
  auto json = nlohmann::json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (json.is_discarded()) return 0;
  read<TrackMode>(json);
  read<FocusMotorPosition>(json);
  read<FocusWindowCenter>(json);
  return 0;
}
