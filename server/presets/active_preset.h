#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/preset_command.h"
#include "runtime/subscription.h"

namespace tavo::presets {

// The preset a device holds: which one, since when, whether it was started automatically, and which of its
// camera moves stand at their stored position now. The preset service creates one per execution and follows
// the cameras until another execution replaces it; directors, automatic cutting, the switcher's cut check and
// REST read it from any thread.
//
// Two locks: evaluations of camera states hold the evaluation lock for their whole run (they call listeners
// that may read this preset again, hence re-entrant); the applied map itself sits behind a short leaf lock
// that readers take, so a reader never waits for a listener.
class ActivePreset {
 public:
  using AppliedCommands = std::unordered_map<db::PresetCommand, bool>;

  ActivePreset(std::int64_t id, bool automatic, std::int64_t activeSince)
      : id_(id), automatic_(automatic), activeSince_(activeSince) {}
  ActivePreset(const ActivePreset&) = delete;
  ActivePreset& operator=(const ActivePreset&) = delete;

  std::int64_t getId() const { return id_; }
  bool isAutomatic() const { return automatic_; }
  // Stopwatch reading when the execution began.
  std::int64_t getActiveSince() const { return activeSince_; }

  // Records whether `command` is applied now and raises the high-water mark of applied commands.
  void setApplied(const db::PresetCommand& command, bool applied);
  // Every recorded command applied now; true without any.
  bool isApplied() const;
  // All recorded commands were applied at once at some moment; true without any.
  bool hasBeenApplied() const;
  // A copy: the map changes under the evaluations.
  AppliedCommands getAppliedCommands() const;
  std::int32_t getMaxAppliedCommands() const;

  bool isTrackingSinceUnapplied() const { return trackingSinceUnapplied_.load(); }
  void setTrackingSinceUnapplied(bool tracking) { trackingSinceUnapplied_.store(tracking); }

  // Keeps the state subscription of one of this preset's camera moves.
  void addSubscription(runtime::Subscription subscription);
  // Freezes the preset (later evaluations change nothing) and hands its subscriptions to the caller, who ends
  // them where no lock of an evaluation is in the way.
  std::vector<runtime::Subscription> replace();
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
  const std::int64_t id_;
  const bool automatic_;
  const std::int64_t activeSince_;
  std::atomic<bool> trackingSinceUnapplied_{true};
  std::atomic<bool> replaced_{false};

  mutable std::recursive_mutex evaluationMutex_;

  mutable std::mutex mutex_;  // leaf lock of the fields below
  AppliedCommands appliedCommands_;
  std::int32_t maxAppliedCommands_ = 0;
  std::vector<runtime::Subscription> subscriptions_;
};

}  // namespace tavo::presets
