#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "db/auto_cut_record.h"

namespace tavo::autocut {

using db::AutoCutStageSchedulingPolicy;
using db::AutoCutStyle;

// The settings that steer automatic cutting in the active project: which shot kinds may go on air, the pacing
// style, how long a new shot stays locked, the preset delay, when stage cameras move, and three switches. An
// immutable value; every way of building one goes through the canonical constructor, which clamps.
class AutoCutConfig {
 public:
  // The configuration of a project without stored settings.
  static const AutoCutConfig DEFAULT;

  // Canonical. A lockedTime of 0 or less, or NaN, becomes the style's default; then it is clamped to [1, 60] s.
  // presetDelay is clamped to [0, 2000] ms.
  // constexpr, so that DEFAULT is ready before any other static needs it.
  constexpr AutoCutConfig(AutoCutStyle style, bool stageEnabled, bool presentationEnabled, bool pipEnabled,
                          bool speakerEnabled, bool audienceEnabled, bool keepSpeaker, bool keepPresentation,
                          std::int64_t presetDelay, double lockedTime,
                          AutoCutStageSchedulingPolicy stageSchedulingPolicy, bool disableOnManualCut,
                          bool waitForHeadTrackingReadiness = true)
      : style_(style),
        stageEnabled_(stageEnabled),
        presentationEnabled_(presentationEnabled),
        pipEnabled_(pipEnabled),
        speakerEnabled_(speakerEnabled),
        audienceEnabled_(audienceEnabled),
        keepSpeaker_(keepSpeaker),
        keepPresentation_(keepPresentation),
        presetDelay_(std::clamp<std::int64_t>(presetDelay, 0, kMaxPresetDelay)),
        // NaN (x != x) goes the way of a non-positive time: it would make an undefined timer length.
        lockedTime_(std::clamp(lockedTime != lockedTime || lockedTime <= 0 ? defaultLockedTime(style) : lockedTime,
                               kMinLockedTime, kMaxLockedTime)),
        stageSchedulingPolicy_(stageSchedulingPolicy),
        disableOnManualCut_(disableOnManualCut),
        waitForHeadTrackingReadiness_(waitForHeadTrackingReadiness) {}
  // The five shot kinds; no holds, no preset delay, the style's locked time, PREEMPTIVE.
  AutoCutConfig(AutoCutStyle style, bool stageEnabled, bool presentationEnabled, bool pipEnabled, bool speakerEnabled,
                bool audienceEnabled);

  static AutoCutConfig fromAutoCutEntity(const db::AutoCutDBO& stored);
  // The REST body: the thirteen component names; a missing or null style or policy is refused with
  // std::invalid_argument ("Style must not be null."), as is a value of the wrong type.
  static AutoCutConfig fromJson(const nlohmann::json& json);

  AutoCutStyle style() const { return style_; }
  bool stageEnabled() const { return stageEnabled_; }
  bool presentationEnabled() const { return presentationEnabled_; }
  bool pipEnabled() const { return pipEnabled_; }
  bool speakerEnabled() const { return speakerEnabled_; }
  bool audienceEnabled() const { return audienceEnabled_; }
  bool keepSpeaker() const { return keepSpeaker_; }
  bool keepPresentation() const { return keepPresentation_; }
  std::int64_t presetDelay() const { return presetDelay_; }
  double lockedTime() const { return lockedTime_; }
  AutoCutStageSchedulingPolicy stageSchedulingPolicy() const { return stageSchedulingPolicy_; }
  bool disableOnManualCut() const { return disableOnManualCut_; }
  bool waitForHeadTrackingReadiness() const { return waitForHeadTrackingReadiness_; }

  // The five shot-kind switches replaced, checked again.
  AutoCutConfig withEnabled(bool stage, bool presentation, bool pip, bool speaker, bool audience) const;

  // One entry per component name; enumerations as their names. Usage analytics takes it as event properties.
  nlohmann::json toMap() const;
  // The same thirteen members, the body and answer of the REST interface.
  nlohmann::ordered_json toJson() const;

  // lockedTime compares as a value, NaN equal to NaN.
  bool operator==(const AutoCutConfig& other) const;
  std::size_t hashCode() const;
  // "AutoCutConfig[style=BALANCED, stageEnabled=true, ..., lockedTime=4.0, ...]".
  std::string toString() const;

 private:
  static constexpr double kMinLockedTime = 1.0;
  static constexpr double kMaxLockedTime = 60.0;
  static constexpr std::int64_t kMaxPresetDelay = 2000;
  // The style's default locked time, as db::getDefaultLockedTime gives it, widened.
  static constexpr double defaultLockedTime(AutoCutStyle style) {
    return style == AutoCutStyle::GRANDPA ? 5.0 : style == AutoCutStyle::GAMER ? 3.0 : 4.0;
  }

  AutoCutStyle style_;
  bool stageEnabled_;
  bool presentationEnabled_;
  bool pipEnabled_;
  bool speakerEnabled_;
  bool audienceEnabled_;
  bool keepSpeaker_;
  bool keepPresentation_;
  std::int64_t presetDelay_;
  double lockedTime_;
  AutoCutStageSchedulingPolicy stageSchedulingPolicy_;
  bool disableOnManualCut_;
  bool waitForHeadTrackingReadiness_;
};

inline constexpr AutoCutConfig AutoCutConfig::DEFAULT{AutoCutStyle::BALANCED,
                                                      true,
                                                      true,
                                                      true,
                                                      true,
                                                      true,
                                                      false,
                                                      false,
                                                      200,
                                                      4.0,
                                                      AutoCutStageSchedulingPolicy::PREEMPTIVE,
                                                      false,
                                                      true};

}  // namespace tavo::autocut
