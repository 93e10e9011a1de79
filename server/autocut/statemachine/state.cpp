/*
 * Holds the parts of a shot that do not depend on its kind: a prediction that sends the
 * observations through the shot's own rules with a made-up camera list, a speaker lookup and a
 * null-tolerant comparison.
 */
#include "autocut/statemachine/state.h"

#include <algorithm>

namespace tavo::autocut {

bool State::isActiveSpeakerBlocked(const std::vector<Speaker>& speakers) {
  return std::any_of(speakers.begin(), speakers.end(), [](const Speaker& s) { return s.speaking && s.blocked; });
}

StatePtr State::nextAssumingOptimalScheduling(SubState subState, const Variables& previous,
                                              const Variables& variables, const AutoCutConfig& config,
                                              const std::vector<Speaker>& speakers, RandomSource& random) const {
  // Built once and shared by later calls. The rules get this list in place of real cameras, so the
  // prediction does not depend on where those stand.
  static const std::vector<StageCam> kPreparedStageCamera{{0, StageCamState::APPLIED}};
  switch (subState) {
    case SubState::LOCKED:
      return nullptr;
    case SubState::FREE:
      return nextFree(previous, variables, config, speakers, kPreparedStageCamera, random);
    case SubState::STALE:
      return nextStale(previous, variables, config, speakers, kPreparedStageCamera, random);
  }
  return nullptr;
}

std::optional<Speaker> HasSpeaker::findMySpeaker(const std::vector<Speaker>& speakers) const {
  auto found = std::find_if(speakers.begin(), speakers.end(),
                            [this](const Speaker& s) { return s.audioDeviceId == audioDeviceId(); });
  // No match gives an empty optional; a match is returned as a copy that outlives the list.
  if (found == speakers.end()) return std::nullopt;
  return *found;
}

bool sameState(const StatePtr& a, const StatePtr& b) {
  // Two absent states are equal; one absent state equals no present one.
  if (!a || !b) return !a && !b;
  return a->equals(*b);
}

}  // namespace tavo::autocut
