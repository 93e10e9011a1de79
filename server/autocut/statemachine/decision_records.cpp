/*
 * Normalises programme-time limits, compares published state pairs and renders the decision
 * records as text. Record strings chain named fields onto a core::RecordText; enum values go
 * through core::enumName with "?" as its second argument. Nothing here keeps state between calls.
 */
#include "autocut/statemachine/decision_records.h"

#include <algorithm>

#include "autocut/statemachine/state.h"
#include "core/java_text.h"

namespace tavo::autocut {
namespace {

constexpr std::int32_t kMinSeconds = 1;
constexpr std::int32_t kMaxSeconds = 300;

}  // namespace

std::string Variables::toString() const {
  return core::RecordText("Variables")
      .add("presentationContent", presentationContent)
      .add("speakerTracking", speakerTracking)
      .add("applause", applause)
      .add("animation", animation)
      .add("cut", cut)
      .add("speakerFocus", speakerFocus)
      .str();
}

std::string Speaker::toString() const {
  return core::RecordText("Speaker")
      .add("audioDeviceId", audioDeviceId)
      .add("speaking", speaking)
      .add("available", available)
      .add("pipAvailable", pipAvailable)
      .add("blocked", blocked)
      .str();
}

std::string toString(StageCamState state) {
  return std::string(core::enumName(state, "?"));
}

std::string StageCam::toString() const {
  // The qualifier is needed: inside this member, plain toString would find only the member and
  // hide the free overloads.
  return core::RecordText("StageCam").add("deviceId", deviceId).add("state", autocut::toString(state)).str();
}

// max_ reads min_, so min_ must stay declared first in the class. The -1 test precedes the clamp,
// which would turn -1 into 1 as it does other negatives. (400, 20) gives 300 and 300; (5, -7)
// gives 5 and 5.
ProgramTimeOverride::ProgramTimeOverride(std::int32_t minProgramTimeSeconds, std::int32_t maxProgramTimeSeconds)
    : min_(std::clamp(minProgramTimeSeconds, kMinSeconds, kMaxSeconds)),
      max_(maxProgramTimeSeconds == kNeverStale
               ? kNeverStale
               : std::max(std::clamp(maxProgramTimeSeconds, kMinSeconds, kMaxSeconds), min_)) {}

std::optional<ProgramTimeOverride> ProgramTimeOverride::normalizedOrNull(
    const std::optional<ProgramTimeOverride>& given) {
  if (!given) return std::nullopt;
  return ProgramTimeOverride(given->min_, given->max_);
}

std::string ProgramTimeOverride::toString() const {
  return core::RecordText("ProgramTimeOverride")
      .add("minProgramTimeSeconds", min_)
      .add("maxProgramTimeSeconds", max_)
      .str();
}

std::string toString(SubState subState) {
  return std::string(core::enumName(subState, "?"));
}

// Times compare exactly, without tolerance, so pairs differing only in remaining time are unequal.
bool StatePair::operator==(const StatePair& other) const {
  return sameState(state, other.state) && subState == other.subState && scheduledTime == other.scheduledTime &&
         remainingTime == other.remainingTime;
}

// Leaves out both times, so unequal pairs can print the same text.
std::string StatePair::toString() const {
  return (state ? state->toString() : std::string("?")) + " / " +
         (subState ? autocut::toString(*subState) : std::string("null"));
}

}  // namespace tavo::autocut
