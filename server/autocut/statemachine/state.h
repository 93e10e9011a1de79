#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autocut/config/auto_cut_config.h"
#include "autocut/statemachine/decision_records.h"
#include "autocut/statemachine/random_source.h"
#include "core/linear_range.h"

namespace tavo::autocut {

// One shot that can be on air: stage, speaker, picture-in-picture, presentation or audience. Its rules tell
// the state machine what follows it. A rule answers null for no change, the very object it was called on for
// "stay and restart FREE", and any other state for a cut to it; the machine tells the two by identity, so
// states always live in shared_ptrs (build them with make_shared).
class State : public std::enable_shared_from_this<State> {
 public:
  virtual ~State() = default;

  // True holds the shot in FREE: no stale timer.
  virtual bool blockFree(const Variables& variables, const AutoCutConfig& config) const = 0;
  // Seconds the shot stays FREE before it goes stale.
  virtual core::LinearRange getFreeTime(const AutoCutConfig& config, bool speakersPresent) const = 0;
  virtual StatePtr nextFree(const Variables& previous, const Variables& variables, const AutoCutConfig& config,
                            const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                            RandomSource& random) const = 0;
  virtual StatePtr nextStale(const Variables& previous, const Variables& variables, const AutoCutConfig& config,
                             const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                             RandomSource& random) const = 0;

  // Value equality: the same kind of shot of the same device or speaker.
  virtual bool equals(const State& other) const = 0;
  virtual std::string toString() const = 0;

  // A speaker is both speaking and blocked.
  static bool isActiveSpeakerBlocked(const std::vector<Speaker>& speakers);
  // What would follow if a stage camera were ready: the rules see one stage camera, device 0 at its preset.
  // Nothing while LOCKED, without asking the rules.
  StatePtr nextAssumingOptimalScheduling(SubState subState, const Variables& previous, const Variables& variables,
                                         const AutoCutConfig& config, const std::vector<Speaker>& speakers,
                                         RandomSource& random) const;

 protected:
  StatePtr self() const { return shared_from_this(); }
};

// A shot that belongs to one speaker, named by their audio device (-1: any speaker).
class HasSpeaker {
 public:
  virtual ~HasSpeaker() = default;
  virtual std::int64_t audioDeviceId() const = 0;
  // The first speaker of the list with my audio device.
  std::optional<Speaker> findMySpeaker(const std::vector<Speaker>& speakers) const;
};

// Value equality of two possibly absent states.
bool sameState(const StatePtr& a, const StatePtr& b);

}  // namespace tavo::autocut
