#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preference_store.h"

namespace tavo::core {

// The part of a preference node that both stores share: its path and its values in memory, read under a lock.
// Subclasses decide how writes reach durable storage, holding `mutex_` while they change `values_`.
class MapPreferenceNode : public PreferenceNode {
 public:
  explicit MapPreferenceNode(std::string path) : path_(std::move(path)) {}

  // PreferenceNode
  const std::string& path() const override { return path_; }

  std::optional<std::string> get(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

  std::vector<std::string> keys() const override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& [key, value] : values_) keys.push_back(key);
    return keys;
  }

 protected:
  const std::string path_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace tavo::core
