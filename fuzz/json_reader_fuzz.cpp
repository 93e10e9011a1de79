// Any bytes as a REST body or a peer's reply: the reader refuses or builds a tree that writes out and reads back
// as the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto tree = tavo::core::readOrderedJson(text);
    auto again = tavo::core::readOrderedJson(tree.dump());
    if (again != tree) std::abort();
  } catch (const tavo::core::MalformedJsonError&) {
  }
  try {
    tavo::core::readJson(text);
  } catch (const tavo::core::MalformedJsonError&) {
  }
  return 0;
}
