#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "components/device_core.h"
#include "devices/base_video_input_component.h"
#include "devices/input_component_settings.h"
#include "devices/video_input_components.h"
#include "input/ndi/ndi_input_descriptor.h"
#include "ndi/ndi_runtime.h"

namespace tavo::components {

using devices::BaseVideoInputComponent;
using devices::ComponentSettings;
using devices::InputComponentSettings;
using devices::settingsRecordName;
using devices::VideoInputServices;

// {"descriptor", "crop", "highBandwidth"}: the source, the crop of its frames and whether to receive the
// source's full-bandwidth stream. Immutable.
class NDIInputComponentSettings final : public ComponentSettings, public InputComponentSettings {
 public:
  NDIInputComponentSettings(std::optional<input::NDIInputDescriptor> descriptor, std::optional<input::CropRect> crop,
                            bool highBandwidth)
      : descriptor_(std::move(descriptor)), crop_(std::move(crop)), highBandwidth_(highBandwidth) {}

  // A missing or null member is none (false for the flag); other members are ignored.
  static std::shared_ptr<const NDIInputComponentSettings> fromJson(const nlohmann::ordered_json& json,
                                                                   std::shared_ptr<ndi::NdiRuntime> runtime);

  const std::optional<input::NDIInputDescriptor>& getDescriptor() const { return descriptor_; }
  bool highBandwidth() const { return highBandwidth_; }

  // InputComponentSettings
  const input::InputDescriptor* descriptor() const override { return descriptor_ ? &*descriptor_ : nullptr; }
  std::optional<input::CropRect> crop() const override { return crop_; }

  // ComponentSettings
  std::string_view typeName() const override { return settingsRecordName(ComponentId::INPUT_NDI); }
  std::string toString() const override;
  nlohmann::ordered_json toJson() const override;
  bool equals(const ComponentSettings& other) const override;
  std::int32_t hashCode() const override;

 private:
  std::optional<input::NDIInputDescriptor> descriptor_;
  std::optional<input::CropRect> crop_;
  bool highBandwidth_;
};

// The input of a device that watches an NDI source. Needs a source chosen (a descriptor from NDI discovery)
// before it opens anything; a source that ends or fails is opened again after 2 s. The component that opened a
// shared source last decides its bandwidth.
class NDIInputComponent final : public BaseVideoInputComponent {
 public:
  using BaseVideoInputComponent::BaseVideoInputComponent;

  // Component
  ComponentId getId() const override { return ComponentId::INPUT_NDI; }
  // BaseComponent
  SettingsPtr getDefaultSettings() const override;
  // VideoInputComponent: the shared input, set to this component's bandwidth.
  std::shared_ptr<input::FrameSource> getInput() override;
  // BaseVideoInputComponent
  std::type_index getInputClass() const override;
  std::chrono::milliseconds getReconnectAfterCloseDelayMs() const override { return std::chrono::milliseconds(2000); }
  std::chrono::milliseconds getReconnectAfterErrorDelayMs() const override { return std::chrono::milliseconds(2000); }
};

// Registers the NDI input kind (threads "input-video-ndi-N") and the reader of its settings, whose
// descriptors receive through `runtime`.
void registerNDIInputComponent(ComponentFactory& factory, const VideoInputServices& services,
                               std::shared_ptr<ndi::NdiRuntime> runtime);

}  // namespace tavo::components
