/*
 * Classifies and describes failures held as exception pointers, and names predictor types. To
 * decide whether a failure comes from loading a model, it walks from the outer exception through
 * its causes until one has a matching type. Each step rethrows the pointer, the standard way to
 * look at its type.
 */
#include "prediction/abstract_prediction_service.h"

#include <onnxruntime_cxx_api.h>

#include <array>

#include "detection/onnx/onnx_errors.h"

namespace tavo::prediction {
namespace {

// The cause of one failure in the chain, or null at its end.
std::exception_ptr causeOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const detection::onnx::OnnxModelException& error) {
    // An explicit cause goes before a nested one; a null nested pointer ends the chain.
    if (error.cause()) return error.cause();
    if (auto* nested = dynamic_cast<const std::nested_exception*>(&error)) return nested->nested_ptr();
  } catch (const std::nested_exception& nested) {
    return nested.nested_ptr();
  } catch (...) {
  }
  return nullptr;
}

bool isModelLoadKind(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const detection::onnx::OnnxModelException&) {
    return true;
  } catch (const Ort::Exception&) {
    return true;
  } catch (const detection::onnx::ModelNotFoundError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool isModelLoadFailure(const std::exception_ptr& failure) {
  // Bounded, so a cause chain that loops back cannot hang a worker.
  auto current = failure;
  // A null failure skips the loop and yields false.
  for (int depth = 0; current && depth < 64; ++depth) {
    if (isModelLoadKind(current)) return true;
    current = causeOf(current);
  }
  return false;
}

std::string failureText(const std::exception_ptr& failure) {
  try {
    // `failure` must not be null here, since rethrowing a null pointer is undefined.
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown failure";
  }
}

std::string_view toString(PredictorType type) {
  // Indexed by the enumerator's value, so the order must match the enum's.
  static constexpr std::array<std::string_view, 10> kNames = {
      "POSE_SINGLE",   "POSE_MULTI",           "FACE", "FACE_EMBEDDING", "REID_EMBEDDING", "BODY_PARTS",
      "CUT_DETECTION", "AUDIO_CLASSIFICATION", "OCR",  "HORSE"};
  auto index = static_cast<std::size_t>(type);
  // A negative value turns into a huge index and is refused as well.
  if (index >= kNames.size()) throw std::invalid_argument("Unknown predictor type");
  return kNames[index];
}

}  // namespace tavo::prediction
