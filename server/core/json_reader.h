#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/memory_budget.h"

namespace tavo::core {

// The one reader of JSON that comes from outside the process: REST bodies, peers' replies, stored documents.
// It refuses a hostile shape while parsing, before a tree is built: nesting deeper than `maxDepth` and objects
// with more than `maxMembers` members. Ordered objects are built in linear time (a repeated key keeps its first
// place and takes the last value, as nlohmann's own parser does).

struct JsonReadLimits {
  std::size_t maxDepth = 128;
  std::size_t maxMembers = 10000;
  // When set, what the tree will take on the heap is taken from this reservation as it is built; a tree costs
  // up to 30 times its text (every "{}" of an array is a map of its own).
  MemoryReservation* memory = nullptr;
};

// Text that is no JSON or breaks a bound. The message says where and what kind of fault, never the bytes read,
// since a body may carry a password right before the fault.
class MalformedJsonError : public std::invalid_argument {
 public:
  MalformedJsonError(std::optional<std::size_t> position, const std::string& kind);
  // Bytes read before a syntax fault was noticed; none for a broken bound.
  const std::optional<std::size_t>& position() const { return position_; }

 private:
  std::optional<std::size_t> position_;
};

// The tree would need more memory than its reservation gets (JsonReadLimits::memory).
class JsonMemoryError : public std::runtime_error {
 public:
  explicit JsonMemoryError(bool mayFitLater);
  // False when the tree alone needs more than the whole budget.
  bool mayFitLater() const { return mayFitLater_; }

 private:
  bool mayFitLater_;
};

nlohmann::json readJson(std::string_view text, const JsonReadLimits& limits = {});
nlohmann::ordered_json readOrderedJson(std::string_view text, const JsonReadLimits& limits = {});

}  // namespace tavo::core
