/*
 * Keeps the latest atoms in a ring buffer and copies them out in time order whenever a frame is
 * due. A single running count of atoms decides both the slot to write and the moment to emit; the
 * mutex guards it and the ring against a concurrent reset.
 */
#include "core/sliding_frame.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tavo::core {

SlidingFrame::SlidingFrame(std::int32_t atomSize, std::int32_t atomsPerFrame, std::int32_t atomsPerStep)
    : atomSize_(atomSize), atomsPerFrame_(atomsPerFrame), atomsPerStep_(atomsPerStep) {
  // Zero would make the remainders in putAtom divide by zero.
  if (atomSize < 1 || atomsPerFrame < 1 || atomsPerStep < 1) {
    throw std::invalid_argument("atomSize, atomsPerFrame and atomsPerStep must be at least 1");
  }
  // Widened before multiplying, so the product cannot overflow 32 bits.
  ring_.resize(static_cast<std::size_t>(atomSize) * static_cast<std::size_t>(atomsPerFrame));
}

std::optional<std::vector<float>> SlidingFrame::putAtom(std::span<const float> atom) {
  if (atom.size() != static_cast<std::size_t>(atomSize_)) {
    throw std::invalid_argument("Atom size must be " + std::to_string(atomSize_) + " but was " +
                                std::to_string(atom.size()));
  }
  const auto atomLength = static_cast<std::size_t>(atomSize_);
  std::lock_guard lock(mutex_);
  const auto slot = static_cast<std::size_t>(atomsPut_ % atomsPerFrame_);
  std::copy(atom.begin(), atom.end(), ring_.begin() + static_cast<std::ptrdiff_t>(slot * atomLength));
  ++atomsPut_;
  if (atomsPut_ < atomsPerFrame_ || atomsPut_ % atomsPerStep_ != 0) return std::nullopt;

  // The slot after the newest atom holds the oldest one.
  const auto split = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(atomsPut_ % atomsPerFrame_) * atomLength);
  // With 3 atoms per frame and 4 put, the ring holds atoms 4, 2, 3 and the split lies after the
  // first slot; the two copies give 2, 3, 4.
  std::vector<float> frame;
  frame.reserve(ring_.size());
  frame.insert(frame.end(), ring_.begin() + split, ring_.end());
  frame.insert(frame.end(), ring_.begin(), ring_.begin() + split);
  return frame;
}

// Old samples can stay because a frame needs a full ring of new atoms first, which overwrites
// every slot.
void SlidingFrame::reset() {
  std::lock_guard lock(mutex_);
  atomsPut_ = 0;
}

}  // namespace tavo::core
