#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "autocut/statemachine/state.h"

namespace tavo::autocut {

// The rule operations every shot implements, in the order the state machine asks them.
#define TAVO_SHOT_RULES                                                                                           \
  bool blockFree(const Variables& variables, const AutoCutConfig& config) const override;                        \
  core::LinearRange getFreeTime(const AutoCutConfig& config, bool speakersPresent) const override;               \
  StatePtr nextFree(const Variables& previous, const Variables& variables, const AutoCutConfig& config,          \
                    const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,                \
                    RandomSource& random) const override;                                                        \
  StatePtr nextStale(const Variables& previous, const Variables& variables, const AutoCutConfig& config,         \
                     const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,               \
                     RandomSource& random) const override;                                                       \
  bool equals(const State& other) const override;                                                                \
  std::string toString() const override;

// A stage camera on air: the resting shot most rules fall back to. -1 stands for any stage camera.
class StageState final : public State {
 public:
  explicit StageState(std::int64_t deviceId) : deviceId_(deviceId) {}
  static StatePtr of(std::int64_t deviceId) { return std::make_shared<StageState>(deviceId); }
  std::int64_t deviceId() const { return deviceId_; }

  // A fixed (STATIC) camera other than `excluded`, else one standing at a stage preset (APPLIED); null when
  // neither. Several candidates: one uniform draw; a single one is taken without drawing.
  static StatePtr findAvailable(const std::vector<StageCam>& stageCams, std::int64_t excluded, RandomSource& random);
  static StatePtr findAvailable(const std::vector<StageCam>& stageCams, std::int64_t excluded, StageCamState wanted,
                                RandomSource& random);

  TAVO_SHOT_RULES

 private:
  bool isAudienceInteresting(const Variables& previous, const Variables& variables, const AutoCutConfig& config) const;
  bool isPipInteresting(const Variables& variables, const AutoCutConfig& config) const;
  bool isSpeakerInteresting(const Variables& variables, const AutoCutConfig& config,
                            const std::vector<Speaker>& speakers) const;

  std::int64_t deviceId_;
};

// The audience camera: answers applause and gives way when it stops.
class AudienceState final : public State {
 public:
  static StatePtr make() { return std::make_shared<AudienceState>(); }

  TAVO_SHOT_RULES

 private:
  StatePtr nextStaleApplauseStopped(const Variables& variables, const AutoCutConfig& config,
                                    const std::vector<Speaker>& speakers, RandomSource& random) const;
};

// A camera on one speaker; -1 is the generic speaker shot used while there are no speaker records.
class SpeakerState final : public State, public HasSpeaker {
 public:
  explicit SpeakerState(std::int64_t audioDeviceId) : audioDeviceId_(audioDeviceId) {}
  static StatePtr of(std::int64_t audioDeviceId) { return std::make_shared<SpeakerState>(audioDeviceId); }
  std::int64_t audioDeviceId() const override { return audioDeviceId_; }

  // SpeakerState(-1) for an empty list; else an available speaker other than `excluded` (and speaking, when
  // required), null when there is none.
  static StatePtr findAvailable(const std::vector<Speaker>& speakers, bool speakingRequired, std::int64_t excluded,
                                RandomSource& random);

  TAVO_SHOT_RULES

 private:
  bool canUpgradeToPip(const std::vector<Speaker>& speakers) const;
  bool hasStoppedSpeaking(const std::vector<Speaker>& speakers) const;
  StatePtr nextFreeTryUnblocking(const Variables& variables, const AutoCutConfig& config,
                                 const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                                 RandomSource& random) const;

  std::int64_t audioDeviceId_;
};

// One speaker beside the presentation.
class PIPState final : public State, public HasSpeaker {
 public:
  explicit PIPState(std::int64_t audioDeviceId) : audioDeviceId_(audioDeviceId) {}
  static StatePtr of(std::int64_t audioDeviceId) { return std::make_shared<PIPState>(audioDeviceId); }
  std::int64_t audioDeviceId() const override { return audioDeviceId_; }

  // PIPState(-1) for an empty list; else a speaker other than `excluded` who is available, speaking and has a
  // picture-in-picture input, null when there is none.
  static StatePtr findAvailable(const std::vector<Speaker>& speakers, std::int64_t excluded, RandomSource& random);

  TAVO_SHOT_RULES

 private:
  bool isSingleSpeakerFocus(const Variables& variables, const AutoCutConfig& config,
                            const std::vector<Speaker>& speakers) const;
  StatePtr nextFreeWhenSpeaking(const Variables& variables, const AutoCutConfig& config,
                                const std::vector<StageCam>& stageCams, RandomSource& random,
                                bool speakerAvailable) const;
  StatePtr nextFreeWhenInvalidated(const AutoCutConfig& config, bool speakerLost, bool presentationGone) const;

  std::int64_t audioDeviceId_;
};

// The presentation input on its own.
class PresentationState final : public State {
 public:
  static StatePtr make() { return std::make_shared<PresentationState>(); }

  TAVO_SHOT_RULES

 private:
  StatePtr nextFreeStageOrSpeaker(const Variables& variables, const AutoCutConfig& config,
                                  const std::vector<Speaker>& speakers, const std::vector<StageCam>& stageCams,
                                  RandomSource& random, bool applauseOnly) const;
};

#undef TAVO_SHOT_RULES

}  // namespace tavo::autocut
