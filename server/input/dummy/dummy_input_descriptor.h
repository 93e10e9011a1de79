#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "input/input_descriptor.h"

namespace tavo::input {

// Names a dummy source; the dummy input component's default settings hold one named "dummy". JSON: {"name": ...}.
class DummyInputDescriptor final : public VideoInputDescriptor {
 public:
  explicit DummyInputDescriptor(std::optional<std::string> name) : name_(std::move(name)) {}

  const std::optional<std::string>& getName() const { return name_; }

  // InputDescriptor
  std::shared_ptr<Input> connect() const override;
  // A DummyInput (exactly) of the same name; none equals none.
  bool matches(const Input& input) const override;
  std::string name() const override { return name_.value_or(""); }
  // "DummyInputDescriptor[name=Studio]".
  std::string toString() const override;

  std::int32_t hashCode() const;
  friend bool operator==(const DummyInputDescriptor& a, const DummyInputDescriptor& b) { return a.name_ == b.name_; }

 private:
  std::optional<std::string> name_;
};

void to_json(nlohmann::ordered_json& json, const DummyInputDescriptor& descriptor);
// An object; a missing or null "name" is none.
DummyInputDescriptor dummyInputDescriptorFromJson(const nlohmann::ordered_json& json);

}  // namespace tavo::input
