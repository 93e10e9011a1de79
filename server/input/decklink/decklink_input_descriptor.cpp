/*
 * Describes a capture card as a value that can be stored as JSON, compared, and turned into an
 * input. Equality and hash cover the id, index and both names, while matching an open input looks
 * at the id alone. The bridge binding stays out of text, hash and JSON, so the reader takes it as
 * a separate argument.
 */
#include "input/decklink/decklink_input_descriptor.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <typeinfo>

#include "core/value_hash.h"
#include "input/decklink/decklink_input.h"

namespace tavo::input {

DeckLinkInputDescriptor::DeckLinkInputDescriptor(std::int64_t persistentId, std::int32_t index, std::string modelName,
                                                 std::string displayName,
                                                 std::shared_ptr<decklink::DeckLinkNative> native)
    : persistentId_(persistentId),
      index_(index),
      modelName_(std::move(modelName)),
      displayName_(std::move(displayName)),
      native_(std::move(native)) {}

std::shared_ptr<Input> DeckLinkInputDescriptor::connect() const {
  return std::make_shared<DeckLinkInput>(persistentId_, index_, modelName_, displayName_, native_);
}

bool DeckLinkInputDescriptor::matches(const Input& input) const {
  // The exact type test is what makes the static_cast below valid.
  if (typeid(input) != typeid(DeckLinkInput)) return false;
  return static_cast<const DeckLinkInput&>(input).getPersistentId() == persistentId_;
}

std::string DeckLinkInputDescriptor::toString() const {
  return "DeckLinkInputDescriptor[persistentId=" + std::to_string(persistentId_) + ", index=" + std::to_string(index_) +
         ", modelName=" + modelName_ + ", displayName=" + displayName_ + "]";
}

std::int32_t DeckLinkInputDescriptor::hashCode() const {
  // Folds the 64-bit id by XOR of its upper and lower halves: 4242 stays 4242, and -1 becomes 0
  // because the shift keeps the sign.
  auto hash = core::hashCombine(static_cast<std::int32_t>(persistentId_ ^ (persistentId_ >> 32)), index_);
  return core::hashCombine(core::hashCombine(hash, core::hashText(modelName_)), core::hashText(displayName_));
}

void to_json(nlohmann::ordered_json& json, const DeckLinkInputDescriptor& descriptor) {
  json = nlohmann::ordered_json::object();
  json["persistentId"] = descriptor.persistentId();
  json["index"] = descriptor.index();
  json["modelName"] = descriptor.modelName();
  json["displayName"] = descriptor.displayName();
}

DeckLinkInputDescriptor deckLinkInputDescriptorFromJson(const nlohmann::ordered_json& json,
                                                        std::shared_ptr<decklink::DeckLinkNative> native) {
  if (!json.is_object()) throw std::invalid_argument("A DeckLink input descriptor must be a JSON object");
  // A missing member and an explicit null both give 0. A number written with a fraction, such as
  // 3.0, is refused because it is parsed as floating point.
  auto integer = [&](const char* key) -> std::int64_t {
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) return 0;
    if (!found->is_number_integer()) {
      throw std::invalid_argument(std::string("The DeckLink input's \"") + key + "\" must be a whole number");
    }
    return found->get<std::int64_t>();
  };
  auto text = [&](const char* key) -> std::string {
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) return "";
    if (!found->is_string()) throw std::invalid_argument(std::string("The DeckLink input's \"") + key + "\" must be a text");
    return found->get<std::string>();
  };
  // Kept in 64 bits until the range is checked, so 2147483648 is refused instead of wrapping to a
  // negative index when narrowed.
  auto index = integer("index");
  if (index < INT32_MIN || index > INT32_MAX) throw std::invalid_argument("The DeckLink input's \"index\" is out of range");
  return DeckLinkInputDescriptor(integer("persistentId"), static_cast<std::int32_t>(index), text("modelName"),
                                 text("displayName"), std::move(native));
}

}  // namespace tavo::input
