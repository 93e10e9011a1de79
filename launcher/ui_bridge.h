#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "core/interruption.h"

namespace tavo::launcher {

// Raised by a waiting hand-over called on the GUI thread: the job could only run there, so it would never end.
class WrongThreadError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The GUI thread's job queue as the launcher's workers see it: jobs run there one after another in posting
// order. invokeAndWait() hands a job over and blocks until it has run; the waiting worker is released with
// core::InterruptedError when its own stop token fires or when close() ends the bridge (the application is
// ending), so no thread is ever joined while it waits for a dialog.
class UiBridge {
 public:
  UiBridge();
  virtual ~UiBridge() = default;
  UiBridge(const UiBridge&) = delete;
  UiBridge& operator=(const UiBridge&) = delete;

  // False, and the job is dropped, once the bridge is closed.
  bool post(std::function<void()> job);

  // Runs `job` on the GUI thread and returns its result, or rethrows what it threw.
  template <typename Job>
  auto invokeAndWait(Job job) -> std::invoke_result_t<Job>;

  // Refuses every later job, drops queued ones and releases every waiting worker.
  void close();
  bool closed() const;

  virtual bool isGuiThread() const = 0;

 protected:
  // Hands the job to the GUI thread's queue.
  virtual void enqueue(std::function<void()> job) = 0;

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable_any changed;
    bool closed = false;
  };
  template <typename Result>
  struct Waiting {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    std::exception_ptr failure;
  };

  std::shared_ptr<Shared> shared_;
};

template <typename Job>
auto UiBridge::invokeAndWait(Job job) -> std::invoke_result_t<Job> {
  using Result = std::invoke_result_t<Job>;
  if (isGuiThread()) throw WrongThreadError("A waiting dialog call on the GUI thread would never return");
  auto waiting = std::make_shared<Waiting<Result>>();
  auto shared = shared_;
  bool posted = post([job = std::move(job), waiting, shared]() mutable {
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    try {
      if constexpr (std::is_void_v<Result>) {
        job();
        result = true;
      } else {
        result.emplace(job());
      }
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(shared->mutex);
    waiting->result = std::move(result);
    waiting->failure = failure;
    waiting->done = true;
    shared->changed.notify_all();
  });
  if (!posted) throw core::InterruptedError("The launcher is closing");
  std::unique_lock lock(shared->mutex);
  core::waitInterruptible(shared->changed, lock, [&] { return waiting->done || shared->closed; });
  if (!waiting->done) throw core::InterruptedError("The launcher is closing");
  if (waiting->failure) std::rethrow_exception(waiting->failure);
  if constexpr (!std::is_void_v<Result>) return std::move(*waiting->result);
}

}  // namespace tavo::launcher
