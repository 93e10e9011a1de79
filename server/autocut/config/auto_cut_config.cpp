/*
 * Builds automatic-cutting configurations from their sources, a stored database row, a JSON object
 * or a few switches, and turns them back into JSON, text and a hash. All construction ends in the
 * constructor that takes every setting by position, so the order of arguments is shared by the
 * whole file. Reading JSON reports bad input as std::invalid_argument. A new setting has to be
 * added to the factories, both output forms, equality and the hash alike.
 */
#include "autocut/config/auto_cut_config.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "records/value_record.h"

namespace tavo::autocut {
namespace {

// Reads a constant that has no default. An absent key and an explicit null both give the caller's
// `missing` text; a wrong type or an unknown name gives a message with the key, such as "Unknown
// style FOO".
template <typename Enum>
Enum requireEnum(const nlohmann::json& json, const char* key, const char* missing) {
  auto found = json.find(key);
  // The end test comes first because an end iterator must not be dereferenced.
  if (found == json.end() || found->is_null()) throw std::invalid_argument(missing);
  // Without this check get would throw the library's type_error, whose text does not name the key.
  if (!found->is_string()) throw std::invalid_argument(std::string(key) + " must be a constant name");
  auto value = records::enumFromName<Enum>(found->get<std::string>());
  if (!value) throw std::invalid_argument("Unknown " + std::string(key) + " " + found->get<std::string>());
  return *value;
}

// Null counts as absent. A value of the wrong type, such as a string for a flag, makes get throw
// type_error, which fromJson translates. T follows the fallback unless it is named, which is why
// presetDelay names std::int64_t: a plain 0 would make it int.
template <typename T>
T valueOr(const nlohmann::json& json, const char* key, T fallback) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return fallback;
  return found->get<T>();
}

}  // namespace

// Settings not passed in get fixed values: nothing is kept, the preset delay is 0, the locked time
// follows the style, and waiting for head tracking is on.
AutoCutConfig::AutoCutConfig(AutoCutStyle style, bool stageEnabled, bool presentationEnabled, bool pipEnabled,
                             bool speakerEnabled, bool audienceEnabled)
    : AutoCutConfig(style, stageEnabled, presentationEnabled, pipEnabled, speakerEnabled, audienceEnabled, false, false,
                    0, db::getDefaultLockedTime(style), AutoCutStageSchedulingPolicy::PREEMPTIVE, false, true) {}

// Seven flags stand side by side here, so two swapped neighbours would still compile; keep the
// order of the constructor.
AutoCutConfig AutoCutConfig::fromAutoCutEntity(const db::AutoCutDBO& stored) {
  return {stored.getStyle(),
          stored.isStageEnabled(),
          stored.isPresentationEnabled(),
          stored.isPipEnabled(),
          stored.isSpeakerEnabled(),
          stored.isAudienceEnabled(),
          stored.isKeepSpeaker(),
          stored.isKeepPresentation(),
          stored.getPresetDelay(),
          stored.getLockedTime(),
          stored.getStageSchedulingPolicy(),
          stored.isDisableOnManualCut(),
          stored.isWaitForHeadTrackingReadiness()};
}

AutoCutConfig AutoCutConfig::fromJson(const nlohmann::json& json) {
  // find on a value that is not an object returns end, so an array would otherwise be reported as
  // a missing style.
  if (!json.is_object()) throw std::invalid_argument("The configuration must be a JSON object");
  try {
    // The fallbacks are not those of the short constructor: an absent lockedTime is 0.0 whatever
    // the style, and an absent waitForHeadTrackingReadiness is false, not true. Braced arguments
    // are evaluated left to right, so with several bad fields the first in this order is reported.
    return {requireEnum<AutoCutStyle>(json, "style", "Style must not be null."),
            valueOr(json, "stageEnabled", false),
            valueOr(json, "presentationEnabled", false),
            valueOr(json, "pipEnabled", false),
            valueOr(json, "speakerEnabled", false),
            valueOr(json, "audienceEnabled", false),
            valueOr(json, "keepSpeaker", false),
            valueOr(json, "keepPresentation", false),
            valueOr<std::int64_t>(json, "presetDelay", 0),
            valueOr(json, "lockedTime", 0.0),
            requireEnum<AutoCutStageSchedulingPolicy>(json, "stageSchedulingPolicy",
                                                      "Stage scheduling policy must not be null."),
            valueOr(json, "disableOnManualCut", false),
            valueOr(json, "waitForHeadTrackingReadiness", false)};
  } catch (const nlohmann::json::type_error& error) {
    // Callers thus meet one exception type for bad input; the errors of requireEnum are already of
    // that type and pass this handler by.
    throw std::invalid_argument(std::string("Invalid configuration: ") + error.what());
  }
}

// Replaces the five shot switches in a copy and leaves this object as it is. The locked time and
// the other settings carry over unchanged.
AutoCutConfig AutoCutConfig::withEnabled(bool stage, bool presentation, bool pip, bool speaker, bool audience) const {
  return {style_,
          stage,
          presentation,
          pip,
          speaker,
          audience,
          keepSpeaker_,
          keepPresentation_,
          presetDelay_,
          lockedTime_,
          stageSchedulingPolicy_,
          disableOnManualCut_,
          waitForHeadTrackingReadiness_};
}

// The plain json type sorts its keys, so audienceEnabled comes first here, while toJson starts
// with style.
nlohmann::json AutoCutConfig::toMap() const {
  return nlohmann::json(toJson());
}

// The ordered type keeps the keys in the order written. They are the keys fromJson looks up, so a
// renamed key would be read back as absent.
nlohmann::ordered_json AutoCutConfig::toJson() const {
  return {{"style", records::enumName(style_)},
          {"stageEnabled", stageEnabled_},
          {"presentationEnabled", presentationEnabled_},
          {"pipEnabled", pipEnabled_},
          {"speakerEnabled", speakerEnabled_},
          {"audienceEnabled", audienceEnabled_},
          {"keepSpeaker", keepSpeaker_},
          {"keepPresentation", keepPresentation_},
          {"presetDelay", presetDelay_},
          {"lockedTime", lockedTime_},
          {"stageSchedulingPolicy", records::enumName(stageSchedulingPolicy_)},
          {"disableOnManualCut", disableOnManualCut_},
          {"waitForHeadTrackingReadiness", waitForHeadTrackingReadiness_}};
}

// The locked time is compared through core::sameValue and hashed through core::canonicalBits; the
// two must agree on which doubles are equal, or equal configurations could get different hashes.
bool AutoCutConfig::operator==(const AutoCutConfig& other) const {
  return style_ == other.style_ && stageEnabled_ == other.stageEnabled_ &&
         presentationEnabled_ == other.presentationEnabled_ && pipEnabled_ == other.pipEnabled_ &&
         speakerEnabled_ == other.speakerEnabled_ && audienceEnabled_ == other.audienceEnabled_ &&
         keepSpeaker_ == other.keepSpeaker_ && keepPresentation_ == other.keepPresentation_ &&
         presetDelay_ == other.presetDelay_ && core::sameValue(lockedTime_, other.lockedTime_) &&
         stageSchedulingPolicy_ == other.stageSchedulingPolicy_ && disableOnManualCut_ == other.disableOnManualCut_ &&
         waitForHeadTrackingReadiness_ == other.waitForHeadTrackingReadiness_;
}

std::size_t AutoCutConfig::hashCode() const {
  std::size_t hash = static_cast<std::size_t>(style_);
  for (std::size_t part :
       {std::size_t(stageEnabled_), std::size_t(presentationEnabled_), std::size_t(pipEnabled_),
        std::size_t(speakerEnabled_), std::size_t(audienceEnabled_), std::size_t(keepSpeaker_),
        std::size_t(keepPresentation_), static_cast<std::size_t>(presetDelay_),
        static_cast<std::size_t>(core::canonicalBits(lockedTime_)), static_cast<std::size_t>(stageSchedulingPolicy_),
        std::size_t(disableOnManualCut_), std::size_t(waitForHeadTrackingReadiness_)}) {
    // Multiplying before adding makes position count: from a hash of 0, the flags true, false give
    // 1 and then 31, while false, true give 0 and then 1. Unsigned overflow simply wraps around.
    hash = hash * 31 + part;
  }
  return hash;
}

// Lists the settings under the same names and in the same order as toJson, with enum values as
// constant names, so a log line can be compared with the JSON.
std::string AutoCutConfig::toString() const {
  return core::RecordText("AutoCutConfig")
      .add("style", std::string(records::enumName(style_)))
      .add("stageEnabled", stageEnabled_)
      .add("presentationEnabled", presentationEnabled_)
      .add("pipEnabled", pipEnabled_)
      .add("speakerEnabled", speakerEnabled_)
      .add("audienceEnabled", audienceEnabled_)
      .add("keepSpeaker", keepSpeaker_)
      .add("keepPresentation", keepPresentation_)
      .add("presetDelay", presetDelay_)
      .add("lockedTime", lockedTime_)
      .add("stageSchedulingPolicy", std::string(records::enumName(stageSchedulingPolicy_)))
      .add("disableOnManualCut", disableOnManualCut_)
      .add("waitForHeadTrackingReadiness", waitForHeadTrackingReadiness_)
      .str();
}

}  // namespace tavo::autocut
