/*
 * Connects the HTTP routes for the inference runtime's settings to the inference and CUDA
 * services. Each route is a thin lambda that calls a public method of the resource and turns its
 * result into JSON or an empty answer, so the methods can also be called without HTTP. Bad input
 * becomes a BadRequestError, either while the body is parsed or in the check of the thread counts,
 * before the service is asked to change anything.
 */
#include "rest/config/onnx/onnx_config_resource.h"

#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

using detection::onnx::OnnxConfiguration;
using detection::onnx::OnnxProvider;

// Serves both the text form and the JSON form; toJson tests for an absent provider first, so
// "null" as a text does not reach the JSON.
std::string providerText(const std::optional<OnnxProvider>& provider) {
  return provider ? std::string(detection::onnx::toString(*provider)) : std::string("null");
}

}  // namespace

// Fields are combined in declaration order, and an absent provider counts as 0. Changing the order
// changes the hash.
std::int32_t OnnxStateDto::hashCode() const {
  std::int32_t hash = core::hashBool(cudaProviderAvailable);
  hash = core::hashCombine(hash, core::hashBool(cudaAllowed));
  return core::hashCombine(hash, usedProvider ? core::hashText(detection::onnx::toString(*usedProvider)) : 0);
}

std::string OnnxStateDto::toString() const {
  return core::RecordText("OnnxStateDto")
      .add("cudaProviderAvailable", cudaProviderAvailable)
      .add("cudaAllowed", cudaAllowed)
      .add("usedProvider", providerText(usedProvider))
      .str();
}

std::int32_t NvidiaSmiResponseDto::hashCode() const {
  return output ? core::hashText(*output) : 0;
}

// An absent report prints as null, the same as a report whose text is "null".
std::string NvidiaSmiResponseDto::toString() const {
  return core::RecordText("NvidiaSmiResponseDto").add("output", output.value_or("null")).str();
}

nlohmann::ordered_json toJson(const OnnxStateDto& state) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["cudaProviderAvailable"] = state.cudaProviderAvailable;
  json["cudaAllowed"] = state.cudaAllowed;
  // A default-constructed JSON value is null, so the key stays in the object when no provider is
  // in use.
  json["usedProvider"] =
      state.usedProvider ? nlohmann::ordered_json(providerText(state.usedProvider)) : nlohmann::ordered_json();
  return json;
}

nlohmann::ordered_json toJson(const NvidiaSmiResponseDto& response) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["output"] = response.output ? nlohmann::ordered_json(*response.output) : nlohmann::ordered_json();
  return json;
}

void OnnxConfigResource::registerRoutes(RestApi& api) {
  api.get("/config/onnx", [this](const http::Request&) {
    auto configuration = getOnnxConfiguration();
    // No configuration is answered as a JSON null with a normal status, not as an error.
    if (!configuration) return jsonResult(nullptr);
    nlohmann::ordered_json json = *configuration;
    return textResult(json.dump(), "application/json");
  });
  api.put("/config/onnx", [this](const http::Request& request) {
    OnnxConfiguration configuration;
    // The body is written out and parsed again to get the ordered JSON type the converter takes.
    // Its std::invalid_argument, for instance for an unknown provider, is turned into a bad
    // request here.
    try {
      configuration =
          detection::onnx::onnxConfigurationFromJson(nlohmann::ordered_json::parse(jsonBody(request).dump()));
    } catch (const std::invalid_argument& error) {
      throw BadRequestError(std::string("Invalid request body: ") + error.what());
    }
    setOnnxConfiguration(configuration);
    return noContent();
  });
  api.get("/config/onnx/providers", [this](const http::Request&) { return jsonResult(getOnnxProviders()); });
  api.get("/config/onnx/state",
          [this](const http::Request&) { return textResult(toJson(getOnnxState()).dump(), "application/json"); });
  api.post("/config/onnx/reset-cuda", [this](const http::Request&) {
    resetCuda();
    return noContent();
  });
  api.get("/config/onnx/nvidia-smi",
          [this](const http::Request&) { return textResult(toJson(getNvidiaSmi()).dump(), "application/json"); });
}

std::optional<OnnxConfiguration> OnnxConfigResource::getOnnxConfiguration() const {
  return onnx_.getConfiguration();
}

void OnnxConfigResource::setOnnxConfiguration(const OnnxConfiguration& configuration) {
  // Logged before the check, so a refused configuration appears in the log too.
  logger_.info("Setting ONNX configuration: %s", configuration.toString());
  // The runtime would take a negative count as "choose yourself" on some builds and fail on others.
  if (configuration.globalInterOpNumThreads < 0 || configuration.globalIntraOpNumThreads < 0) {
    throw BadRequestError("Thread counts must not be negative");
  }
  onnx_.updateConfig(configuration);
}

std::vector<std::string> OnnxConfigResource::getOnnxProviders() const {
  std::vector<std::string> names;
  // The names come in the order the runtime lists its providers. One without an entry in
  // kOrtProviders is left out.
  for (auto provider : onnx_.getAvailableProviders()) {
    for (const auto& entry : detection::onnx::kOrtProviders) {
      if (entry.provider == provider) names.emplace_back(entry.name);
    }
  }
  return names;
}

OnnxStateDto OnnxConfigResource::getOnnxState() {
  return {onnx_.isCudaProviderAvailable(), onnx_.getPreferences().isCudaSafe(), onnx_.getUsedProvider()};
}

void OnnxConfigResource::resetCuda() {
  logger_.info("Resetting CUDA support to true");
  // getOnnxState reads this same preference back as cudaAllowed.
  onnx_.getPreferences().setCudaSafe(true);
}

NvidiaSmiResponseDto OnnxConfigResource::getNvidiaSmi() {
  return {cuda_.getNvidiaSmiOutput()};
}

}  // namespace tavo::rest
