/*
 * Implements the patch operations once for all kinds: equality and text go to the shared record
 * helpers, while the variant functions visit the held patch and read its `enabled` or its
 * RecordShape constants.
 */
#include "records/component_settings_patch.h"

namespace tavo::records {

bool PersonTrackerComponentSettingsPatch::operator==(const PersonTrackerComponentSettingsPatch& other) const {
  return sameValue(*this, other);
}
bool HorseTrackerComponentSettingsPatch::operator==(const HorseTrackerComponentSettingsPatch& other) const {
  return sameValue(*this, other);
}
bool AutoMoveDirectorComponentSettingsPatch::operator==(const AutoMoveDirectorComponentSettingsPatch& other) const {
  return sameValue(*this, other);
}
bool HeadTrackingDirectorComponentSettingsPatch::operator==(
    const HeadTrackingDirectorComponentSettingsPatch& other) const {
  return sameValue(*this, other);
}
bool HorseTrackingDirectorComponentSettingsPatch::operator==(
    const HorseTrackingDirectorComponentSettingsPatch& other) const {
  return sameValue(*this, other);
}
bool LectureDirectorComponentSettingsPatch::operator==(const LectureDirectorComponentSettingsPatch& other) const {
  return sameValue(*this, other);
}

// Every kind must declare `enabled` with this same type, since std::visit needs one return type
// for all alternatives.
std::optional<bool> enabled(const ComponentSettingsPatch& patch) {
  return std::visit([](const auto& kind) { return kind.enabled; }, patch);
}

// decltype(kind) is a const reference here; without decay_t it would not match the RecordShape
// specializations, which are made for the plain struct types.
std::string_view patchType(const ComponentSettingsPatch& patch) {
  return std::visit([](const auto& kind) { return RecordShape<std::decay_t<decltype(kind)>>::kType; }, patch);
}

std::string_view patchedComponentName(const ComponentSettingsPatch& patch) {
  return std::visit([](const auto& kind) { return RecordShape<std::decay_t<decltype(kind)>>::kComponent; }, patch);
}

std::string toString(const ComponentSettingsPatch& patch) {
  return toText(patch);
}

}  // namespace tavo::records
