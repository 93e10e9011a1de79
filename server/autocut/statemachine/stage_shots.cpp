/*
 * Decides what follows a stage camera or an audience shot, and supplies the stage camera picker
 * that the other shots use as well. Rules are tried from top to bottom and the first match wins; a
 * picker that finds nobody returns null and lets the next rule try. nextFree answers null to stay
 * on air, whereas nextStale answers self(). A free stage shot reacts to changes such as applause
 * that begins, while a stale one also accepts conditions that have lasted for some time.
 */
#include "autocut/statemachine/shot_rules.h"
#include "autocut/statemachine/shots.h"

namespace tavo::autocut {

using detail::presentationChange;

// ---- StageState

StatePtr StageState::findAvailable(const std::vector<StageCam>& stageCams, std::int64_t excluded,
                                   RandomSource& random) {
  // Applied cameras are a fallback and are not mixed with static ones. With camera 3 excluded,
  // static 3, static 7 and applied 5 give 7; without camera 7 they give 5. The picker takes no
  // config, so no switch there can hold stage cameras back.
  if (auto fixed = findAvailable(stageCams, excluded, StageCamState::STATIC, random)) return fixed;
  return findAvailable(stageCams, excluded, StageCamState::APPLIED, random);
}

// An empty list gives null, as there is no generic camera to match the generic speaker.
StatePtr StageState::findAvailable(const std::vector<StageCam>& stageCams, std::int64_t excluded,
                                   StageCamState wanted, RandomSource& random) {
  std::vector<const StageCam*> candidates;
  for (const auto& camera : stageCams) {
    if (camera.state == wanted && camera.deviceId != excluded) candidates.push_back(&camera);
  }
  auto chosen = detail::choose(candidates, random);
  return chosen ? of(chosen->deviceId) : nullptr;
}

bool StageState::blockFree(const Variables&, const AutoCutConfig&) const {
  return false;
}

core::LinearRange StageState::getFreeTime(const AutoCutConfig& config, bool) const {
  switch (config.style()) {
    case AutoCutStyle::GRANDPA:
      return {10, 30, false};
    case AutoCutStyle::BALANCED:
      return {6, 10, false};
    case AutoCutStyle::GAMER:
      return {3, 6, false};
  }
  return {6, 10, false};
}

bool StageState::isAudienceInteresting(const Variables& previous, const Variables& variables,
                                       const AutoCutConfig& config) const {
  // Only the start of applause counts, so a free stage shot does not leave for applause it has
  // already sat through. nextStale drops this condition.
  return config.audienceEnabled() && variables.applause && !previous.applause;
}

bool StageState::isPipInteresting(const Variables& v, const AutoCutConfig& config) const {
  // Content alone is not enough for a free shot; an animation or a cut must be under way.
  return config.pipEnabled() && v.presentationContent && v.speakerTracking && (v.animation || v.cut);
}

bool StageState::isSpeakerInteresting(const Variables& v, const AutoCutConfig& config,
                                      const std::vector<Speaker>& speakers) const {
  // Only opens the search, as the picker still demands someone speaking and available. With focus
  // and an empty list it leads to the generic speaker.
  return config.speakerEnabled() && (v.speakerFocus || !speakers.empty());
}

StatePtr StageState::nextFree(const Variables& previous, const Variables& v, const AutoCutConfig& config,
                              const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                              RandomSource& random) const {
  if (isAudienceInteresting(previous, v, config)) return AudienceState::make();
  if (isPipInteresting(v, config)) {
    // If no listed speaker qualifies for a PiP, the change can still lead to the full presentation
    // below.
    if (auto pip = PIPState::findAvailable(speakers, -1, random)) return pip;
  }
  if (config.presentationEnabled() && presentationChange(v)) return PresentationState::make();
  if (isSpeakerInteresting(v, config, speakers)) {
    if (auto speaker = SpeakerState::findAvailable(speakers, true, -1, random)) return speaker;
  }
  // A free stage shot moves to another stage camera only for this reason. With speaker 1 speaking
  // but blocked and no other camera, a silent but available speaker 2 is next, then the audience.
  if (isActiveSpeakerBlocked(speakers)) {
    // Leaves out the current camera, which would otherwise be chosen as its own successor.
    if (auto stage = findAvailable(stageCams, deviceId_, random)) return stage;
    if (auto speaker = SpeakerState::findAvailable(speakers, false, -1, random)) return speaker;
    if (config.audienceEnabled()) return AudienceState::make();
    return nullptr;
  }
  return nullptr;
}

StatePtr StageState::nextStale(const Variables&, const Variables& v, const AutoCutConfig& config,
                               const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                               RandomSource& random) const {
  if (config.audienceEnabled() && v.applause) return AudienceState::make();
  if (config.pipEnabled() && v.presentationContent && v.speakerTracking) {
    if (auto pip = PIPState::findAvailable(speakers, -1, random)) return pip;
  }
  if (config.speakerEnabled() && v.speakerTracking) {
    // With tracking on and no speaker list this gives the generic speaker, so the rules below are
    // not reached.
    if (auto speaker = SpeakerState::findAvailable(speakers, true, -1, random)) return speaker;
  }
  if (config.presentationEnabled() && v.presentationContent) return PresentationState::make();
  if (auto stage = findAvailable(stageCams, deviceId_, random)) return stage;
  // Reached when no other camera can be picked, for example with only free and blocked ones.
  return self();
}

bool StageState::equals(const State& other) const {
  auto stage = dynamic_cast<const StageState*>(&other);
  return stage && stage->deviceId_ == deviceId_;
}

std::string StageState::toString() const {
  return "StageState[deviceId=" + std::to_string(deviceId_) + "]";
}

// ---- AudienceState

bool AudienceState::blockFree(const Variables&, const AutoCutConfig&) const {
  return false;
}

core::LinearRange AudienceState::getFreeTime(const AutoCutConfig& config, bool) const {
  // The other styles share one range.
  if (config.style() == AutoCutStyle::GAMER) return {2, 5, false};
  return {4, 8, false};
}

StatePtr AudienceState::nextFree(const Variables&, const Variables& v, const AutoCutConfig& config,
                                 const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                                 RandomSource& random) const {
  if (config.pipEnabled() && v.speakerTracking && presentationChange(v)) {
    if (auto pip = PIPState::findAvailable(speakers, -1, random)) return pip;
  }
  // Focus overrides both applause and a presentation change; without it the speaker has to wait
  // until neither is present.
  if (config.speakerEnabled() && v.speakerTracking && (v.speakerFocus || (!presentationChange(v) && !v.applause))) {
    if (auto speaker = SpeakerState::findAvailable(speakers, true, -1, random)) return speaker;
  }
  if (config.presentationEnabled() && presentationChange(v)) return PresentationState::make();
  // Applause holds the audience shot even if stage cameras are ready. Once it ends, a null from
  // the picker below also means staying.
  if (v.applause) return nullptr;
  return StageState::findAvailable(stageCams, -1, random);
}

StatePtr AudienceState::nextStale(const Variables&, const Variables& v, const AutoCutConfig& config,
                                  const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                                  RandomSource& random) const {
  // Keeps an empty list from giving the generic speaker before the other rules are tried; that
  // case is handled in nextStaleApplauseStopped. A speaking speaker is taken here whatever the
  // config says about speaker shots.
  if (!speakers.empty()) {
    if (auto speaker = SpeakerState::findAvailable(speakers, true, -1, random)) return speaker;
  }
  if (!v.applause) {
    if (auto next = nextStaleApplauseStopped(v, config, speakers, random)) return next;
  }
  // Also reached during applause, so a stale audience shot does give way to a stage camera.
  if (auto stage = StageState::findAvailable(stageCams, -1, random)) return stage;
  return self();
}

StatePtr AudienceState::nextStaleApplauseStopped(const Variables& v, const AutoCutConfig& config,
                                                 const std::vector<Speaker>& speakers, RandomSource& random) const {
  if (config.pipEnabled() && v.presentationContent && v.speakerTracking) {
    if (auto pip = PIPState::findAvailable(speakers, -1, random)) return pip;
  }
  if (config.presentationEnabled() && v.presentationContent) return PresentationState::make();
  // Takes up the empty list that nextStale skipped: with tracking, no content and no applause the
  // generic speaker follows.
  if (config.speakerEnabled() && !v.presentationContent && v.speakerTracking && speakers.empty()) {
    return SpeakerState::of(-1);
  }
  // Null sends nextStale on to the stage cameras.
  return nullptr;
}

bool AudienceState::equals(const State& other) const {
  return dynamic_cast<const AudienceState*>(&other) != nullptr;
}

std::string AudienceState::toString() const {
  return "AudienceState[]";
}

}  // namespace tavo::autocut
