#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "devices/component_settings.h"
#include "input/crop_rect.h"
#include "input/input_descriptor.h"

namespace tavo::devices {

// What every input component's settings hold: the source and the crop of its frames. Input components open
// their source through it.
class InputComponentSettings {
 public:
  virtual ~InputComponentSettings() = default;
  // The source, or none while no source is selected. Lives as long as the record.
  virtual const input::InputDescriptor* descriptor() const = 0;
  // Cut out of every frame; none keeps the whole picture.
  virtual std::optional<input::CropRect> crop() const = 0;
};

// The settings record of a video input kind whose descriptor is of type `Descriptor`: {"descriptor", "crop"},
// either may be null. Immutable; a new record replaces the old one as a whole.
template <typename Descriptor, ComponentId Kind>
class VideoInputSettings final : public ComponentSettings, public InputComponentSettings {
 public:
  using DescriptorReader = std::function<Descriptor(const nlohmann::ordered_json&)>;

  VideoInputSettings(std::optional<Descriptor> descriptor, std::optional<input::CropRect> crop)
      : descriptor_(std::move(descriptor)), crop_(std::move(crop)) {}

  // A missing or null member is none, other members are ignored.
  static std::shared_ptr<const VideoInputSettings> fromJson(const nlohmann::ordered_json& json,
                                                            const DescriptorReader& readDescriptor) {
    if (!json.is_object()) {
      throw std::invalid_argument(std::string(settingsRecordName(Kind)) + " must be a JSON object");
    }
    std::optional<Descriptor> descriptor;
    std::optional<input::CropRect> crop;
    if (auto found = json.find("descriptor"); found != json.end() && !found->is_null()) {
      descriptor.emplace(readDescriptor(*found));
    }
    if (auto found = json.find("crop"); found != json.end() && !found->is_null()) {
      crop.emplace(input::cropRectFromJson(*found));
    }
    return std::make_shared<const VideoInputSettings>(std::move(descriptor), std::move(crop));
  }

  const std::optional<Descriptor>& getDescriptor() const { return descriptor_; }

  // InputComponentSettings
  const input::InputDescriptor* descriptor() const override { return descriptor_ ? &*descriptor_ : nullptr; }
  std::optional<input::CropRect> crop() const override { return crop_; }

  // ComponentSettings
  std::string_view typeName() const override { return settingsRecordName(Kind); }
  std::string toString() const override {
    return core::RecordText(typeName())
        .add("descriptor", descriptor_ ? descriptor_->toString() : std::string("null"))
        .add("crop", crop_)
        .str();
  }
  nlohmann::ordered_json toJson() const override {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["descriptor"] = descriptor_ ? nlohmann::ordered_json(*descriptor_) : nlohmann::ordered_json();
    json["crop"] = crop_ ? nlohmann::ordered_json(*crop_) : nlohmann::ordered_json();
    return json;
  }
  bool equals(const ComponentSettings& other) const override {
    const auto* same = dynamic_cast<const VideoInputSettings*>(&other);
    return same != nullptr && same->descriptor_ == descriptor_ && same->crop_ == crop_;
  }
  std::int32_t hashCode() const override {
    return core::hashCombine(descriptor_ ? descriptor_->hashCode() : 0, core::hashOf(crop_));
  }

 private:
  std::optional<Descriptor> descriptor_;
  std::optional<input::CropRect> crop_;
};

}  // namespace tavo::devices
