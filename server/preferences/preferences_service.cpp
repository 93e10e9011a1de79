/*
 * Reads and writes a user's settings as text entries in two nodes of the preference store, one for
 * single settings and one with an entry per database. A flag or shot size is turned by the infoOf
 * lookups into a stored key and a default, and a value outside either enum is refused with
 * std::invalid_argument. Recalls fall back to the default, while saves write even a value equal to
 * it. Saving a project together with its database writes to both nodes and then trims the
 * per-database one. Nothing is cached, so two recalls may differ when another thread saves in
 * between.
 */
#include "preferences/preferences_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/java_text.h"
#include "core/preference_values.h"

namespace tavo::preferences {

using geometry::ShotSize;

namespace {

constexpr std::string_view kActiveProjectIdKey = "activeProjectId";
constexpr std::string_view kActiveProjectDatabaseKey = "activeProjectDatabase";
constexpr std::string_view kDatabasesNodePath = "/de/velmora/scenovax/preferences/activeProjects";

// A database name (an absolute path) can be far longer than a key may be; the value repeats it in full, so a
// collision of two digests reads as no entry.
std::string databaseKey(std::string_view database) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: the same key on every build and platform
  for (unsigned char c : database) hash = (hash ^ c) * 1099511628211ull;
  // Zero padding gives each key sixteen characters, however short or long the path is.
  return fmt::format("{:016x}", hash);
}

struct DatabaseEntry {
  std::int64_t id;
  std::string_view database;
};

// Splits at the first blank, so later blanks stay in the path: "3 /data/b folder/projects" gives 3
// and "/data/b folder/projects". The returned view points into the text behind `value`, which must
// outlive the entry.
std::optional<DatabaseEntry> parseDatabaseEntry(std::string_view value) {
  auto blank = value.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  auto id = core::parsePreferenceLong(value.substr(0, blank));
  if (!id) return std::nullopt;
  return DatabaseEntry{*id, value.substr(blank + 1)};
}
constexpr std::string_view kHorseDetectionScoreThresholdKey = "horseDetectionScoreThreshold";

struct FlagInfo {
  std::string_view name;
  std::string_view key;
  bool defaultValue;
};

// The flag's ordinal is the index into the table, so the rows must keep the order of the enum.
const FlagInfo& infoOf(Flag flag) {
  static constexpr FlagInfo kInfos[] = {
      {"DATA_COLLECTION_ENABLED", "dataCollectionEnabled", false},
      {"REACTIVATE_COMPONENTS_ON_STARTUP", "reactivateComponentsOnStartup", true},
      {"GAIN_CONTROL", "gainControl", false},
      {"SHOW_JOYSTICK_IN_QUICK_EDIT", "showJoystickInQuickEdit", true},
  };
  // A negative value becomes a huge index here, so the one comparison below refuses it too.
  auto index = static_cast<std::size_t>(flag);
  if (index >= std::size(kInfos)) throw std::invalid_argument("Unknown flag " + std::to_string(index));
  return kInfos[index];
}

struct ShotSizeInfo {
  std::string_view name;
  std::string_view key;
  float defaultValue;
};

// Yields nullopt rather than throwing, so that nameOf can still describe an unknown size for a log
// line or an error text.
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

// An unknown size is named by its number, such as "3".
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
    : node_(store.node(kNodePath)), databases_(store.node(kDatabasesNodePath)), analytics_(analytics) {}

std::int64_t PreferencesService::recallActiveProjectId() const {
  return getLong(node_, kActiveProjectIdKey, kDefaultActiveProjectId);
}

void PreferencesService::saveActiveProjectId(std::int64_t id) {
  putLong(node_, kActiveProjectIdKey, id);
}

PreferencesService::SavedActiveProject PreferencesService::recallSavedActiveProject() const {
  return {recallActiveProjectId(), node_.get(kActiveProjectDatabaseKey)};
}

std::optional<std::int64_t> PreferencesService::recallActiveProjectIdOf(std::string_view database) const {
  auto value = databases_.get(databaseKey(database));
  // The entry views into `value`, which therefore has to live until the names are compared.
  auto entry = value ? parseDatabaseEntry(*value) : std::nullopt;
  if (!entry || entry->database != database) return std::nullopt;
  return entry->id;
}

void PreferencesService::saveActiveProjectId(std::int64_t id, std::string_view database) {
  // The database first: a failure between the two puts then leaves an id that no database claims, not another
  // database's id under this one's name.
  node_.put(kActiveProjectDatabaseKey, database);
  putLong(node_, kActiveProjectIdKey, id);
  auto key = databaseKey(database);
  databases_.put(key, std::to_string(id) + " " + std::string(database));

  // Every data folder ever used (each test's, each walkthrough's) adds one: those whose database is gone go
  // first, then any other.
  auto keys = databases_.keys();
  if (keys.size() <= kMaxRememberedDatabases) return;
  // The entry just written is taken off the candidates, so a save can't evict its own database.
  std::erase(keys, key);
  // Moves malformed entries and those whose path no longer exists to the front, where the loop
  // below removes from. Within both groups the order of keys() is kept, which says nothing about
  // how recently an entry was saved.
  std::stable_partition(keys.begin(), keys.end(), [&](const std::string& other) {
    auto value = databases_.get(other);
    auto entry = value ? parseDatabaseEntry(*value) : std::nullopt;
    // Given an error code, exists answers false instead of throwing, so a path that can't be
    // examined counts as gone.
    std::error_code ignored;
    return !entry || !std::filesystem::exists(std::filesystem::path(entry->database), ignored);
  });
  // The 1 stands for the entry taken off above: 33 stored keys leave 32 candidates, and 32 + 1 -
  // 32 = 1 of them is removed. The early return keeps this unsigned subtraction from wrapping.
  for (std::size_t excess = keys.size() + 1 - kMaxRememberedDatabases, i = 0; i < excess; ++i) {
    databases_.remove(keys[i]);
  }
}

bool PreferencesService::recallFlag(Flag flag) const {
  const auto& info = infoOf(flag);
  return getBoolean(node_, info.key, info.defaultValue);
}

void PreferencesService::saveFlag(Flag flag, bool value) {
  const auto& info = infoOf(flag);
  // A string_view need not end in a null character, which %s relies on, hence the copy.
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
  // Logged before the size is checked, so that a refused call leaves its trace as well.
  logger_.info("Saving shot size %s with height %s", nameOf(shotSize).c_str(), core::textOf(height).c_str());
  auto info = requireInfo(shotSize);
  putFloat(node_, info.key, height);
}

void PreferencesService::resetShotSizes() {
  for (ShotSize shotSize : {ShotSize::CLOSE_UP, ShotSize::MEDIUM, ShotSize::WIDE}) {
    // The entries go one at a time: a store failure part way leaves the earlier sizes already
    // reset.
    node_.remove(requireInfo(shotSize).key);
  }
}

}  // namespace tavo::preferences
