#include "runtime/serial_executor.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

#include "core/interruption.h"
#include "core/logging.h"
#include "runtime/errors.h"

namespace tavo::runtime {
namespace {

// The sequence whose task this thread runs now, if any; nested sequences restore the outer one.
thread_local const void* currentSequence = nullptr;

// Tasks run per turn on a parent thread before the sequence queues itself again, so one busy sequence does
// not keep a shared pool's thread from everyone else.
constexpr int kTasksPerTurn = 32;

const core::Logger& logger() {
  static const core::Logger instance("tavo.runtime");
  return instance;
}

void runGuarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const core::InterruptedError&) {
    // the parent is closing
  } catch (const std::exception& e) {
    logger().error("Serial task failed: %s", e.what());
  } catch (...) {
    logger().error("Serial task failed");
  }
}

}  // namespace

struct SerialExecutor::State : std::enable_shared_from_this<State> {
  explicit State(Executor& parent) : parent(parent), inlineParent(dynamic_cast<InlineExecutor*>(&parent) != nullptr) {}

  // Runs queued tasks on the calling parent thread until the queue is empty or the turn is used up.
  void drain() {
    const void* outer = currentSequence;
    currentSequence = this;
    while (true) {
      // An inline parent has no other work to let through: handing the turn back would only nest this call.
      for (int run = 0; inlineParent || run < kTasksPerTurn; ++run) {
        std::function<void()> task;
        {
          std::lock_guard lock(mutex);
          if (closed || queue.empty()) {
            posted = false;
            currentSequence = outer;
            return;
          }
          task = std::move(queue.front());
          queue.pop_front();
          running = true;
        }
        runGuarded(task);
        task = nullptr;  // what it captured goes before the sequence counts as idle
        std::lock_guard lock(mutex);
        running = false;
        if (closed) idle.notify_all();
      }
      currentSequence = outer;
      try {
        parent.execute([self = shared_from_this()] { self->drain(); });
        return;
      } catch (const RejectedError&) {
        currentSequence = this;  // the parent is shutting down: finish here rather than lose the tasks
      }
    }
  }

  Executor& parent;
  const bool inlineParent;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::function<void()>> queue;
  bool posted = false;  // a drain is queued on the parent or runs; false means the queue is empty
  bool running = false;
  bool closed = false;
};

SerialExecutor::SerialExecutor(Executor& parent) : state_(std::make_shared<State>(parent)) {}

SerialExecutor::~SerialExecutor() {
  close();
}

void SerialExecutor::execute(std::function<void()> task) {
  enqueue(state_, std::move(task));
}

void SerialExecutor::enqueue(const std::shared_ptr<State>& state, std::function<void()> task) {
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) throw RejectedError("The serial executor is closed");
    state->queue.push_back(std::move(task));
    if (state->posted) return;
    state->posted = true;
  }
  try {
    state->parent.execute([state] { state->drain(); });
  } catch (...) {
    std::function<void()> refused;
    {
      std::lock_guard lock(state->mutex);
      state->posted = false;
      refused = std::move(state->queue.back());  // the queue was empty before this task
      state->queue.clear();
    }
    throw;
  }
}

bool SerialExecutor::isCurrent() const {
  return currentSequence == state_.get();
}

void SerialExecutor::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->queue);
    if (!isCurrent()) state_->idle.wait(lock, [this] { return !state_->running; });
  }
}

// One scheduled task of a SerialScheduledExecutor: the parent's timer hands each run to the sequence.
class SerialScheduledExecutor::Handle : public TaskHandle {
 public:
  enum class Kind { once, fixedRate, fixedDelay };

  Handle(std::function<void()> task, Kind kind) : task_(std::move(task)), kind_(kind) {}

  bool cancel(bool interruptIfRunning) override {
    std::shared_ptr<TaskHandle> timer;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_ || ran_) return false;
      cancelled_ = true;
      timer = std::move(timer_);
    }
    if (timer) timer->cancel(interruptIfRunning);
    return true;
  }
  bool isCancelled() const override {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  bool isDone() const override {
    std::lock_guard lock(mutex_);
    return cancelled_ || ran_;
  }

  // Sets the parent's timer; false (and the timer cancelled) when this task was cancelled meanwhile.
  bool arm(std::shared_ptr<TaskHandle> timer) {
    {
      std::lock_guard lock(mutex_);
      if (!cancelled_) {
        timer_ = std::move(timer);
        return true;
      }
    }
    timer->cancel(false);
    return false;
  }

  // On the sequence: one run, unless cancelled after its timer fired.
  bool run() {
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return false;
    }
    runGuarded(task_);
    if (kind_ == Kind::once) {
      std::lock_guard lock(mutex_);
      ran_ = true;
      timer_.reset();  // the parent's timer holds this handle: let go of each other
    }
    return true;
  }

 private:
  const std::function<void()> task_;
  const Kind kind_;
  mutable std::mutex mutex_;
  std::shared_ptr<TaskHandle> timer_;
  bool cancelled_ = false;
  bool ran_ = false;
};

// The live scheduled tasks, so close() can cancel them.
struct SerialScheduledExecutor::Timers {
  std::uint64_t add(const std::shared_ptr<Handle>& handle) {
    std::lock_guard lock(mutex);
    if (closed) throw RejectedError("The serial executor is closed");
    if (++next % 64 == 0) std::erase_if(live, [](const auto& entry) { return entry.second.expired(); });
    live.emplace(next, handle);
    return next;
  }

  std::mutex mutex;
  std::map<std::uint64_t, std::weak_ptr<Handle>> live;  // cancelled ones linger until the next sweep
  std::uint64_t next = 0;
  bool closed = false;
};

namespace {

using Nanos = std::chrono::nanoseconds;

}  // namespace

SerialScheduledExecutor::SerialScheduledExecutor(ScheduledExecutor& parent) : SerialScheduledExecutor(parent, parent) {}

SerialScheduledExecutor::SerialScheduledExecutor(ScheduledExecutor& clock, Executor& runner)
    : parent_(clock), serial_(runner), timers_(std::make_shared<Timers>()) {}

SerialScheduledExecutor::~SerialScheduledExecutor() {
  close();
}

void SerialScheduledExecutor::execute(std::function<void()> task) {
  serial_.execute(std::move(task));
}

void SerialScheduledExecutor::close() {
  std::map<std::uint64_t, std::weak_ptr<Handle>> live;
  {
    std::lock_guard lock(timers_->mutex);
    timers_->closed = true;
    live.swap(timers_->live);
  }
  for (auto& [id, weak] : live) {
    if (auto handle = weak.lock()) handle->cancel(false);
  }
  serial_.close();
}

std::shared_ptr<TaskHandle> SerialScheduledExecutor::schedule(std::function<void()> task,
                                                              std::chrono::nanoseconds delay) {
  auto handle = std::make_shared<Handle>(std::move(task), Handle::Kind::once);
  const std::uint64_t id = timers_->add(handle);
  auto fire = [state = serial_.state_, timers = timers_, handle, id] {
    try {
      SerialExecutor::enqueue(state, [timers, handle, id] {
        handle->run();
        std::lock_guard lock(timers->mutex);
        timers->live.erase(id);
      });
    } catch (const RejectedError&) {
      // closed while the timer ran
    }
  };
  handle->arm(parent_.schedule(std::move(fire), delay));
  return handle;
}

std::shared_ptr<TaskHandle> SerialScheduledExecutor::scheduleAtFixedRate(std::function<void()> task,
                                                                         std::chrono::nanoseconds initialDelay,
                                                                         std::chrono::nanoseconds period) {
  auto handle = std::make_shared<Handle>(std::move(task), Handle::Kind::fixedRate);
  timers_->add(handle);
  auto fire = [state = serial_.state_, handle] {
    try {
      SerialExecutor::enqueue(state, [handle] { handle->run(); });
    } catch (const RejectedError&) {
      handle->cancel(false);
    }
  };
  handle->arm(parent_.scheduleAtFixedRate(std::move(fire), initialDelay, period));
  return handle;
}

std::shared_ptr<TaskHandle> SerialScheduledExecutor::scheduleWithFixedDelay(std::function<void()> task,
                                                                            std::chrono::nanoseconds initialDelay,
                                                                            std::chrono::nanoseconds delay) {
  auto handle = std::make_shared<Handle>(std::move(task), Handle::Kind::fixedDelay);
  timers_->add(handle);
  // The delay counts from the end of a run on the sequence, not from the parent's timer: each run arms the
  // next one-shot timer.
  struct Chain : std::enable_shared_from_this<Chain> {
    ScheduledExecutor& parent;
    std::weak_ptr<SerialExecutor::State> state;
    std::shared_ptr<Handle> handle;
    Nanos delay;
    Chain(ScheduledExecutor& parent, std::weak_ptr<SerialExecutor::State> state, std::shared_ptr<Handle> handle,
          Nanos delay)
        : parent(parent), state(std::move(state)), handle(std::move(handle)), delay(delay) {}

    void arm(Nanos after) {
      auto self = shared_from_this();
      try {
        handle->arm(parent.schedule([self] { self->fire(); }, after));
      } catch (const RejectedError&) {
        handle->cancel(false);
      }
    }
    void fire() {
      auto sequence = state.lock();
      if (!sequence) return;
      try {
        SerialExecutor::enqueue(sequence, [self = shared_from_this()] {
          if (self->handle->run()) self->arm(self->delay);
        });
      } catch (const RejectedError&) {
        handle->cancel(false);
      }
    }
  };
  std::make_shared<Chain>(parent_, serial_.state_, handle, delay)->arm(initialDelay);
  return handle;
}

#ifndef NDEBUG
namespace detail {

void checkOnSequence(bool onSequence, const char* executor, const char* file, int line) {
  if (onSequence) return;
  logger().error("%s:%d: called off the sequence of %s", file, line, executor);
  std::fprintf(stderr, "%s:%d: called off the sequence of %s\n", file, line, executor);  // the log may be buffered
  std::abort();
}

}  // namespace detail
#endif

}  // namespace tavo::runtime
