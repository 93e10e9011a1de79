#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/analytics_service.h"
#include "core/logging.h"
#include "core/preference_store.h"
#include "geometry/framing_enums.h"

namespace tavo::preferences {

// The on/off per-user preferences, in ordinal order; each has its stored key and its default.
enum class Flag {
  DATA_COLLECTION_ENABLED,
  REACTIVATE_COMPONENTS_ON_STARTUP,
  GAIN_CONTROL,
  SHOW_JOYSTICK_IN_QUICK_EDIT
};

inline constexpr std::array<Flag, 4> kAllFlags = {Flag::DATA_COLLECTION_ENABLED, Flag::REACTIVATE_COMPONENTS_ON_STARTUP,
                                                  Flag::GAIN_CONTROL, Flag::SHOW_JOYSTICK_IN_QUICK_EDIT};

// "dataCollectionEnabled", ...; each throws std::invalid_argument for a value outside the enumeration.
std::string_view getKey(Flag flag);
bool getDefaultValue(Flag flag);
// The constant's name, "GAIN_CONTROL".
std::string_view toString(Flag flag);
// The flag of that exact constant name, or nullopt.
std::optional<Flag> flagFromName(std::string_view name);

// The small settings of the machine's user rather than of a project: the last active project, the on/off flags,
// the horse detection threshold and a target head height per shot size. Used by the active project, crash
// recovery, detection, presets, analytics and the REST interface, from any thread. It keeps no copies: every
// recall reads the store, which serialises access.
class PreferencesService {
 public:
  static constexpr std::string_view kNodePath = "/de/velmora/scenovax/preferences";

  static constexpr std::int64_t kDefaultActiveProjectId = -1;
  static constexpr float kDefaultHorseDetectionScoreThreshold = 0.7f;
  static constexpr float kDefaultCloseTargetHeadHeight = 0.5093774f;
  static constexpr float kDefaultMediumTargetHeadHeight = 0.22909322f;
  static constexpr float kDefaultWideTargetHeadHeight = 0.07115133f;

  // Opens the node; failures of the store reach the caller.
  PreferencesService(core::PreferenceStore& store, core::AnalyticsService& analytics);

  // The active project as last saved, and the database it belongs to. Ids saved before databases were named
  // name none.
  struct SavedActiveProject {
    std::int64_t id = kDefaultActiveProjectId;
    std::optional<std::string> database;
    bool operator==(const SavedActiveProject&) const = default;
  };
  // The store is the user's, shared by every data folder the user runs a server on: each database keeps its own
  // last id besides the one saved last by any, for at most this many databases.
  static constexpr std::size_t kMaxRememberedDatabases = 32;

  std::int64_t recallActiveProjectId() const;
  void saveActiveProjectId(std::int64_t id);
  SavedActiveProject recallSavedActiveProject() const;
  // The id last saved for `database`, also when another database's was saved after it; none when there is none.
  std::optional<std::int64_t> recallActiveProjectIdOf(std::string_view database) const;
  // Saves the id as the last active project, naming its database, and as that database's own.
  void saveActiveProjectId(std::int64_t id, std::string_view database);

  bool recallFlag(Flag flag) const;
  // Stores the value, then switches analytics for DATA_COLLECTION_ENABLED; a failing analytics update reaches
  // the caller with the value already stored.
  void saveFlag(Flag flag, bool value);

  float recallHorseDetectionScoreThreshold() const;
  void saveHorseDetectionScoreThreshold(float threshold);

  float recallShotSize(geometry::ShotSize shotSize) const;
  // One entry per shot size; the three reads are not one snapshot.
  std::map<geometry::ShotSize, float> recallTargetHeadHeights() const;
  // Throws std::invalid_argument "Unknown shot size ..." for a value outside the enumeration.
  void saveShotSize(geometry::ShotSize shotSize, float height);
  // Removes the three head heights so that they read as their defaults again.
  void resetShotSizes();

 private:
  core::PreferenceNode& node_;
  core::PreferenceNode& databases_;  // key: a digest of the database's name; value: "<id> <database>"
  core::AnalyticsService& analytics_;
  core::Logger logger_{"tavo.core"};
};

}  // namespace tavo::preferences
