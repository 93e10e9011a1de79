#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "input/input_descriptor.h"
#include "ndi/ndi_runtime.h"

namespace tavo::input {

// Names an NDI source by its full NDI name, with what the source said of itself during discovery (its web
// control page, its last metadata). JSON: {"name", "webControl", "metadata"}. The runtime the input receives
// through is not part of the value.
class NDIInputDescriptor final : public VideoInputDescriptor {
 public:
  NDIInputDescriptor(std::optional<std::string> name, std::optional<std::string> webControl,
                     std::optional<std::string> metadata, std::shared_ptr<ndi::NdiRuntime> runtime = nullptr);

  const std::optional<std::string>& getName() const { return name_; }
  const std::optional<std::string>& webControl() const { return webControl_; }
  const std::optional<std::string>& metadata() const { return metadata_; }

  // InputDescriptor; connect() fails with NdiUnavailableError without a runtime.
  std::shared_ptr<Input> connect() const override;
  // An NDIInput (exactly) of the same source name; web control and metadata do not count.
  bool matches(const Input& input) const override;
  std::string name() const override { return name_.value_or(""); }
  // "NDIInputDescriptor[name=CAM (PTZ), webControl=null, metadata=null]".
  std::string toString() const override;

  std::int32_t hashCode() const;
  friend bool operator==(const NDIInputDescriptor& a, const NDIInputDescriptor& b) {
    return a.name_ == b.name_ && a.webControl_ == b.webControl_ && a.metadata_ == b.metadata_;
  }

 private:
  std::optional<std::string> name_;
  std::optional<std::string> webControl_;
  std::optional<std::string> metadata_;
  std::shared_ptr<ndi::NdiRuntime> runtime_;
};

void to_json(nlohmann::ordered_json& json, const NDIInputDescriptor& descriptor);
// Text or null members; a missing one is null. `runtime` is handed to the descriptor.
NDIInputDescriptor ndiInputDescriptorFromJson(const nlohmann::ordered_json& json,
                                              std::shared_ptr<ndi::NdiRuntime> runtime = nullptr);

}  // namespace tavo::input
