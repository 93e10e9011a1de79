#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/thread_annotations.h"

namespace tavo::core {

// A std::mutex the thread-safety analysis knows as a lock, so members can say TAVO_GUARDED_BY(mutex_). Same
// cost as the std::mutex it wraps.
class TAVO_CAPABILITY("mutex") Mutex {
 public:
  void lock() TAVO_ACQUIRE() { mutex_.lock(); }
  void unlock() TAVO_RELEASE() { mutex_.unlock(); }
  bool try_lock() TAVO_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope, like std::unique_lock: it may let go and take it again in between, and waits on
// a std::condition_variable. A wait's predicate runs with the mutex held; a lambda says so with
// TAVO_REQUIRES(mutex_) after its parameter list.
class TAVO_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) TAVO_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() TAVO_RELEASE() = default;
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() TAVO_RELEASE() { lock_.unlock(); }
  void lock() TAVO_ACQUIRE() { lock_.lock(); }

  void wait(std::condition_variable& condition) { condition.wait(lock_); }
  template <typename Predicate>
  void wait(std::condition_variable& condition, Predicate predicate) {
    condition.wait(lock_, std::move(predicate));
  }
  // False when the time ran out with the predicate still false.
  template <typename Rep, typename Period, typename Predicate>
  bool waitFor(std::condition_variable& condition, std::chrono::duration<Rep, Period> timeout, Predicate predicate) {
    return condition.wait_for(lock_, timeout, std::move(predicate));
  }
  template <typename Clock, typename Duration, typename Predicate>
  bool waitUntil(std::condition_variable& condition, std::chrono::time_point<Clock, Duration> deadline,
                 Predicate predicate) {
    return condition.wait_until(lock_, deadline, std::move(predicate));
  }
  // For a waiting call that takes a std::unique_lock (std::condition_variable_any with a stop token).
  std::unique_lock<std::mutex>& native() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace tavo::core

// std::lock_guard over a core::Mutex, told to the analysis: code that locks with `std::lock_guard lock(mutex_)`
// needs no change when its mutex becomes a core::Mutex.
template <>
class TAVO_SCOPED_CAPABILITY std::lock_guard<tavo::core::Mutex> {
 public:
  using mutex_type = tavo::core::Mutex;
  explicit lock_guard(mutex_type& mutex) TAVO_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  lock_guard(mutex_type& mutex, std::adopt_lock_t) TAVO_REQUIRES(mutex) : mutex_(mutex) {}
  ~lock_guard() TAVO_RELEASE() { mutex_.unlock(); }
  lock_guard(const lock_guard&) = delete;
  lock_guard& operator=(const lock_guard&) = delete;

 private:
  mutex_type& mutex_;
};
