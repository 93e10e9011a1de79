#pragma once

#include <onnxruntime_cxx_api.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/logging.h"
#include "detection/onnx/onnx_errors.h"
#include "detection/onnx/onnx_preferences.h"
#include "detection/onnx/ort_runtime.h"
#include "runtime/fair_lock.h"

namespace tavo::detection::onnx {

// One inference session over one model file: the base of every neural-network model. It checks at creation
// that the model has exactly one input and only tensor outputs, keeps their declared shapes, runs one input
// tensor, and brackets creation and the first run with the crash guard. Models hold `lock_` around each
// prediction; `close` waits for it. Made only by OnnxService's factories; owned by the prediction services.
class OnnxInterpreter {
 public:
  // Throws Ort::Exception when the runtime cannot create the session, OnnxModelException when the model's
  // inputs or outputs do not fit.
  OnnxInterpreter(const std::filesystem::path& modelPath, std::shared_ptr<OnnxEnvironment> environment,
                  const Ort::SessionOptions& sessionOptions, std::shared_ptr<ONNXPreferences> onnxPreferences);
  virtual ~OnnxInterpreter();

  OnnxInterpreter(const OnnxInterpreter&) = delete;
  OnnxInterpreter& operator=(const OnnxInterpreter&) = delete;

  // Runs the session with `input` bound to its only input and answers every output in the model's order.
  // Takes no lock: the caller holds `lock_`. Throws Ort::Exception when the inference fails and
  // std::logic_error once the session is closed.
  std::vector<Ort::Value> run(const Ort::Value& input);

  // Declared dimensions of output `outputIndex`, -1 where the model leaves one open; std::out_of_range for an
  // index outside [0, getOutputCount()).
  const std::vector<std::int64_t>& getOutputDimensions(int outputIndex) const;
  int getOutputCount() const { return static_cast<int>(outputShapes_.size()); }
  // Declared dimensions of the only input.
  const std::vector<std::int64_t>& getInputShape() const { return inputShape_; }

  // Closes the session once, after the prediction in progress; later calls do nothing. Not cancellable: a stop
  // requested on the calling thread waits until the session is closed and stays requested.
  void close();
  bool isClosed() const { return closed_.load(); }

 protected:
  const std::shared_ptr<OnnxEnvironment> environment_;
  std::vector<std::int64_t> inputShape_;
  runtime::FairLock lock_;
  std::atomic<bool> closed_{false};

 private:
  bool closeSession();  // false when another closer was first

  std::shared_ptr<ONNXPreferences> onnxPreferences_;
  std::unique_ptr<Ort::Session> session_;  // released by close(); touched only under lock_
  std::vector<std::vector<std::int64_t>> outputShapes_;
  std::string inputName_;
  std::vector<std::string> outputNames_;
  std::vector<const char*> outputNamePointers_;
  std::atomic<bool> firstRun_{true};
  core::Logger logger_{"tavo.detection"};
};

// The values and the returned shape of one float output of a run.
struct FloatOutput {
  std::vector<float> values;
  std::vector<std::int64_t> shape;
};

// Copies a float tensor out of a run's result; OnnxModelException for any other value or element type.
FloatOutput readFloatOutput(const Ort::Value& output);

}  // namespace tavo::detection::onnx
