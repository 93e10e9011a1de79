#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "autocut/statemachine/random_source.h"

namespace tavo::autocut {

// A candidate with its weight, which must be finite and positive.
template <typename T>
struct WeightedValue {
  T value;
  double weight;

  WeightedValue(T candidate, double candidateWeight) : value(std::move(candidate)), weight(candidateWeight) {
    if (!std::isfinite(weight) || weight <= 0) throw std::invalid_argument("Weight must be finite and positive");
  }
  bool operator==(const WeightedValue&) const = default;
};

// Picks one candidate at random in proportion to its weight, with one draw from the caller's source; the shot
// scheduler chooses the next speaker preset with it.
struct WeightedRandomSelector {
  template <typename T>
  static const T& select(const std::vector<WeightedValue<T>>& values, RandomSource& random) {
    if (values.size() == 1) return values.front().value;
    if (values.empty()) throw std::invalid_argument("Cannot select from an empty list");
    double total = 0;
    for (const auto& candidate : values) total += candidate.weight;
    if (!std::isfinite(total)) throw std::invalid_argument("Total weight must be finite");
    const double target = random.nextDouble() * total;
    double running = 0;
    for (const auto& candidate : values) {
      running += candidate.weight;
      if (running > target) return candidate.value;
    }
    return values.back().value;  // only through rounding
  }
};

}  // namespace tavo::autocut
