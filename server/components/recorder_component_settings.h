#pragma once

#include <optional>
#include <string>

#include "devices/shaped_settings.h"

namespace tavo::components {

// Settings of a device's recorder: the first video file; the second one, with the trackers drawn on, lies beside
// it. Immutable.
class RecorderComponentSettings {
 public:
  static constexpr const char* kDefaultFileName = "out.avi";

  RecorderComponentSettings();
  // A missing or blank name is the default one.
  explicit RecorderComponentSettings(std::optional<std::string> fileName);

  const std::string& fileName() const { return fileName_; }
  // The name as a component of the stored form, where a document may lack it.
  std::optional<std::string> storedFileName() const { return fileName_; }

  bool operator==(const RecorderComponentSettings& other) const { return fileName_ == other.fileName_; }

 private:
  std::string fileName_;
};

}  // namespace tavo::components

template <>
struct tavo::records::RecordShape<tavo::components::RecorderComponentSettings> {
  using T = tavo::components::RecorderComponentSettings;
  static constexpr std::string_view kName = "RecorderComponentSettings";
  static constexpr auto fields() { return std::make_tuple(component("fileName", &T::storedFileName)); }
};

namespace tavo::components {

using RecorderComponentSettingsRecord =
    devices::ShapedSettings<RecorderComponentSettings, devices::ComponentId::RECORDER>;

}  // namespace tavo::components
