/*
 * Decides what follows a speaker shot, a PiP or a full presentation, and how long each one stays
 * before it is free. nextFree may answer null, which means no cut, while nextStale falls back to
 * self() when no rule applies. Both return at the first rule that matches, so moving a rule
 * changes the outcome and, as the pickers may draw, possibly the sequence of random numbers too.
 * Device id -1 stands for a generic speaker, used when there is no speaker list to choose from.
 */
#include "autocut/statemachine/shot_rules.h"
#include "autocut/statemachine/shots.h"

namespace tavo::autocut {

using detail::presentationChange;

namespace {

// Excludes no device, as the current shot in this file is never a stage camera.
StatePtr stagePick(const std::vector<StageCam>& stageCams, RandomSource& random) {
  return StageState::findAvailable(stageCams, -1, random);
}

}  // namespace

// ---- SpeakerState

StatePtr SpeakerState::findAvailable(const std::vector<Speaker>& speakers, bool speakingRequired,
                                     std::int64_t excluded, RandomSource& random) {
  // No list means the generic speaker, while a list without a suitable entry gives null below.
  // Callers that do not want the generic shot must check for an empty list first.
  if (speakers.empty()) return of(-1);
  // Points into the caller's list and is used only until the chosen id is read.
  std::vector<const Speaker*> candidates;
  for (const auto& speaker : speakers) {
    if (speaker.audioDeviceId != excluded && speaker.available && (!speakingRequired || speaker.speaking)) {
      candidates.push_back(&speaker);
    }
  }
  auto chosen = detail::choose(candidates, random);
  return chosen ? of(chosen->audioDeviceId) : nullptr;
}

bool SpeakerState::blockFree(const Variables&, const AutoCutConfig& config) const {
  // Unlike PiP and presentation shots, a speaker shot is not held by an animation or a cut.
  return config.keepSpeaker();
}

core::LinearRange SpeakerState::getFreeTime(const AutoCutConfig& config, bool speakersPresent) const {
  switch (config.style()) {
    case AutoCutStyle::GRANDPA:
      return speakersPresent ? core::LinearRange(20, 60, false) : core::LinearRange(80, 120, false);
    case AutoCutStyle::BALANCED:
      return speakersPresent ? core::LinearRange(10, 30, false) : core::LinearRange(40, 70, false);
    case AutoCutStyle::GAMER:
      return speakersPresent ? core::LinearRange(10, 15, false) : core::LinearRange(10, 20, false);
  }
  // Reached only for a value outside the three styles; it equals BALANCED with speakers present.
  return {10, 30, false};
}

bool SpeakerState::canUpgradeToPip(const std::vector<Speaker>& speakers) const {
  // The generic speaker and an empty list offer no entry to check, so PiP is allowed. Otherwise
  // the shot's own id must be listed and ready; an id that has dropped out of the list gives
  // false.
  if (audioDeviceId_ == -1 || speakers.empty()) return true;
  return std::any_of(speakers.begin(), speakers.end(), [this](const Speaker& s) {
    return s.audioDeviceId == audioDeviceId_ && s.available && s.pipAvailable;
  });
}

bool SpeakerState::hasStoppedSpeaking(const std::vector<Speaker>& speakers) const {
  if (speakers.empty()) return false;
  // The generic speaker counts as stopped once a list exists, so nextFree looks for a real one:
  // with speaker 2 speaking, -1 hands over to 2.
  if (audioDeviceId_ == -1) return true;
  // An id missing from the list does not count as stopped.
  return std::any_of(speakers.begin(), speakers.end(),
                     [this](const Speaker& s) { return s.audioDeviceId == audioDeviceId_ && !s.speaking; });
}

StatePtr SpeakerState::nextFree(const Variables&, const Variables& v, const AutoCutConfig& config,
                                const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                                RandomSource& random) const {
  // Keeps the same speaker and does not ask for pipAvailable, which nextStale does through
  // canUpgradeToPip.
  if (config.pipEnabled() && presentationChange(v) && v.speakerTracking) return PIPState::of(audioDeviceId_);
  if (config.presentationEnabled() && presentationChange(v)) return PresentationState::make();
  // False for an empty list, so the search below finds a real speaker or null and never the
  // generic one.
  if (hasStoppedSpeaking(speakers)) {
    if (auto other = findAvailable(speakers, true, audioDeviceId_, random)) return other;
  }
  if (config.audienceEnabled() && v.applause) return AudienceState::make();
  return nextFreeTryUnblocking(v, config, speakers, stageCams, random);
}

StatePtr SpeakerState::nextFreeTryUnblocking(const Variables& v, const AutoCutConfig& config,
                                             const std::vector<Speaker>& speakers,
                                             const std::vector<StageCam>& stageCams, RandomSource& random) const {
  bool blocked = isActiveSpeakerBlocked(speakers);
  // With applause nextFree gets here only if audience shots are off, and a stage camera then takes
  // their place.
  if (!v.speakerTracking || v.applause || blocked) {
    if (auto stage = stagePick(stageCams, random)) return stage;
  }
  if (blocked) {
    // Speech is not required: if speaker 1 speaks but is blocked, a silent but available speaker 2
    // is taken.
    if (auto other = findAvailable(speakers, false, audioDeviceId_, random)) return other;
  }
  // A good speaker stays on air, even during applause that found no stage camera. The rules below
  // therefore run only with tracking off or the active speaker blocked.
  if (v.speakerTracking && !blocked) return nullptr;
  if (config.presentationEnabled() && v.presentationContent) return PresentationState::make();
  // A last resort that needs no applause.
  if (config.audienceEnabled()) return AudienceState::make();
  return nullptr;
}

StatePtr SpeakerState::nextStale(const Variables&, const Variables& v, const AutoCutConfig& config,
                                 const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                                 RandomSource& random) const {
  if (speakers.empty() && v.speakerFocus) return self();
  // Without this check an empty list would give the generic speaker at once, and the rules below
  // would never be reached.
  if (!speakers.empty()) {
    if (auto other = findAvailable(speakers, true, audioDeviceId_, random)) return other;
  }
  // Content is enough here, whereas nextFree waits for a presentation change.
  if (config.pipEnabled() && canUpgradeToPip(speakers) && v.speakerTracking && v.presentationContent &&
      !v.applause) {
    return PIPState::of(audioDeviceId_);
  }
  if (config.presentationEnabled() && v.presentationContent && !v.applause) return PresentationState::make();
  // Animation rules the audience out: with tracking, applause and animation, but PiP and
  // presentation shots off, the choice falls to a stage camera.
  if (config.audienceEnabled() && v.applause && !v.animation) return AudienceState::make();
  if (auto stage = stagePick(stageCams, random)) return stage;
  if (config.audienceEnabled() && !v.speakerTracking) return AudienceState::make();
  return self();
}

bool SpeakerState::equals(const State& other) const {
  // The cast gives null for another kind of shot, so a PiP and a speaker shot with the same id
  // differ.
  auto speaker = dynamic_cast<const SpeakerState*>(&other);
  return speaker && speaker->audioDeviceId_ == audioDeviceId_;
}

std::string SpeakerState::toString() const {
  return "SpeakerState[" + std::to_string(audioDeviceId_) + "]";
}

// ---- PIPState

StatePtr PIPState::findAvailable(const std::vector<Speaker>& speakers, std::int64_t excluded, RandomSource& random) {
  if (speakers.empty()) return of(-1);
  std::vector<const Speaker*> candidates;
  for (const auto& speaker : speakers) {
    // Speech is always required here, so a silent speaker is never offered for a PiP.
    if (speaker.audioDeviceId != excluded && speaker.available && speaker.speaking && speaker.pipAvailable) {
      candidates.push_back(&speaker);
    }
  }
  auto chosen = detail::choose(candidates, random);
  return chosen ? of(chosen->audioDeviceId) : nullptr;
}

bool PIPState::blockFree(const Variables& v, const AutoCutConfig& config) const {
  // Keeps the slide on screen while it is changing.
  return config.keepPresentation() || v.animation || v.cut;
}

core::LinearRange PIPState::getFreeTime(const AutoCutConfig& config, bool) const {
  switch (config.style()) {
    case AutoCutStyle::GRANDPA:
      return {30, 80, false};
    case AutoCutStyle::BALANCED:
      return {20, 30, false};
    case AutoCutStyle::GAMER:
      return {5, 10, false};
  }
  return {20, 30, false};
}

bool PIPState::isSingleSpeakerFocus(const Variables& v, const AutoCutConfig& config,
                                    const std::vector<Speaker>& speakers) const {
  return config.speakerEnabled() && speakers.empty() && v.speakerFocus;
}

StatePtr PIPState::nextFree(const Variables&, const Variables& v, const AutoCutConfig& config,
                            const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                            RandomSource& random) const {
  // Comes first because with no list there is no entry to look up below.
  if (isSingleSpeakerFocus(v, config, speakers)) return SpeakerState::of(-1);
  auto mine = findMySpeaker(speakers);
  // Another speaker is sought only if the current one is listed and silent or unavailable; finding
  // nobody falls through.
  if (mine && !(mine->speaking && mine->available)) {
    if (auto other = findAvailable(speakers, audioDeviceId_, random)) return other;
  }
  // Without an entry of its own the shot takes tracking as the sign that the speaker can be shown.
  // A silent speaker still counts as available.
  bool speakerAvailable = mine ? mine->available : v.speakerTracking;
  return nextFreeWhenSpeaking(v, config, stageCams, random, speakerAvailable);
}

StatePtr PIPState::nextFreeWhenSpeaking(const Variables& v, const AutoCutConfig& config,
                                        const std::vector<StageCam>& stageCams, RandomSource& random,
                                        bool speakerAvailable) const {
  bool presentationTrigger = config.presentationEnabled() && presentationChange(v);
  bool speakerLost = !config.speakerEnabled() || !speakerAvailable;
  bool presentationGone = !config.presentationEnabled() || !v.presentationContent;
  // A presentation change outranks applause, so the audience has to wait.
  if (config.audienceEnabled() && v.applause && !presentationTrigger) return AudienceState::make();
  if (presentationTrigger) return nextFreeWhenInvalidated(config, speakerLost, presentationGone);
  // With a usable speaker and no applause stage cameras are not considered; the shot holds or
  // shrinks to the speaker.
  if (config.speakerEnabled() && speakerAvailable && !v.applause) {
    return nextFreeWhenInvalidated(config, speakerLost, presentationGone);
  }
  if (auto stage = stagePick(stageCams, random)) return stage;
  return nextFreeWhenInvalidated(config, speakerLost, presentationGone);
}

// Keeps whichever half is still usable. PiP 1 without content becomes speaker 1, without its
// speaker it becomes the presentation, and with both halves intact null leaves it on air.
StatePtr PIPState::nextFreeWhenInvalidated(const AutoCutConfig& config, bool speakerLost,
                                           bool presentationGone) const {
  if (speakerLost && !presentationGone) return PresentationState::make();
  if (!speakerLost && presentationGone) return SpeakerState::of(audioDeviceId_);
  if (speakerLost && presentationGone) return config.audienceEnabled() ? AudienceState::make() : nullptr;
  return nullptr;
}

StatePtr PIPState::nextStale(const Variables&, const Variables& v, const AutoCutConfig& config,
                             const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                             RandomSource& random) const {
  if (presentationChange(v)) return self();
  if (config.audienceEnabled() && v.applause) return AudienceState::make();
  if (speakers.empty() && config.speakerEnabled() && v.speakerTracking) return SpeakerState::of(audioDeviceId_);
  // An empty list would give the generic speaker and hide the stage cameras below.
  if (!speakers.empty()) {
    if (auto speaker = SpeakerState::findAvailable(speakers, true, -1, random)) return speaker;
  }
  if (auto stage = stagePick(stageCams, random)) return stage;
  return self();
}

bool PIPState::equals(const State& other) const {
  auto pip = dynamic_cast<const PIPState*>(&other);
  return pip && pip->audioDeviceId_ == audioDeviceId_;
}

std::string PIPState::toString() const {
  return "PIPState[" + std::to_string(audioDeviceId_) + "]";
}

// ---- PresentationState

bool PresentationState::blockFree(const Variables& v, const AutoCutConfig& config) const {
  return config.keepPresentation() || v.animation || v.cut;
}

core::LinearRange PresentationState::getFreeTime(const AutoCutConfig& config, bool) const {
  switch (config.style()) {
    case AutoCutStyle::GRANDPA:
      return {15, 25, false};
    case AutoCutStyle::BALANCED:
      return {8, 15, false};
    case AutoCutStyle::GAMER:
      return {3, 6, false};
  }
  return {8, 15, false};
}

StatePtr PresentationState::nextFree(const Variables&, const Variables& v, const AutoCutConfig& config,
                                     const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                                     RandomSource& random) const {
  // Applause during an animation or a cut is no reason to leave the slide. With audience shots off
  // this flag still matters, as it opens the way to a stage camera.
  bool applauseOnly = v.applause && !v.animation && !v.cut;
  if (config.audienceEnabled() && applauseOnly) return AudienceState::make();
  if (config.pipEnabled() && v.speakerTracking && v.presentationContent && !applauseOnly) {
    // An empty speaker list gives the generic PiP -1, so null means that nobody listed qualifies.
    if (auto pip = PIPState::findAvailable(speakers, -1, random)) return pip;
  }
  if (auto next = nextFreeStageOrSpeaker(v, config, speakers, stageCams, random, applauseOnly)) return next;
  if (config.audienceEnabled()) {
    // Content on air holds the shot; the audience follows only if the content is gone or
    // presentation shots are off.
    if (config.presentationEnabled() && v.presentationContent) return nullptr;
    return AudienceState::make();
  }
  return nullptr;
}

StatePtr PresentationState::nextFreeStageOrSpeaker(const Variables& v, const AutoCutConfig& config,
                                                   const std::vector<Speaker>& speakers,
                                                   const std::vector<StageCam>& stageCams, RandomSource& random,
                                                   bool applauseOnly) const {
  // Drawn before any test, as the rules below may not use it.
  auto candidate = SpeakerState::findAvailable(speakers, true, -1, random);
  // The candidate is also set for an empty list, as the generic speaker, so tracking has to decide
  // whether it counts.
  bool speakerReady = config.speakerEnabled() && v.speakerTracking && candidate;
  if (speakerReady && v.speakerFocus) return candidate;
  if (speakerReady && !v.presentationContent && !applauseOnly) return candidate;
  // Content holds the shot against a ready speaker unless there is focus, which was handled above.
  if (v.presentationContent && !applauseOnly) return nullptr;
  if (auto stage = stagePick(stageCams, random)) return stage;
  // A ready speaker gets this far only during plain applause without a stage camera.
  if (speakerReady) return candidate;
  return nullptr;
}

StatePtr PresentationState::nextStale(const Variables&, const Variables& v, const AutoCutConfig& config,
                                      const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                                      RandomSource& random) const {
  if (presentationChange(v)) return self();
  if (config.audienceEnabled() && v.applause) return AudienceState::make();
  // Applause blocks the speaker even when audience shots are off, which leaves the stage cameras.
  if (config.speakerEnabled() && v.speakerTracking && !v.applause) {
    if (auto speaker = SpeakerState::findAvailable(speakers, true, -1, random)) return speaker;
  }
  if (auto stage = stagePick(stageCams, random)) return stage;
  return self();
}

bool PresentationState::equals(const State& other) const {
  return dynamic_cast<const PresentationState*>(&other) != nullptr;
}

std::string PresentationState::toString() const {
  return "PresentationState[]";
}

}  // namespace tavo::autocut
