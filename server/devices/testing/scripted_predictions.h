/*
 * Stores each scheduled frame with an open promise until the test settles it by position.
 * schedulePrediction appends the entry and returns the promise's future; answerWith and fail
 * remove the entry and then fulfil or break that promise. The lists are public, so a test that
 * reads them while frames may still arrive has to lock the mutex itself.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/detectors/detector_predictions.h"

namespace tavo::devices::testing {

// A prediction service that answers the frames it was handed when the test says so, in any order.
template <typename Payload, typename Result>
class ScriptedPredictions : public components::DetectorPredictions<Payload, Result> {
 public:
  using Response = typename components::DetectorPredictions<Payload, Result>::Response;

  runtime::Future<Response> schedulePrediction(prediction::FramePtr<Payload> frame, std::int64_t deviceId) override {
    std::lock_guard lock(mutex);
    pending.push_back({frame, {}});
    deviceIds.push_back(deviceId);
    return pending.back().promise.future();
  }
  std::optional<std::string> getAssetLoadErrorMessage() const override {
    std::lock_guard lock(mutex);
    return assetError;
  }

  std::size_t pendingCount() const {
    std::lock_guard lock(mutex);
    return pending.size();
  }
  // Answers the frame scheduled `index`-th among those still pending, with a result or none.
  void answerWith(std::size_t index, std::optional<Result> result) {
    // take() has released the mutex by the time the promise is settled, so code that runs in
    // response can schedule another frame without deadlocking.
    auto entry = take(index);
    entry.promise.setValue(Response{entry.frame, std::move(result)});
  }
  void fail(std::size_t index) { take(index).promise.setError(std::make_exception_ptr(std::runtime_error("model"))); }

  struct Entry {
    prediction::FramePtr<Payload> frame;
    runtime::Promise<Response> promise;
  };
  mutable std::mutex mutex;
  std::deque<Entry> pending;
  // Grows with each scheduled frame and keeps its entries when frames are answered, unlike
  // `pending`.
  std::vector<std::int64_t> deviceIds;
  std::optional<std::string> assetError;

 private:
  Entry take(std::size_t index) {
    std::lock_guard lock(mutex);
    // An index past the end throws std::out_of_range and leaves the queue as it was.
    Entry entry = pending.at(index);
    // Later entries move down: with A, B and C pending, taking index 1 leaves C at index 1.
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
    return entry;
  }
};

}  // namespace tavo::devices::testing
