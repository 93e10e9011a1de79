#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/java_text.h"
#include "input/frame.h"
#include "runtime/future.h"

namespace tavo::prediction {

template <typename Payload>
using FramePtr = std::shared_ptr<const input::Frame<Payload>>;

// The frame a caller scheduled and the detector's result for it; no result when the frame was skipped (replaced,
// too old, a worker's warm-up, the model failed to load) or the detector had none.
template <typename Payload, typename Result>
struct PredictionResponse {
  FramePtr<Payload> input;
  std::optional<Result> result;
};

// One frame waiting for a prediction service's worker, with the promise its caller waits on. Served oldest
// frame first; device -1 belongs to no device stream and is never replaced.
template <typename Payload, typename Result>
struct PredictionTask {
  using Response = PredictionResponse<Payload, Result>;

  std::int64_t deviceId = -1;
  FramePtr<Payload> input;
  runtime::Promise<Response> resultFuture;

  // Answers the caller with no result; no effect once answered.
  void skip() const { resultFuture.setValue(Response{input, std::nullopt}); }

  std::int64_t timestamp() const { return input->timestamp(); }

  // "PredictionTask[deviceId=3, input=VideoFrame[...], resultFuture=pending]".
  std::string toString() const {
    std::string frame;
    if constexpr (requires { input->toString(); }) {
      frame = input->toString();
    } else {
      frame = "Frame[timestamp=" + std::to_string(timestamp()) + "]";
    }
    return "PredictionTask[deviceId=" + std::to_string(deviceId) + ", input=" + frame +
           ", resultFuture=" + (resultFuture.isDone() ? "done" : "pending") + "]";
  }
};

// Least first is oldest first.
struct ByFrameTime {
  template <typename Task>
  bool operator()(const Task& a, const Task& b) const {
    return a.timestamp() < b.timestamp();
  }
};

}  // namespace tavo::prediction
