#pragma once

#include <opencv2/core/mat.hpp>
#include <optional>

namespace tavo::detection {

// A detector: turns one input into one result and keeps the latest result. The prediction services run it on
// their workers and close it when the worker that owns it ends; it holds a model or other native resources.
template <typename Input, typename Result>
class Predictor {
 public:
  virtual ~Predictor() = default;

  // The result of the latest completed predict; none before the first one. A failed prediction keeps the old one.
  virtual std::optional<Result> getLastResult() const = 0;
  // Releases the model; the detector is not used afterwards.
  virtual void close() = 0;
  // Runs the detector on one input, keeps the result as the last result and returns it.
  virtual Result predict(const Input& input) = 0;
};

// A detector of 8-bit BGR frames.
template <typename Result>
using ImagePredictor = Predictor<cv::Mat, Result>;

}  // namespace tavo::detection
