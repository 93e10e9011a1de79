#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "prediction/prediction_task.h"
#include "runtime/future.h"

namespace tavo::components {

// A prediction service as a detector component sees it: one response per scheduled frame and the lasting
// message of a model that failed to load. Tests hand in scripted ones.
template <typename Payload, typename Result>
class DetectorPredictions {
 public:
  using Response = prediction::PredictionResponse<Payload, Result>;
  virtual ~DetectorPredictions() = default;

  virtual runtime::Future<Response> schedulePrediction(prediction::FramePtr<Payload> frame, std::int64_t deviceId) = 0;
  virtual std::optional<std::string> getAssetLoadErrorMessage() const = 0;
};

// Any service of the prediction framework behind that contract.
template <typename Service, typename Payload, typename Result>
class ServicePredictions final : public DetectorPredictions<Payload, Result> {
 public:
  using Response = typename DetectorPredictions<Payload, Result>::Response;
  explicit ServicePredictions(Service& service) : service_(service) {}

  runtime::Future<Response> schedulePrediction(prediction::FramePtr<Payload> frame, std::int64_t deviceId) override {
    return service_.schedulePrediction(std::move(frame), deviceId);
  }
  std::optional<std::string> getAssetLoadErrorMessage() const override { return service_.getAssetLoadErrorMessage(); }

 private:
  Service& service_;
};

}  // namespace tavo::components
