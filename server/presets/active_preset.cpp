#include "presets/active_preset.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tavo::presets {

void ActivePreset::setApplied(const db::PresetCommand& command, bool applied) {
  recordApplied(command, applied);
}

ActivePreset::AppliedChange ActivePreset::recordApplied(const db::PresetCommand& command, bool applied) {
  std::lock_guard lock(mutex_);
  AppliedChange change{};
  change.wasApplied = isAppliedLocked();
  auto entry = std::find_if(applied_.begin(), applied_.end(), [&](const auto& kept) { return kept.first == command; });
  if (entry == applied_.end()) {
    applied_.emplace_back(command, applied);
    appliedCount_ += applied ? 1 : 0;
  } else if (entry->second != applied) {
    appliedCount_ += applied ? 1 : -1;
    entry->second = applied;
  }
  maxAppliedCommands_ = std::max(maxAppliedCommands_, appliedCount_);
  change.nowApplied = isAppliedLocked();
  change.hasBeenApplied = hasBeenAppliedLocked();
  return change;
}

bool ActivePreset::isAppliedLocked() const {
  return static_cast<std::size_t>(appliedCount_) == applied_.size();
}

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
  for (const auto& [command, applied] : applied_) commands.emplace(command, applied);
  return commands;
}

std::int32_t ActivePreset::getMaxAppliedCommands() const {
  std::lock_guard lock(mutex_);
  return maxAppliedCommands_;
}

void ActivePreset::addFollower(std::shared_ptr<MoveFollower> follower) {
  std::unique_lock lock(mutex_);
  if (replaced_.load()) {
    lock.unlock();
    follower->subscription.cancel();
    return;
  }
  followers_.push_back(std::move(follower));
}

std::vector<std::shared_ptr<MoveFollower>> ActivePreset::replace() {
  std::lock_guard lock(mutex_);
  replaced_.store(true);
  return std::exchange(followers_, {});
}

std::size_t ActivePreset::subscriptionCount() const {
  std::lock_guard lock(mutex_);
  return followers_.size();
}

std::string ActivePreset::toString() const {
  std::lock_guard lock(mutex_);
  std::string applied = "{";
  bool first = true;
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
