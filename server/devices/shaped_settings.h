#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "devices/component_kinds.h"
#include "devices/component_settings.h"
#include "devices/settings_patch.h"
#include "records/json_codec.h"
#include "records/value_record.h"

namespace tavo::devices {

// A described record that can take its kind's preset patch.
template <class R>
concept PatchableRecord = requires(const R& record, const records::ComponentSettingsPatch& patch) {
  { record.patched(patch) } -> std::same_as<R>;
};

namespace shaped_detail {

template <class Self, class R, bool = PatchableRecord<R>>
class PatchableBase {};

template <class Self, class R>
class PatchableBase<Self, R, true> : public Patchable {
 public:
  SettingsPtr patched(const records::ComponentSettingsPatch& patch) const override;
};

template <class Self, class R>
SettingsPtr PatchableBase<Self, R, true>::patched(const records::ComponentSettingsPatch& patch) const {
  return Self::of(static_cast<const Self&>(*this).record().patched(patch));
}

}  // namespace shaped_detail

// Makes a value record described by its RecordShape the settings record of component kind `Kind`: text, JSON,
// equality and hash all come from the record's one list of components, and a record with a patched(patch) is
// patchable by presets. The record keeps its own defaults and checks.
template <records::Record R, ComponentId Kind>
class ShapedSettings final : public ComponentSettings, public shaped_detail::PatchableBase<ShapedSettings<R, Kind>, R> {
  static_assert(records::RecordShape<R>::kName == kKindFacts[static_cast<std::size_t>(Kind)].settingsName,
                "the record's name is the kind's settings name");

 public:
  explicit ShapedSettings(R record) : record_(std::move(record)) {}

  static std::shared_ptr<const ShapedSettings> of(R record) {
    return std::make_shared<const ShapedSettings>(std::move(record));
  }
  // Unknown members are ignored; a member of the wrong shape throws std::invalid_argument naming it.
  static std::shared_ptr<const ShapedSettings> fromJson(const nlohmann::ordered_json& json);

  const R& record() const { return record_; }

  // ComponentSettings
  std::string_view typeName() const override;
  // A record that holds a secret writes its own text form, with the secret masked.
  std::string toString() const override;
  nlohmann::ordered_json toJson() const override;
  bool equals(const ComponentSettings& other) const override;
  std::int32_t hashCode() const override;

 private:
  R record_;
};

// Defined out of the class so that a kind whose record is used in many units can compile them once: its header
// declares `extern template class ShapedSettings<...>` and its .cpp instantiates it.
template <records::Record R, ComponentId Kind>
std::shared_ptr<const ShapedSettings<R, Kind>> ShapedSettings<R, Kind>::fromJson(const nlohmann::ordered_json& json) {
  records::JsonReadContext context(records::JsonReadMode::kLenient);
  try {
    return of(records::readValue<R>(json, context));
  } catch (const records::JsonReadError& error) {
    throw std::invalid_argument(std::string(records::RecordShape<R>::kName) + ": " + error.what());
  }
}

template <records::Record R, ComponentId Kind>
std::string_view ShapedSettings<R, Kind>::typeName() const {
  return records::RecordShape<R>::kName;
}

template <records::Record R, ComponentId Kind>
std::string ShapedSettings<R, Kind>::toString() const {
  if constexpr (requires { record_.maskedText(); }) {
    return record_.maskedText();
  } else {
    return records::toText(record_);
  }
}

template <records::Record R, ComponentId Kind>
nlohmann::ordered_json ShapedSettings<R, Kind>::toJson() const {
  return records::writeValue(record_);
}

template <records::Record R, ComponentId Kind>
bool ShapedSettings<R, Kind>::equals(const ComponentSettings& other) const {
  const auto* same = dynamic_cast<const ShapedSettings*>(&other);
  return same != nullptr && records::sameValue(record_, same->record_);
}

template <records::Record R, ComponentId Kind>
std::int32_t ShapedSettings<R, Kind>::hashCode() const {
  return static_cast<std::int32_t>(records::valueHash(record_));
}

}  // namespace tavo::devices
