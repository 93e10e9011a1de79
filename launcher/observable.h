#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace tavo::launcher {

// A value the window binds to: setting a different value tells every listener the old and the new one, setting
// the same value tells nobody. Values change and listeners run on the GUI thread; any thread may read.
template <typename T>
class Observable {
 public:
  using Listener = std::function<void(const T& oldValue, const T& newValue)>;

  explicit Observable(T initial = T{}) : value_(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  void set(T value) {
    T old;
    {
      std::lock_guard lock(mutex_);
      if (value_ == value) return;
      old = std::exchange(value_, value);
    }
    // A copy: a listener may add or remove listeners.
    auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener(old, value);
  }

  // Returns an id for unsubscribe().
  int subscribe(Listener listener) {
    int id = nextId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
  }
  void unsubscribe(int id) { listeners_.erase(id); }

 private:
  mutable std::mutex mutex_;
  T value_;
  std::map<int, Listener> listeners_;
  int nextId_ = 0;
};

}  // namespace tavo::launcher
