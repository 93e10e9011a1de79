/*
 * Turns a dummy source's stored name into an open input, recognises such an input again and
 * converts the name to and from JSON. The name is the whole identity, and having none is a value
 * of its own, unequal to an empty name.
 */
#include "input/dummy/dummy_input_descriptor.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <typeinfo>

#include "core/value_hash.h"
#include "input/dummy/dummy_input.h"

namespace tavo::input {

std::shared_ptr<Input> DummyInputDescriptor::connect() const {
  return std::make_shared<DummyInput>(name_);
}

bool DummyInputDescriptor::matches(const Input& input) const {
  // Compares the exact class, so another kind of input with the same name does not match; the cast
  // below relies on it.
  if (typeid(input) != typeid(DummyInput)) return false;
  return static_cast<const DummyInput&>(input).getName() == name_;
}

std::string DummyInputDescriptor::toString() const {
  return "DummyInputDescriptor[name=" + name_.value_or("null") + "]";
}

std::int32_t DummyInputDescriptor::hashCode() const {
  return name_ ? core::hashText(*name_) : 0;
}

void to_json(nlohmann::ordered_json& json, const DummyInputDescriptor& descriptor) {
  json = nlohmann::ordered_json::object();
  // No name is written as null, which the reader below takes back as no name.
  json["name"] = descriptor.getName() ? nlohmann::ordered_json(*descriptor.getName()) : nlohmann::ordered_json();
}

DummyInputDescriptor dummyInputDescriptorFromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw std::invalid_argument("A dummy input descriptor must be a JSON object");
  auto name = json.find("name");
  if (name == json.end() || name->is_null()) return DummyInputDescriptor(std::nullopt);
  if (!name->is_string()) throw std::invalid_argument("The dummy input's \"name\" must be a text");
  return DummyInputDescriptor(name->get<std::string>());
}

}  // namespace tavo::input
