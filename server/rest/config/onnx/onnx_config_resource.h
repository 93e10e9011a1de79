#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analytics/cuda_information_service.h"
#include "core/logging.h"
#include "detection/onnx/onnx_service.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// What the inference runtime is doing: whether CUDA was offered, whether it is allowed, the provider in use.
struct OnnxStateDto {
  bool cudaProviderAvailable = false;
  bool cudaAllowed = true;
  std::optional<detection::onnx::OnnxProvider> usedProvider;

  bool operator==(const OnnxStateDto&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;
};

// The nvidia-smi report, none while the tool has never run successfully.
struct NvidiaSmiResponseDto {
  std::optional<std::string> output;

  bool operator==(const NvidiaSmiResponseDto&) const = default;
  std::int32_t hashCode() const;
  std::string toString() const;
};

nlohmann::ordered_json toJson(const OnnxStateDto& state);
nlohmann::ordered_json toJson(const NvidiaSmiResponseDto& response);

// /api/config/onnx: the browser reads and replaces the inference runtime's settings, lists the providers this
// machine's runtime offers, reads its state, allows CUDA again after the server banned it, and reads the GPU
// report. It keeps no state; the inference service applies changes one after the other.
class OnnxConfigResource {
 public:
  OnnxConfigResource(detection::onnx::OnnxService& onnx, analytics::CudaInformationService& cuda)
      : onnx_(onnx), cuda_(cuda) {}

  void registerRoutes(RestApi& api);

  std::optional<detection::onnx::OnnxConfiguration> getOnnxConfiguration() const;
  // Negative thread counts are refused; other values go to the inference service as received.
  void setOnnxConfiguration(const detection::onnx::OnnxConfiguration& configuration);
  std::vector<std::string> getOnnxProviders() const;
  OnnxStateDto getOnnxState();
  // Stores cuda_supported=true; the runtime and its provider stay as they are until the provider is chosen anew.
  void resetCuda();
  NvidiaSmiResponseDto getNvidiaSmi();

 private:
  detection::onnx::OnnxService& onnx_;
  analytics::CudaInformationService& cuda_;
  core::Logger logger_{"tavo.rest"};
};

}  // namespace tavo::rest
