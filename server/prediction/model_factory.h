#pragma once

#include <onnxruntime_cxx_api.h>

#include <memory>
#include <string>
#include <utility>

#include "detection/onnx/onnx_errors.h"
#include "prediction/predictor_manager.h"

namespace tavo::prediction {

// A detector factory over one of the inference service's model factories: a missing model file becomes
// OnnxModelException "Model file missing.", a runtime failure `failureMessage`, each with the failure as cause,
// so the framework installs the service's asset message.
template <typename Detector, typename Create>
PredictorFactory<Detector> modelFactory(Create create, std::string failureMessage) {
  return [create = std::move(create), failureMessage = std::move(failureMessage)]() -> std::shared_ptr<Detector> {
    try {
      return create();
    } catch (const detection::onnx::ModelNotFoundError&) {
      throw detection::onnx::OnnxModelException("Model file missing.", std::current_exception());
    } catch (const Ort::Exception&) {
      throw detection::onnx::OnnxModelException(failureMessage, std::current_exception());
    }
  };
}

}  // namespace tavo::prediction
