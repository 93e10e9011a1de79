/*
 * Tracks which commands of a preset are currently applied, and hands out the targets and followers
 * tied to its camera moves. Each report of a command updates a list and two counters, from which
 * both "applied now" and "was fully applied at some time" are answered without walking the list.
 * Followers gather until the preset is replaced; the list then passes to the caller, and a
 * follower arriving later is cancelled at once. One mutex guards the commands, the counters and
 * the followers, and methods ending in Locked expect it to be held.
 */
#include "presets/active_preset.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace tavo::presets {
namespace {

// Copies a command into its recorded form, in which the settings command sits behind a unique_ptr
// and the other kinds are held directly. The variant's own size thus doesn't depend on the
// settings command.
template <typename Recorded>
Recorded recordOf(const db::PresetCommand& command) {
  return std::visit(
      [](const auto& kind) -> Recorded {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, db::ChangeComponentSettingsCommand>) {
          return std::make_unique<const Kind>(kind);
        } else {
          return kind;
        }
      },
      command);
}

template <typename Recorded>
bool isRecordOf(const Recorded& recorded, const db::PresetCommand& command) {
  // Equal indexes must mean the same kind, so both variants have to list their alternatives in the
  // same order; otherwise the std::get calls below would throw.
  if (recorded.index() != command.index()) return false;
  return std::visit(
      [&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, db::ChangeComponentSettingsCommand>) {
          // Compares the commands themselves; comparing the pointers would never find a match.
          return *std::get<std::unique_ptr<const Kind>>(recorded) == kind;
        } else {
          return std::get<Kind>(recorded) == kind;
        }
      },
      command);
}

// The inverse of recordOf: gives back a full copy that shares nothing with the record.
template <typename Recorded>
db::PresetCommand commandOf(const Recorded& recorded) {
  return std::visit(
      [](const auto& kind) -> db::PresetCommand {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, std::unique_ptr<const db::ChangeComponentSettingsCommand>>) {
          return *kind;
        } else {
          return kind;
        }
      },
      recorded);
}

}  // namespace

void ActivePreset::setApplied(const db::PresetCommand& command, bool applied) {
  recordApplied(command, applied);
}

// Finds or adds the command and reports the state before and after under one lock, so no other
// change falls between. `record` runs just for a command not seen before, so repeated reports copy
// nothing. With A applied and B not, the count is 1 of 2; reporting B as applied makes it 2 of 2,
// so wasApplied is false and nowApplied is true.
template <typename Matches, typename Record>
ActivePreset::AppliedChange ActivePreset::recordAppliedOf(const Matches& matches, const Record& record, bool applied) {
  std::lock_guard lock(mutex_);
  AppliedChange change{};
  change.wasApplied = isAppliedLocked();
  auto entry =
      std::find_if(applied_.begin(), applied_.end(), [&](const Recorded& kept) { return matches(kept.command); });
  if (entry == applied_.end()) {
    applied_.push_back({record(), applied});
    // The count moves only with a new entry or a changed state, so reporting the same state twice
    // doesn't count twice.
    appliedCount_ += applied ? 1 : 0;
  } else if (entry->applied != applied) {
    appliedCount_ += applied ? 1 : -1;
    entry->applied = applied;
  }
  // The maximum never falls, which is how the preset remembers having been fully applied after a
  // command is undone.
  maxAppliedCommands_ = std::max(maxAppliedCommands_, appliedCount_);
  change.nowApplied = isAppliedLocked();
  change.hasBeenApplied = hasBeenAppliedLocked();
  return change;
}

ActivePreset::AppliedChange ActivePreset::recordApplied(const db::PresetCommand& command, bool applied) {
  return recordAppliedOf([&](const RecordedCommand& kept) { return isRecordOf(kept, command); },
                         [&] { return recordOf<RecordedCommand>(command); }, applied);
}

// Compares with the move directly, sparing the caller from wrapping it in a PresetCommand; a
// record of another kind yields a null pointer and no match.
ActivePreset::AppliedChange ActivePreset::recordApplied(const db::MoveCameraToPositionPresetCommand& move,
                                                        bool applied) {
  return recordAppliedOf(
      [&](const RecordedCommand& kept) {
        const auto* keptMove = std::get_if<db::MoveCameraToPositionPresetCommand>(&kept);
        return keptMove && *keptMove == move;
      },
      [&] { return RecordedCommand(move); }, applied);
}

// With no commands recorded this is 0 == 0, so an empty preset counts as applied.
bool ActivePreset::isAppliedLocked() const {
  return static_cast<std::size_t>(appliedCount_) == applied_.size();
}

// After 3 of 3 were applied the maximum stays 3, so this holds even when one is undone. A fourth
// command recorded as not applied makes it 4 <= 3, false again.
bool ActivePreset::hasBeenAppliedLocked() const {
  return static_cast<std::int64_t>(applied_.size()) <= maxAppliedCommands_;
}

bool ActivePreset::isApplied() const {
  std::lock_guard lock(mutex_);
  return isAppliedLocked();
}

bool ActivePreset::hasBeenApplied() const {
  std::lock_guard lock(mutex_);
  return hasBeenAppliedLocked();
}

ActivePreset::AppliedCommands ActivePreset::getAppliedCommands() const {
  std::lock_guard lock(mutex_);
  return appliedCommandsLocked();
}

ActivePreset::AppliedCommands ActivePreset::appliedCommandsLocked() const {
  AppliedCommands commands;
  for (const auto& [command, applied] : applied_) commands.emplace(commandOf(command), applied);
  return commands;
}

std::int32_t ActivePreset::getMaxAppliedCommands() const {
  std::lock_guard lock(mutex_);
  return maxAppliedCommands_;
}

// The returned pointer shares ownership of the whole preset, so the raw `this` in the target stays
// valid as long as the target is held. `self` must own this very object. No lock is taken here, so
// calls for one preset must not overlap.
std::shared_ptr<const MoveFollower::Target> ActivePreset::targetOf(const std::shared_ptr<ActivePreset>& self,
                                                                   const db::MoveCameraToPositionPresetCommand& move,
                                                                   const geometry::PTZPosition& sentTo) {
  assert(self.get() == this);
  // Pointers to elements are handed out, so the vector must never reallocate: it is filled up to
  // its capacity and no further.
  if (targets_.size() < targets_.capacity()) {
    targets_.push_back({move, sentTo, this});
    return std::shared_ptr<const MoveFollower::Target>(self, &targets_.back());
  }
  // More moves than the preset was made for: a target of its own, which holds the preset as the kept ones do.
  struct Held {
    MoveFollower::Target target;
    std::shared_ptr<ActivePreset> activePreset;
  };
  auto held = std::make_shared<const Held>(Held{{move, sentTo, this}, self});
  // Points at the member but owns the surrounding Held, and through it the preset.
  return std::shared_ptr<const MoveFollower::Target>(held, &held->target);
}

void ActivePreset::addFollower(std::shared_ptr<MoveFollower> follower) {
  std::unique_lock lock(mutex_);
  // replaceInto sets the flag under the same mutex, so a follower either lands in the list handed
  // over or is cancelled here; none is left behind.
  if (replaced_.load()) {
    // Released first, so that whatever cancelling sets off doesn't run while the mutex is held.
    lock.unlock();
    follower->subscription.cancel();
    return;
  }
  followers_.push_back(std::move(follower));
}

ActivePreset::Followers ActivePreset::replace() {
  Followers followers;
  replaceInto(followers);
  return followers;
}

// Hands the followers over without cancelling them, which is left to the caller. A list already
// holding some is appended to, so one list can collect from several presets.
void ActivePreset::replaceInto(Followers& into) {
  std::lock_guard lock(mutex_);
  replaced_.store(true);
  if (into.empty()) {
    into = std::move(followers_);  // takes over a list that outgrew its inline room without copying it
  } else {
    into.insert(into.end(), std::make_move_iterator(followers_.begin()), std::make_move_iterator(followers_.end()));
  }
  // After the moves the list may still hold emptied pointers, which subscriptionCount would count.
  followers_.clear();
}

std::size_t ActivePreset::subscriptionCount() const {
  std::lock_guard lock(mutex_);
  return followers_.size();
}

std::string ActivePreset::toString() const {
  std::lock_guard lock(mutex_);
  std::string applied = "{";
  bool first = true;
  // Uses the Locked variant because the mutex is already held; the single lock makes the counts
  // and the commands in the text belong to one moment.
  for (const auto& [command, isApplied] : appliedCommandsLocked()) {
    if (!first) applied += ", ";
    first = false;
    applied += db::toString(command) + "=" + (isApplied ? "true" : "false");
  }
  applied += "}";
  return "ActivePreset{id=" + std::to_string(id_) + ", subscriptions=" + std::to_string(followers_.size()) +
         ", appliedCommands=" + applied + ", automatic=" + (automatic_ ? "true" : "false") +
         ", activeSince=" + std::to_string(activeSince_) +
         ", maxAppliedCommands=" + std::to_string(maxAppliedCommands_) + "}";
}

// Unlike toString, this takes the lock separately for the maximum and for "applied", so a change
// in between can show in one and not in the other.
nlohmann::ordered_json ActivePreset::toJson() const {
  nlohmann::ordered_json json;
  json["id"] = id_;
  json["automatic"] = automatic_;
  json["maxAppliedCommands"] = getMaxAppliedCommands();
  json["trackingSinceUnapplied"] = isTrackingSinceUnapplied();
  json["applied"] = isApplied();
  return json;
}

}  // namespace tavo::presets
