// Built by no target: scripts/thread-safety.sh compiles it alone and expects the analysis to reject it, which
// shows that the annotations are seen at all (a macro gone blank would let every file pass).

#include <condition_variable>

#include "core/mutex.h"

namespace tavo::testing {

class Counter {
 public:
  void add() {
    core::MutexLock lock(mutex_);
    ++count_;
    changed_.notify_all();
  }

  void waitForOne() {
    core::MutexLock lock(mutex_);
    lock.wait(changed_, [this]() TAVO_REQUIRES(mutex_) { return count_ > 0; });
  }

  // The deliberate fault: a read without the mutex.
  int unguardedRead() const { return count_; }

 private:
  mutable core::Mutex mutex_;
  std::condition_variable changed_;
  int count_ TAVO_GUARDED_BY(mutex_) = 0;
};

}  // namespace tavo::testing
