#pragma once

#include <cstdint>
#include <vector>

#include "autocut/statemachine/random_source.h"
#include "autocut/statemachine/state.h"

// Helpers the five shots share; not part of the area's interface.
namespace tavo::autocut::detail {

// The presentation shows content that moves or has just changed.
inline bool presentationChange(const Variables& v) {
  return v.presentationContent && (v.animation || v.cut);
}

// One candidate out of several by one uniform draw; a single one without drawing. Null for none.
template <typename Candidate>
const Candidate* choose(const std::vector<const Candidate*>& candidates, RandomSource& random) {
  if (candidates.empty()) return nullptr;
  if (candidates.size() == 1) return candidates.front();
  return candidates[static_cast<std::size_t>(random.nextInt(static_cast<std::int32_t>(candidates.size())))];
}

// The first present answer.
inline StatePtr firstOf(StatePtr a) {
  return a;
}
template <typename... Rest>
StatePtr firstOf(StatePtr a, Rest&&... rest) {
  return a ? a : firstOf(std::forward<Rest>(rest)...);
}

}  // namespace tavo::autocut::detail
