#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preference_events.h"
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

  std::uint64_t addChangeListener(ChangeListener listener) override {
    std::lock_guard lock(listeners_->mutex);
    auto id = ++listeners_->lastId;
    listeners_->byId.emplace(id, std::make_shared<ChangeListener>(std::move(listener)));
    return id;
  }

  void removeChangeListener(std::uint64_t id) override {
    std::lock_guard lock(listeners_->mutex);
    listeners_->byId.erase(id);
  }

 protected:
  // Called by writers while they hold `mutex_`, so notifications keep the order of the changes.
  void notifyChanged(std::string_view key) {
    std::vector<std::uint64_t> ids;
    {
      std::lock_guard lock(listeners_->mutex);
      if (listeners_->byId.empty()) return;
      for (const auto& [id, listener] : listeners_->byId) ids.push_back(id);
    }
    PreferenceEvents::shared().post([listeners = listeners_, ids = std::move(ids), key = std::string(key)] {
      for (auto id : ids) {
        std::shared_ptr<ChangeListener> listener;
        {
          std::lock_guard lock(listeners->mutex);
          auto found = listeners->byId.find(id);
          if (found == listeners->byId.end()) continue;
          listener = found->second;
        }
        (*listener)(key);
      }
    });
  }

  const std::string path_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;

 private:
  struct Listeners {
    std::mutex mutex;
    std::uint64_t lastId = 0;
    std::map<std::uint64_t, std::shared_ptr<ChangeListener>> byId;
  };
  std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
};

}  // namespace tavo::core
