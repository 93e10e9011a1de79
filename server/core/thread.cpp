/*
 * Runs a body on its own thread under a stop token and reports its end through a shared flag,
 * which makes a join with a time limit possible.
 */
#include "core/thread.h"

#include "core/interruption.h"
#include "core/logging.h"
#include "core/thread_names.h"

namespace tavo::core {

Thread::Thread(std::string name, std::function<void()> body) : stop_(), finished_(std::make_shared<Finished>()) {
  // The lambda holds its own reference to the finished state and never touches this object, so it
  // can still set the flag after the destructor has detached the thread.
  thread_ =
      std::thread([name = std::move(name), body = std::move(body), token = stop_.get_token(), finished = finished_] {
        nameCurrentThread(name);
        try {
          ScopedStopToken scope(token);
          body();
        } catch (const InterruptedError&) {
          // stopped by the owner
        } catch (const std::exception& e) {
          Logger("tavo.runtime").error("Thread %s failed: %s", name.c_str(), e.what());
        }
        std::lock_guard lock(finished->mutex);
        finished->done = true;
        finished->cv.notify_all();
      });
}

Thread::~Thread() {
  requestStop();
  if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // the body destroyed its own owner; the thread ends right after
    return;
  }
  join();
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The old thread must have ended first, because assigning to a std::thread that is still
    // joinable terminates the program.
    requestStop();
    join();
    stop_ = std::move(other.stop_);
    finished_ = std::move(other.finished_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

void Thread::requestStop() {
  if (stop_.stop_possible()) stop_.request_stop();
}

bool Thread::join(std::chrono::nanoseconds timeout) {
  if (!thread_.joinable()) return true;
  // A thread that joined itself would wait forever.
  if (thread_.get_id() == std::this_thread::get_id()) return false;
  {
    std::unique_lock lock(finished_->mutex);
    // std::thread has no timed join, so the limit applies to this flag; the real join below then
    // waits only for the thread's last steps.
    if (!finished_->cv.wait_until(lock, deadlineAfter(timeout), [this] { return finished_->done; })) {
      return false;
    }
  }
  thread_.join();
  return true;
}

}  // namespace tavo::core
