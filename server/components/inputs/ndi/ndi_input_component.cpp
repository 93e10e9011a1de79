/*
 * Holds the NDI input's settings as a value that can be read, written, compared and hashed, and
 * hands the component its source with the chosen bandwidth applied. Registration binds one NDI
 * runtime into the settings reader, which passes it to each descriptor it reads. The bandwidth
 * flag takes another way: it stays in the settings, and getInput() sets it on the source.
 */
#include "components/inputs/ndi/ndi_input_component.h"

#include "components/device_core.h"
#include "core/java_text.h"
#include "core/value_hash.h"
#include "devices/devices_logger.h"
#include "input/ndi/ndi_input.h"

namespace tavo::components {

using devices::BaseVideoInputComponent;
using devices::ComponentSettings;
using devices::devicesLogger;
using devices::settingsRecordName;
using devices::videoInputCreator;
using devices::VideoInputServices;

std::shared_ptr<const NDIInputComponentSettings> NDIInputComponentSettings::fromJson(
    const nlohmann::ordered_json& json, std::shared_ptr<ndi::NdiRuntime> runtime) {
  // find() on a JSON array or number just finds nothing, so without this check such a value would
  // pass as empty settings.
  if (!json.is_object()) {
    throw std::invalid_argument(std::string(settingsRecordName(ComponentId::INPUT_NDI)) + " must be a JSON object");
  }
  std::optional<input::NDIInputDescriptor> descriptor;
  std::optional<input::CropRect> crop;
  bool highBandwidth = false;
  if (auto found = json.find("descriptor"); found != json.end() && !found->is_null()) {
    descriptor.emplace(input::ndiInputDescriptorFromJson(*found, std::move(runtime)));
  }
  if (auto found = json.find("crop"); found != json.end() && !found->is_null()) {
    crop.emplace(input::cropRectFromJson(*found));
  }
  if (auto found = json.find("highBandwidth"); found != json.end() && !found->is_null()) {
    // Checked by hand so that a value such as 1 is refused with an invalid_argument naming the
    // member, as for the check above, and not with the JSON library's own type error.
    if (!found->is_boolean()) throw std::invalid_argument("\"highBandwidth\" must be true or false");
    highBandwidth = found->get<bool>();
  }
  return std::make_shared<const NDIInputComponentSettings>(std::move(descriptor), std::move(crop), highBandwidth);
}

std::string NDIInputComponentSettings::toString() const {
  return core::RecordText(typeName())
      .add("descriptor", descriptor_ ? descriptor_->toString() : std::string("null"))
      .add("crop", crop_)
      .add("highBandwidth", highBandwidth_)
      .str();
}

nlohmann::ordered_json NDIInputComponentSettings::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  // A missing value is written as null, not left out. fromJson() reads null as none, so the
  // written form gives equal settings again.
  json["descriptor"] = descriptor_ ? nlohmann::ordered_json(*descriptor_) : nlohmann::ordered_json();
  json["crop"] = crop_ ? nlohmann::ordered_json(*crop_) : nlohmann::ordered_json();
  json["highBandwidth"] = highBandwidth_;
  return json;
}

bool NDIInputComponentSettings::equals(const ComponentSettings& other) const {
  // The cast gives null for settings of another kind, which makes them unequal. Two missing
  // descriptors or crops count as equal.
  const auto* same = dynamic_cast<const NDIInputComponentSettings*>(&other);
  return same != nullptr && same->descriptor_ == descriptor_ && same->crop_ == crop_ &&
         same->highBandwidth_ == highBandwidth_;
}

std::int32_t NDIInputComponentSettings::hashCode() const {
  // Uses the same three fields as equals(), so equal settings get equal hashes; a field added to
  // one has to be added to the other. 1231 and 1237 are what Java's Boolean.hashCode() gives for
  // true and false.
  auto hash = core::hashCombine(descriptor_ ? descriptor_->hashCode() : 0, core::hashOf(crop_));
  return core::hashCombine(hash, highBandwidth_ ? 1231 : 1237);
}

SettingsPtr NDIInputComponent::getDefaultSettings() const {
  static const auto defaults = std::make_shared<const NDIInputComponentSettings>(std::nullopt, std::nullopt, false);
  return defaults;
}

std::shared_ptr<input::FrameSource> NDIInputComponent::getInput() {
  auto source = BaseVideoInputComponent::getInput();
  auto settings = std::dynamic_pointer_cast<const NDIInputComponentSettings>(getSettings());
  // Missing settings, or settings of another kind, count as low bandwidth.
  bool highBandwidth = settings && settings->highBandwidth();
  // Said once for a source that keeps failing, not at every retry.
  devicesLogger().write(retrying() ? spdlog::level::debug : spdlog::level::info, "Setting high bandwidth to %s",
                        highBandwidth ? "true" : "false");
  // Set on every call, also when the flag is false, so a source that was left at high bandwidth is
  // brought back. A source that is null or of another class is returned as it came.
  if (auto ndi = std::dynamic_pointer_cast<input::NDIInput>(source)) ndi->setHighBandwidth(highBandwidth);
  return source;
}

std::type_index NDIInputComponent::getInputClass() const {
  return typeid(input::NDIInput);
}

void registerNDIInputComponent(ComponentFactory& factory, const VideoInputServices& services,
                               std::shared_ptr<ndi::NdiRuntime> runtime) {
  factory.registerComponent(ComponentId::INPUT_NDI, videoInputCreator<NDIInputComponent>(services, "input-video-ndi"));
  // The reader keeps its own share of the runtime and passes a copy on at each call, so it can be
  // used any number of times.
  factory.registerSettingsReader(ComponentId::INPUT_NDI,
                                 [runtime = std::move(runtime)](const nlohmann::ordered_json& json) -> SettingsPtr {
                                   return NDIInputComponentSettings::fromJson(json, runtime);
                                 });
}

}  // namespace tavo::components
