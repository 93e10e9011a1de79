#pragma once

#include <cstdint>

namespace tavo::input {

// What every frame offers, video or audio: its payload and its capture time on the shared clock. Prediction
// services take any Frame and hand it back with their result, so one scheduling code serves both.
template <typename Payload>
class Frame {
 public:
  virtual ~Frame() = default;

  virtual const Payload& frame() const = 0;
  // Nanoseconds on the server's Stopwatch at the moment the source made the frame.
  virtual std::int64_t timestamp() const = 0;
};

}  // namespace tavo::input
