#pragma once

#include <cstdint>
#include <vector>

namespace tavo::db {

// The bytes of a BLOB column (or of a JSON document written as bytes).
using Bytes = std::vector<std::uint8_t>;

}  // namespace tavo::db
