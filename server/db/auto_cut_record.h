#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "records/value_record.h"

namespace tavo::db {

// Pacing of automatic cutting; stored by ordinal (0, 1, 2), so constants are only ever appended.
enum class AutoCutStyle { GRANDPA, BALANCED, GAMER };

// When stage cameras move to their next preset; stored by ordinal.
enum class AutoCutStageSchedulingPolicy { PREEMPTIVE, ON_DEMAND };

}  // namespace tavo::db

namespace tavo::core {

template <>
struct EnumNames<db::AutoCutStyle> {
  static constexpr std::string_view kTypeName = "AutoCutStyle";
  static constexpr std::array kValues{std::pair{db::AutoCutStyle::GRANDPA, std::string_view("GRANDPA")},
                                      std::pair{db::AutoCutStyle::BALANCED, std::string_view("BALANCED")},
                                      std::pair{db::AutoCutStyle::GAMER, std::string_view("GAMER")}};
};

template <>
struct EnumNames<db::AutoCutStageSchedulingPolicy> {
  static constexpr std::string_view kTypeName = "AutoCutStageSchedulingPolicy";
  static constexpr std::array kValues{
      std::pair{db::AutoCutStageSchedulingPolicy::PREEMPTIVE, std::string_view("PREEMPTIVE")},
      std::pair{db::AutoCutStageSchedulingPolicy::ON_DEMAND, std::string_view("ON_DEMAND")}};
};

}  // namespace tavo::core

namespace tavo::db {

// All constants in ordinal order.
inline constexpr std::array kAutoCutStyles{AutoCutStyle::GRANDPA, AutoCutStyle::BALANCED, AutoCutStyle::GAMER};
inline constexpr std::array kAutoCutStageSchedulingPolicies{AutoCutStageSchedulingPolicy::PREEMPTIVE,
                                                            AutoCutStageSchedulingPolicy::ON_DEMAND};

// Seconds a new shot stays locked when the stored locked time is 0 or less.
float getDefaultLockedTime(AutoCutStyle style);

// The automatic-cutting settings of one project, kept in the project row's autocut_ columns. Automatic cutting
// builds its effective (checked and clamped) configuration from these values and copies that back on save; the
// record itself stores whatever it is given.
class AutoCutDBO {
 public:
  AutoCutDBO() = default;

  AutoCutStyle getStyle() const { return style_; }
  void setStyle(AutoCutStyle style) { style_ = style; }
  bool isStageEnabled() const { return stageEnabled_; }
  void setStageEnabled(bool enabled) { stageEnabled_ = enabled; }
  bool isPresentationEnabled() const { return presentationEnabled_; }
  void setPresentationEnabled(bool enabled) { presentationEnabled_ = enabled; }
  bool isPipEnabled() const { return pipEnabled_; }
  void setPipEnabled(bool enabled) { pipEnabled_ = enabled; }
  bool isSpeakerEnabled() const { return speakerEnabled_; }
  void setSpeakerEnabled(bool enabled) { speakerEnabled_ = enabled; }
  bool isAudienceEnabled() const { return audienceEnabled_; }
  void setAudienceEnabled(bool enabled) { audienceEnabled_ = enabled; }
  bool isKeepSpeaker() const { return keepSpeaker_; }
  void setKeepSpeaker(bool keep) { keepSpeaker_ = keep; }
  bool isKeepPresentation() const { return keepPresentation_; }
  void setKeepPresentation(bool keep) { keepPresentation_ = keep; }
  // Milliseconds.
  std::int64_t getPresetDelay() const { return presetDelay_; }
  void setPresetDelay(std::int64_t milliseconds) { presetDelay_ = milliseconds; }
  // Seconds; 0 or less stands for the style's default locked time.
  double getLockedTime() const { return lockedTime_; }
  void setLockedTime(double seconds) { lockedTime_ = seconds; }
  AutoCutStageSchedulingPolicy getStageSchedulingPolicy() const { return stageSchedulingPolicy_; }
  void setStageSchedulingPolicy(AutoCutStageSchedulingPolicy policy) { stageSchedulingPolicy_ = policy; }
  bool isDisableOnManualCut() const { return disableOnManualCut_; }
  void setDisableOnManualCut(bool disable) { disableOnManualCut_ = disable; }
  bool isWaitForHeadTrackingReadiness() const { return waitForHeadTrackingReadiness_; }
  void setWaitForHeadTrackingReadiness(bool wait) { waitForHeadTrackingReadiness_ = wait; }

  bool operator==(const AutoCutDBO&) const = default;

 private:
  AutoCutStyle style_ = AutoCutStyle::BALANCED;
  bool stageEnabled_ = true;
  bool presentationEnabled_ = true;
  bool pipEnabled_ = true;
  bool speakerEnabled_ = true;
  bool audienceEnabled_ = true;
  bool keepSpeaker_ = false;
  bool keepPresentation_ = false;
  std::int64_t presetDelay_ = 200;
  double lockedTime_ = 4.0;
  AutoCutStageSchedulingPolicy stageSchedulingPolicy_ = AutoCutStageSchedulingPolicy::PREEMPTIVE;
  bool disableOnManualCut_ = false;
  bool waitForHeadTrackingReadiness_ = true;
};

}  // namespace tavo::db
