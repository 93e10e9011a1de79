/*
 * Converts the ONNX settings to and from JSON, gives their text and hash, and maps runtime
 * identifiers to providers. Reading is strict: a missing, null or wrongly typed setting ends in
 * std::invalid_argument, while additional keys are ignored. Writer and reader must agree on the
 * key names and on the provider names, which both take from one table.
 */
#include "detection/onnx/onnx_configuration.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::detection::onnx {
namespace {

// The position is the enum's numeric value in both directions, so the names must stand in the
// order of OnnxProvider.
constexpr std::array<std::string_view, 5> kProviderNames = {"AUTO", "CPU", "CUDA", "TENSOR_RT", "CORE_ML"};

// Returns a reference into the given object, which must outlive it. An explicit null counts as
// missing.
const nlohmann::ordered_json& requiredKey(const nlohmann::ordered_json& json, const char* key) {
  auto value = json.find(key);
  if (value == json.end() || value->is_null()) {
    throw std::invalid_argument(std::string("The ONNX configuration needs \"") + key + "\"");
  }
  return *value;
}

std::int32_t threadCount(const nlohmann::ordered_json& json, const char* key) {
  const auto& value = requiredKey(json, key);
  // Numbers with a fraction part in their notation, such as 2.0, and quoted numbers are refused;
  // negative whole numbers pass.
  if (!value.is_number_integer()) {
    throw std::invalid_argument(std::string("The ONNX configuration's \"") + key + "\" must be a whole number");
  }
  // Read as 64 bits first, so 3000000000 is seen whole and refused instead of being cut to 32
  // bits.
  auto number = value.get<std::int64_t>();
  if (number < INT32_MIN || number > INT32_MAX) {
    throw std::invalid_argument(std::string("The ONNX configuration's \"") + key + "\" is out of range");
  }
  return static_cast<std::int32_t>(number);
}

}  // namespace

std::string_view toString(OnnxProvider provider) {
  auto index = static_cast<std::size_t>(provider);
  // A negative value becomes a huge index through the cast, so this one test covers both ends.
  if (index >= kProviderNames.size()) throw std::invalid_argument("Unknown ONNX provider");
  return kProviderNames[index];
}

std::optional<OnnxProvider> onnxProviderFromName(std::string_view name) {
  for (std::size_t i = 0; i < kProviderNames.size(); ++i) {
    // The match is exact: "cpu" finds nothing.
    if (kProviderNames[i] == name) return static_cast<OnnxProvider>(i);
  }
  return std::nullopt;
}

std::string OnnxConfiguration::toString() const {
  // The free function needs its namespace here, because the member toString hides it.
  return "OnnxConfiguration[globalInterOpNumThreads=" + core::textOf(globalInterOpNumThreads) +
         ", globalIntraOpNumThreads=" + core::textOf(globalIntraOpNumThreads) +
         ", allowSpinning=" + core::textOf(allowSpinning) + ", provider=" + std::string(onnx::toString(provider)) +
         "]";
}

// Fields are folded in one after another, so changing their order, the two constants or the enum's
// numbering changes the hash.
std::int32_t OnnxConfiguration::hashCode() const {
  auto hash = core::hashCombine(globalInterOpNumThreads, globalIntraOpNumThreads);
  hash = core::hashCombine(hash, allowSpinning ? 1231 : 1237);
  return core::hashCombine(hash, static_cast<std::int32_t>(provider));
}

void to_json(nlohmann::ordered_json& json, const OnnxConfiguration& configuration) {
  // Discards whatever the target held. The ordered object keeps the keys in the order in which
  // they are set below.
  json = nlohmann::ordered_json::object();
  json["globalInterOpNumThreads"] = configuration.globalInterOpNumThreads;
  json["globalIntraOpNumThreads"] = configuration.globalIntraOpNumThreads;
  json["allowSpinning"] = configuration.allowSpinning;
  json["provider"] = std::string(toString(configuration.provider));
}

OnnxConfiguration onnxConfigurationFromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw std::invalid_argument("The ONNX configuration must be a JSON object");
  OnnxConfiguration configuration;
  configuration.globalInterOpNumThreads = threadCount(json, "globalInterOpNumThreads");
  configuration.globalIntraOpNumThreads = threadCount(json, "globalIntraOpNumThreads");
  const auto& spinning = requiredKey(json, "allowSpinning");
  // No conversion takes place: 1 or "true" in quotes is refused.
  if (!spinning.is_boolean()) throw std::invalid_argument("The ONNX configuration's \"allowSpinning\" must be true or false");
  configuration.allowSpinning = spinning.get<bool>();
  const auto& provider = requiredKey(json, "provider");
  // Only a string is looked up. Another type gives no provider and ends in the same error as an
  // unknown name, with the value shown as JSON.
  auto parsed = provider.is_string() ? onnxProviderFromName(provider.get<std::string>()) : std::nullopt;
  if (!parsed) throw std::invalid_argument("Unknown ONNX provider: " + provider.dump());
  configuration.provider = *parsed;
  return configuration;
}

std::string_view toString(OrtProvider provider) {
  for (const auto& entry : kOrtProviders) {
    if (entry.provider == provider) return entry.name;
  }
  // Reached only for a value that has no entry in kOrtProviders.
  throw std::invalid_argument("Unknown runtime provider");
}

std::vector<OrtProvider> ortProvidersOf(const std::vector<std::string>& runtimeIdentifiers) {
  std::vector<OrtProvider> providers;
  // The table drives the loop, so the result has its order and not the runtime's. Identifiers
  // without an entry are ignored, and a repeated one adds nothing more.
  for (const auto& entry : kOrtProviders) {
    if (std::find(runtimeIdentifiers.begin(), runtimeIdentifiers.end(), entry.runtimeIdentifier) !=
        runtimeIdentifiers.end()) {
      providers.push_back(entry.provider);
    }
  }
  return providers;
}

}  // namespace tavo::detection::onnx
