#include "presets/active_preset.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tavo::presets {

void ActivePreset::setApplied(const db::PresetCommand& command, bool applied) {
  std::lock_guard lock(mutex_);
  appliedCommands_[command] = applied;
  auto count = static_cast<std::int32_t>(
      std::count_if(appliedCommands_.begin(), appliedCommands_.end(), [](const auto& entry) { return entry.second; }));
  maxAppliedCommands_ = std::max(maxAppliedCommands_, count);
}

bool ActivePreset::isApplied() const {
  std::lock_guard lock(mutex_);
  return std::all_of(appliedCommands_.begin(), appliedCommands_.end(), [](const auto& entry) { return entry.second; });
}

bool ActivePreset::hasBeenApplied() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(appliedCommands_.size()) <= maxAppliedCommands_;
}

ActivePreset::AppliedCommands ActivePreset::getAppliedCommands() const {
  std::lock_guard lock(mutex_);
  return appliedCommands_;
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
  for (const auto& [command, isApplied] : appliedCommands_) {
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
