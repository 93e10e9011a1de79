#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tavo::core {

// Assembles fixed-size chunks of samples ("atoms") into overlapping analysis frames: a frame is the last
// `atomsPerFrame` atoms, emitted every `atomsPerStep` atoms. The audio analyser feeds it from its capture thread
// while another thread may reset it.
class SlidingFrame {
 public:
  // Throws std::invalid_argument unless all three are at least 1.
  SlidingFrame(std::int32_t atomSize, std::int32_t atomsPerFrame, std::int32_t atomsPerStep);

  // Stores the atom; answers a new frame (oldest atom first) when one is due. Throws std::invalid_argument for an
  // atom of the wrong length, storing nothing.
  std::optional<std::vector<float>> putAtom(std::span<const float> atom);

  // The next frame then needs `atomsPerFrame` new atoms; the stored samples are left as they are.
  void reset();

 private:
  const std::int32_t atomSize_;
  const std::int32_t atomsPerFrame_;
  const std::int32_t atomsPerStep_;
  std::mutex mutex_;
  std::vector<float> ring_;
  std::int64_t atomsPut_ = 0;
};

}  // namespace tavo::core
