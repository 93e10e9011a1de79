// Any bytes as the body of a preset add or update: read as the REST layer reads it, with its share of the body
// bound, then as a preset patch; an accepted patch writes out and reads back as the same patch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "core/json_reader.h"
#include "rest/project/preset_patch_dto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto budget = std::make_shared<tavo::core::MemoryBudget>(64 * 1024 * 1024);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tavo::core::MemoryReservation memory(budget);
  nlohmann::json json;
  try {
    json = tavo::core::readJson(text, {.memory = &memory});
  } catch (const tavo::core::MalformedJsonError&) {
    return 0;
  } catch (const tavo::core::JsonMemoryError&) {
    return 0;
  }
  tavo::rest::PresetPatchDto patch;
  try {
    patch = tavo::rest::PresetPatchDto::fromJson(json);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  if (patch.commands && patch.commands->size() > tavo::rest::kMaxPresetCommands) std::abort();
  auto again = tavo::rest::PresetPatchDto::fromJson(nlohmann::json::parse(patch.toJson().dump()));
  if (!(again == patch)) std::abort();
  (void)patch.toString();
  return 0;
}
