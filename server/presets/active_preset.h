#pragma once

#include <atomic>
#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "db/preset_command.h"
#include "geometry/ptz_position.h"
#include "runtime/subscription.h"

namespace tavo::ptz {
class PTZState;
}

namespace tavo::presets {

class ActivePreset;

// One camera move of a preset following its camera's state updates. It is set up the first time a preset moves
// that camera state; the next execution that moves the same camera state (the same preset again, or the one
// that replaces it) takes it over and points it at its own move and active preset, so switching presets
// subscribes to nothing new.
struct MoveFollower {
  // What updates are judged by; replaced whole, so a callback never pairs one preset's move with another's. It
  // lives in its active preset (ActivePreset::targetOf), so whoever holds it holds the preset.
  struct Target {
    db::MoveCameraToPositionPresetCommand command;
    geometry::PTZPosition sentTo;  // where the move sent the camera, which its arrival is judged against
    ActivePreset* activePreset;
  };
  // What the subscription's callbacks read; it owns no subscription, so they may hold it.
  struct Route {
    explicit Route(std::shared_ptr<const Target> first) : target(std::move(first)) {}
    std::atomic<std::shared_ptr<const Target>> target;
    std::atomic<bool> ended{false};  // the stream ended or failed: nothing more comes
  };

  MoveFollower(const std::shared_ptr<ptz::PTZState>& followed, std::shared_ptr<const Target> first)
      : state(followed), route(std::make_shared<Route>(std::move(first))) {}

  // Whether an execution moving the camera state `current` can take this follower over. The caller holds
  // `current`, so sharing its owner means it is the followed state; no reference is taken to compare.
  bool follows(const std::shared_ptr<ptz::PTZState>& current) const {
    return current && !route->ended.load() && !state.owner_before(current) && !current.owner_before(state);
  }
  // From now on updates are judged against `target`.
  void retarget(std::shared_ptr<const Target> target) { route->target.store(std::move(target)); }

  const std::weak_ptr<ptz::PTZState> state;
  const std::shared_ptr<Route> route;
  runtime::Subscription subscription;
};

// The preset a device holds: which one, since when, whether it was started automatically, and which of its
// camera moves stand where they sent their camera now. The preset service creates one per execution and follows
// the cameras until another execution replaces it; directors, automatic cutting, the switcher's cut check and
// REST read it from any thread.
//
// Two locks: evaluations of camera states hold the evaluation lock for their whole run (they call listeners
// that may read this preset again, hence re-entrant); the applied map itself sits behind a short leaf lock
// that readers take, so a reader never waits for a listener.
class ActivePreset {
 public:
  using AppliedCommands = std::unordered_map<db::PresetCommand, bool>;
  // A preset has a handful of commands: up to this many, what it keeps of them lives in the preset itself, so
  // an execution allocates its active preset once.
  static constexpr std::size_t kCommandsKeptInline = 4;
  using Followers = boost::container::small_vector<std::shared_ptr<MoveFollower>, kCommandsKeptInline>;

  // `commands`: how many commands the preset has, so recording them, their followers and targets grows nothing.
  ActivePreset(std::int64_t id, bool automatic, std::int64_t activeSince, std::size_t commands = 0)
      : id_(id), automatic_(automatic), activeSince_(activeSince) {
    applied_.reserve(commands);
    followers_.reserve(commands);
    targets_.reserve(commands);
  }
  ActivePreset(const ActivePreset&) = delete;
  ActivePreset& operator=(const ActivePreset&) = delete;

  std::int64_t getId() const { return id_; }
  bool isAutomatic() const { return automatic_; }
  // Stopwatch reading when the execution began.
  std::int64_t getActiveSince() const { return activeSince_; }

  // Records whether `command` is applied now and raises the high-water mark of applied commands.
  void setApplied(const db::PresetCommand& command, bool applied);
  struct AppliedChange {
    bool wasApplied;      // isApplied() just before
    bool nowApplied;      // isApplied() just after
    bool hasBeenApplied;  // hasBeenApplied() just after
  };
  // setApplied() with the readings around it taken under the same lock.
  AppliedChange recordApplied(const db::PresetCommand& command, bool applied);
  // The same for a move, which an evaluation has as it is: no command is built to be compared.
  AppliedChange recordApplied(const db::MoveCameraToPositionPresetCommand& move, bool applied);
  // Every recorded command applied now; true without any.
  bool isApplied() const;
  // All recorded commands were applied at once at some moment; true without any.
  bool hasBeenApplied() const;
  // A copy: the map changes under the evaluations.
  AppliedCommands getAppliedCommands() const;
  std::int32_t getMaxAppliedCommands() const;

  bool isTrackingSinceUnapplied() const { return trackingSinceUnapplied_.load(); }
  void setTrackingSinceUnapplied(bool tracking) { trackingSinceUnapplied_.store(tracking); }

  // The target a follower of `move`, which sent its camera to `sentTo`, points at; kept in this preset and
  // holding `self`, which is this preset. Called by the executing thread only.
  std::shared_ptr<const MoveFollower::Target> targetOf(const std::shared_ptr<ActivePreset>& self,
                                                       const db::MoveCameraToPositionPresetCommand& move,
                                                       const geometry::PTZPosition& sentTo);
  // Keeps the follower of one of this preset's camera moves; one that comes after replace() is ended.
  void addFollower(std::shared_ptr<MoveFollower> follower);
  // Freezes the preset (later evaluations change nothing) and hands its followers to the caller, who ends them
  // where no lock of an evaluation is in the way, or hands them to the next execution of the same preset.
  Followers replace();
  // replace() adding the followers to `into`, for an execution that collects those of every preset it replaces.
  void replaceInto(Followers& into);
  bool isReplaced() const { return replaced_.load(); }
  // How many state subscriptions the preset keeps; none once replaced.
  std::size_t subscriptionCount() const;

  // Held by every evaluation of a camera state against this preset.
  std::recursive_mutex& evaluationMutex() const { return evaluationMutex_; }

  // Same preset, same active preset: identity is the preset id.
  bool operator==(const ActivePreset& other) const { return id_ == other.id_; }

  std::string toString() const;
  // {"id", "automatic", "maxAppliedCommands", "trackingSinceUnapplied", "applied"}.
  nlohmann::ordered_json toJson() const;

 private:
  // recordApplied() of the command that `matches` finds and `record` makes.
  template <typename Matches, typename Record>
  AppliedChange recordAppliedOf(const Matches& matches, const Record& record, bool applied);
  // Both with mutex_ held.
  bool isAppliedLocked() const;
  bool hasBeenAppliedLocked() const;
  AppliedCommands appliedCommandsLocked() const;

  const std::int64_t id_;
  const bool automatic_;
  const std::int64_t activeSince_;
  std::atomic<bool> trackingSinceUnapplied_{true};
  std::atomic<bool> replaced_{false};

  mutable std::recursive_mutex evaluationMutex_;

  mutable std::mutex mutex_;  // leaf lock of the fields below
  // A recorded command: moves and gains as they are (small); a settings change, large and recorded only when
  // it failed, behind a pointer.
  using RecordedCommand = std::variant<db::MoveCameraToPositionPresetCommand, db::SetCameraGainPresetCommand,
                                       std::unique_ptr<const db::ChangeComponentSettingsCommand>>;
  struct Recorded {
    RecordedCommand command;
    bool applied;
  };
  // In the order the commands were first recorded: a preset has a handful, so a search beats hashing, and
  // AppliedCommands built by recording them in this order again iterates as one filled as they came.
  boost::container::small_vector<Recorded, kCommandsKeptInline> applied_;
  std::int32_t appliedCount_ = 0;  // entries of applied_ that are true
  std::int32_t maxAppliedCommands_ = 0;
  Followers followers_;

  // Filled only within the room made at construction (targetOf keeps any further one apart), so a target never
  // moves while callbacks read it.
  boost::container::small_vector<MoveFollower::Target, kCommandsKeptInline> targets_;
};

}  // namespace tavo::presets
