/*
 * Holds two values and compares, hashes and prints them by component, using the same shared
 * helpers as the other value types.
 */
#pragma once

#include <cstdint>
#include <string>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::core {

// An immutable pair of values; the table searches answer index pairs in it.
template <typename First, typename Second>
class Tuple {
 public:
  Tuple(First first, Second second) : first_(std::move(first)), second_(std::move(second)) {}

  const First& first() const { return first_; }
  const Second& second() const { return second_; }

  // Equality goes through sameComponent instead of the components' own ==, so a change here has to
  // stay in step with hashCode: equal pairs need equal hashes.
  bool operator==(const Tuple& other) const {
    return sameComponent(first_, other.first_) && sameComponent(second_, other.second_);
  }
  std::int32_t hashCode() const { return hashCombine(hashOf(first_), hashOf(second_)); }
  std::string toString() const { return RecordText("Tuple").add("first", first_).add("second", second_).str(); }

 private:
  First first_;
  Second second_;
};

// Lets a pair be written straight to a stream, in the form toString gives.
template <typename First, typename Second>
std::ostream& operator<<(std::ostream& out, const Tuple<First, Second>& tuple) {
  return out << tuple.toString();
}

}  // namespace tavo::core
