/*
 * Converts an NDI source description to and from JSON and opens the input it names. The three
 * texts are the descriptor's value, used for equality, hash and JSON; the runtime is carried along
 * for connect() alone. An absent text stays distinct from an empty one, in memory and in JSON.
 */
#include "input/ndi/ndi_input_descriptor.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <typeinfo>

#include "core/value_hash.h"
#include "input/ndi/ndi_input.h"

namespace tavo::input {
namespace {

// A missing member and an explicit null both give no value; another type throws, so {"name": 7} is
// refused.
std::optional<std::string> optionalText(const nlohmann::ordered_json& json, const char* key) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw std::invalid_argument(std::string("The NDI input's \"") + key + "\" must be a text");
  return found->get<std::string>();
}

// A default-constructed JSON value is null, so an absent text is written as a null member and the
// object keeps all three keys.
nlohmann::ordered_json textOrNull(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

}  // namespace

NDIInputDescriptor::NDIInputDescriptor(std::optional<std::string> name, std::optional<std::string> webControl,
                                       std::optional<std::string> metadata, std::shared_ptr<ndi::NdiRuntime> runtime)
    : name_(std::move(name)),
      webControl_(std::move(webControl)),
      metadata_(std::move(metadata)),
      runtime_(std::move(runtime)) {}

std::shared_ptr<Input> NDIInputDescriptor::connect() const {
  if (!runtime_) throw ndi::NdiUnavailableError();
  return std::make_shared<NDIInput>(name_, runtime_);
}

bool NDIInputDescriptor::matches(const Input& input) const {
  // The exact type check is what makes the static_cast below valid.
  if (typeid(input) != typeid(NDIInput)) return false;
  return static_cast<const NDIInput&>(input).getSourceName() == *name_;
}

std::string NDIInputDescriptor::toString() const {
  return "NDIInputDescriptor[name=" + name_.value_or("null") + ", webControl=" + webControl_.value_or("null") +
         ", metadata=" + metadata_.value_or("null") + "]";
}

std::int32_t NDIInputDescriptor::hashCode() const {
  // An absent text counts as 0. Like equality, the hash leaves the runtime out, so equal
  // descriptors have equal hashes.
  auto hash = [](const std::optional<std::string>& text) { return text ? core::hashText(*text) : 0; };
  return core::hashCombine(core::hashCombine(hash(name_), hash(webControl_)), hash(metadata_));
}

void to_json(nlohmann::ordered_json& json, const NDIInputDescriptor& descriptor) {
  json = nlohmann::ordered_json::object();
  json["name"] = textOrNull(descriptor.getName());
  json["webControl"] = textOrNull(descriptor.webControl());
  json["metadata"] = textOrNull(descriptor.metadata());
}

NDIInputDescriptor ndiInputDescriptorFromJson(const nlohmann::ordered_json& json,
                                              std::shared_ptr<ndi::NdiRuntime> runtime) {
  if (!json.is_object()) throw std::invalid_argument("An NDI input descriptor must be a JSON object");
  return NDIInputDescriptor(optionalText(json, "name"), optionalText(json, "webControl"),
                            optionalText(json, "metadata"), std::move(runtime));
}

}  // namespace tavo::input
