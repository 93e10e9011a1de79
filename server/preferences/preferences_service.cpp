#include "preferences/preferences_service.h"

#include <stdexcept>
#include <string>

#include "core/java_text.h"
#include "core/preference_values.h"

namespace tavo::preferences {

using geometry::ShotSize;

namespace {

constexpr std::string_view kActiveProjectIdKey = "activeProjectId";
constexpr std::string_view kHorseDetectionScoreThresholdKey = "horseDetectionScoreThreshold";

struct FlagInfo {
  std::string_view name;
  std::string_view key;
  bool defaultValue;
};

const FlagInfo& infoOf(Flag flag) {
  static constexpr FlagInfo kInfos[] = {
      {"DATA_COLLECTION_ENABLED", "dataCollectionEnabled", false},
      {"REACTIVATE_COMPONENTS_ON_STARTUP", "reactivateComponentsOnStartup", true},
      {"GAIN_CONTROL", "gainControl", false},
      {"SHOW_JOYSTICK_IN_QUICK_EDIT", "showJoystickInQuickEdit", true},
  };
  auto index = static_cast<std::size_t>(flag);
  if (index >= std::size(kInfos)) throw std::invalid_argument("Unknown flag " + std::to_string(index));
  return kInfos[index];
}

struct ShotSizeInfo {
  std::string_view name;
  std::string_view key;
  float defaultValue;
};

std::optional<ShotSizeInfo> infoOf(ShotSize shotSize) {
  switch (shotSize) {
    case ShotSize::CLOSE_UP:
      return ShotSizeInfo{"CLOSE_UP", "closeTargetHeadHeight", PreferencesService::kDefaultCloseTargetHeadHeight};
    case ShotSize::MEDIUM:
      return ShotSizeInfo{"MEDIUM", "mediumTargetHeadHeight", PreferencesService::kDefaultMediumTargetHeadHeight};
    case ShotSize::WIDE:
      return ShotSizeInfo{"WIDE", "wideTargetHeadHeight", PreferencesService::kDefaultWideTargetHeadHeight};
  }
  return std::nullopt;
}

std::string nameOf(ShotSize shotSize) {
  auto info = infoOf(shotSize);
  return info ? std::string(info->name) : std::to_string(static_cast<int>(shotSize));
}

ShotSizeInfo requireInfo(ShotSize shotSize) {
  auto info = infoOf(shotSize);
  if (!info) throw std::invalid_argument("Unknown shot size " + nameOf(shotSize));
  return *info;
}

}  // namespace

std::string_view getKey(Flag flag) {
  return infoOf(flag).key;
}
bool getDefaultValue(Flag flag) {
  return infoOf(flag).defaultValue;
}
std::string_view toString(Flag flag) {
  return infoOf(flag).name;
}

std::optional<Flag> flagFromName(std::string_view name) {
  for (Flag flag : kAllFlags) {
    if (toString(flag) == name) return flag;
  }
  return std::nullopt;
}

PreferencesService::PreferencesService(core::PreferenceStore& store, core::AnalyticsService& analytics)
    : node_(store.node(kNodePath)), analytics_(analytics) {}

std::int64_t PreferencesService::recallActiveProjectId() const {
  return getLong(node_, kActiveProjectIdKey, kDefaultActiveProjectId);
}

void PreferencesService::saveActiveProjectId(std::int64_t id) {
  putLong(node_, kActiveProjectIdKey, id);
}

bool PreferencesService::recallFlag(Flag flag) const {
  const auto& info = infoOf(flag);
  return getBoolean(node_, info.key, info.defaultValue);
}

void PreferencesService::saveFlag(Flag flag, bool value) {
  const auto& info = infoOf(flag);
  logger_.info("Saving %s: %s", std::string(info.name).c_str(), value ? "true" : "false");
  putBoolean(node_, info.key, value);
  if (flag == Flag::DATA_COLLECTION_ENABLED) analytics_.update(value);
}

float PreferencesService::recallHorseDetectionScoreThreshold() const {
  return getFloat(node_, kHorseDetectionScoreThresholdKey, kDefaultHorseDetectionScoreThreshold);
}

void PreferencesService::saveHorseDetectionScoreThreshold(float threshold) {
  putFloat(node_, kHorseDetectionScoreThresholdKey, threshold);
}

float PreferencesService::recallShotSize(ShotSize shotSize) const {
  auto info = requireInfo(shotSize);
  return getFloat(node_, info.key, info.defaultValue);
}

std::map<ShotSize, float> PreferencesService::recallTargetHeadHeights() const {
  std::map<ShotSize, float> heights;
  for (ShotSize shotSize : {ShotSize::CLOSE_UP, ShotSize::MEDIUM, ShotSize::WIDE}) {
    heights[shotSize] = recallShotSize(shotSize);
  }
  return heights;
}

void PreferencesService::saveShotSize(ShotSize shotSize, float height) {
  logger_.info("Saving shot size %s with height %s", nameOf(shotSize).c_str(), core::textOf(height).c_str());
  auto info = requireInfo(shotSize);
  putFloat(node_, info.key, height);
}

void PreferencesService::resetShotSizes() {
  for (ShotSize shotSize : {ShotSize::CLOSE_UP, ShotSize::MEDIUM, ShotSize::WIDE}) {
    node_.remove(requireInfo(shotSize).key);
  }
}

}  // namespace tavo::preferences
