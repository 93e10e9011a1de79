#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::detection::onnx {

// The execution provider that a configuration asks for. Serialised by constant name.
enum class OnnxProvider { AUTO, CPU, CUDA, TENSOR_RT, CORE_ML };

std::string_view toString(OnnxProvider provider);
// The provider of that exact constant name, or nullopt.
std::optional<OnnxProvider> onnxProviderFromName(std::string_view name);

// How the inference runtime is set up: the global thread pools and the wanted provider. Lives in memory only;
// the inference-configuration endpoints read and replace it. Immutable value.
struct OnnxConfiguration {
  std::int32_t globalInterOpNumThreads = 0;  // 0 lets the runtime choose
  std::int32_t globalIntraOpNumThreads = 0;
  bool allowSpinning = true;
  OnnxProvider provider = OnnxProvider::AUTO;

  // "OnnxConfiguration[globalInterOpNumThreads=0, globalIntraOpNumThreads=0, allowSpinning=true, provider=AUTO]".
  std::string toString() const;
  std::int32_t hashCode() const;
  bool operator==(const OnnxConfiguration&) const = default;
};

void to_json(nlohmann::ordered_json& json, const OnnxConfiguration& configuration);
// Every key is required: a body without "provider" (or with a value of the wrong kind) is refused with
// std::invalid_argument before anything is applied.
OnnxConfiguration onnxConfigurationFromJson(const nlohmann::ordered_json& json);

// The providers the loaded runtime can report, in table order, each with the runtime's own identifier.
enum class OrtProvider {
  CPU,
  CUDA,
  DNNL,
  OPEN_VINO,
  VITIS_AI,
  TENSOR_RT,
  NNAPI,
  RK_NPU,
  DIRECT_ML,
  MI_GRAPH_X,
  ACL,
  ARM_NN,
  ROCM,
  CORE_ML,
  XNNPACK,
  AZURE
};

struct OrtProviderEntry {
  OrtProvider provider;
  std::string_view name;
  std::string_view runtimeIdentifier;
};

inline constexpr std::array<OrtProviderEntry, 16> kOrtProviders = {{
    {OrtProvider::CPU, "CPU", "CPUExecutionProvider"},
    {OrtProvider::CUDA, "CUDA", "CUDAExecutionProvider"},
    {OrtProvider::DNNL, "DNNL", "DnnlExecutionProvider"},
    {OrtProvider::OPEN_VINO, "OPEN_VINO", "OpenVINOExecutionProvider"},
    {OrtProvider::VITIS_AI, "VITIS_AI", "VitisAIExecutionProvider"},
    {OrtProvider::TENSOR_RT, "TENSOR_RT", "TensorrtExecutionProvider"},
    {OrtProvider::NNAPI, "NNAPI", "NnapiExecutionProvider"},
    {OrtProvider::RK_NPU, "RK_NPU", "RknpuExecutionProvider"},
    {OrtProvider::DIRECT_ML, "DIRECT_ML", "DmlExecutionProvider"},
    {OrtProvider::MI_GRAPH_X, "MI_GRAPH_X", "MIGraphXExecutionProvider"},
    {OrtProvider::ACL, "ACL", "ACLExecutionProvider"},
    {OrtProvider::ARM_NN, "ARM_NN", "ArmNNExecutionProvider"},
    {OrtProvider::ROCM, "ROCM", "ROCMExecutionProvider"},
    {OrtProvider::CORE_ML, "CORE_ML", "CoreMLExecutionProvider"},
    {OrtProvider::XNNPACK, "XNNPACK", "XnnpackExecutionProvider"},
    {OrtProvider::AZURE, "AZURE", "AzureExecutionProvider"},
}};

std::string_view toString(OrtProvider provider);

// The known providers among the runtime's identifiers, in table order and without repeats; identifiers that the
// table does not name are left out.
std::vector<OrtProvider> ortProvidersOf(const std::vector<std::string>& runtimeIdentifiers);

}  // namespace tavo::detection::onnx
