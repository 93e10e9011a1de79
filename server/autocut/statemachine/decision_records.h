#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/enum_names.h"

namespace tavo::autocut {

class State;
using StatePtr = std::shared_ptr<const State>;

// The conditions a shot decision reads, gathered by the automatic-cutting service from events and roles. The
// state machine keeps the previous snapshot so that rules can see what changed.
struct Variables {
  bool presentationContent = false;  // the presentation shows content, not black
  bool speakerTracking = false;      // a speaker camera follows a person
  bool applause = false;             // an audio device hears the audience
  bool animation = false;            // the presentation moves
  bool cut = false;                  // the presentation's content has just changed (a new slide)
  bool speakerFocus = false;         // a speaker device reports speaker focus

  Variables withCut(bool value) const {
    auto copy = *this;
    copy.cut = value;
    return copy;
  }
  bool operator==(const Variables&) const = default;
  std::string toString() const;
};

// One speaker as automatic cutting sees them, named by the audio device that hears them.
struct Speaker {
  std::int64_t audioDeviceId = 0;
  bool speaking = false;      // the dominant speaker now, detected or overridden
  bool available = false;     // a speaker camera can take the shot
  bool pipAvailable = false;  // a picture-in-picture shot is possible
  bool blocked = false;       // the speaker's camera is blocked now

  bool operator==(const Speaker&) const = default;
  std::string toString() const;
};

// How ready a stage camera is: a fixed stage camera is STATIC, a speaker camera at one of its stage presets
// APPLIED; FREE and BLOCKED ones are never taken.
enum class StageCamState { BLOCKED, FREE, APPLIED, STATIC };
std::string toString(StageCamState state);

struct StageCam {
  std::int64_t deviceId = 0;
  StageCamState state = StageCamState::BLOCKED;

  bool operator==(const StageCam&) const = default;
  std::string toString() const;
};

// How long a role's shot stays on programme: at least `min` seconds (instead of the locked time), stale after
// `max` seconds (-1: never). Every construction normalises, so no instance holds values outside those rules.
class ProgramTimeOverride {
 public:
  static constexpr std::int32_t kNeverStale = -1;

  // min is clamped to [1, 300]; max stays -1 only when it is exactly -1, else is clamped to [min, 300].
  ProgramTimeOverride(std::int32_t minProgramTimeSeconds, std::int32_t maxProgramTimeSeconds);
  static std::optional<ProgramTimeOverride> normalizedOrNull(const std::optional<ProgramTimeOverride>& given);

  std::int32_t minProgramTimeSeconds() const { return min_; }
  std::int32_t maxProgramTimeSeconds() const { return max_; }

  bool operator==(const ProgramTimeOverride&) const = default;
  std::string toString() const;

 private:
  std::int32_t min_;
  std::int32_t max_;
};

// The timing phase of the shot on air.
enum class SubState { LOCKED, FREE, STALE };
std::string toString(SubState subState);

// What the state machine publishes each time its timing changes; times in seconds, -1.0 when no timer runs.
struct StatePair {
  StatePtr state;
  std::optional<SubState> subState;
  double scheduledTime = -1.0;
  double remainingTime = -1.0;

  // The state by value, not by identity.
  bool operator==(const StatePair& other) const;
  // "StageState[deviceId=3] / FREE".
  std::string toString() const;
};

}  // namespace tavo::autocut

namespace tavo::core {

template <>
struct EnumNames<autocut::StageCamState> {
  static constexpr std::string_view kTypeName = "StageCamState";
  static constexpr std::array kValues{std::pair{autocut::StageCamState::BLOCKED, std::string_view("BLOCKED")},
                                      std::pair{autocut::StageCamState::FREE, std::string_view("FREE")},
                                      std::pair{autocut::StageCamState::APPLIED, std::string_view("APPLIED")},
                                      std::pair{autocut::StageCamState::STATIC, std::string_view("STATIC")}};
};

template <>
struct EnumNames<autocut::SubState> {
  static constexpr std::string_view kTypeName = "SubState";
  static constexpr std::array kValues{std::pair{autocut::SubState::LOCKED, std::string_view("LOCKED")},
                                      std::pair{autocut::SubState::FREE, std::string_view("FREE")},
                                      std::pair{autocut::SubState::STALE, std::string_view("STALE")}};
};

}  // namespace tavo::core
