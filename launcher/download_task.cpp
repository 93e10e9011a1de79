#include "launcher/download_task.h"

#include <algorithm>
#include <cctype>

#include "core/interruption.h"
#include "launcher/ui_bridge.h"

namespace tavo::launcher {
namespace {

bool isFinal(DownloadTask::State state) {
  using State = DownloadTask::State;
  return state == State::succeeded || state == State::failed || state == State::cancelled;
}

}  // namespace

std::shared_ptr<DownloadTask> DownloadTask::create(UiBridge& bridge, Work work) {
  return std::shared_ptr<DownloadTask>(new DownloadTask(bridge, std::move(work)));
}

void DownloadTask::run() {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::ready) return;
    state_ = State::running;
  }
  std::exception_ptr failure;
  try {
    core::ScopedStopToken scope(stop_.get_token());
    work_(*this);
  } catch (...) {
    failure = std::current_exception();
  }
  State outcome = failure ? State::failed : State::succeeded;
  {
    std::lock_guard lock(mutex_);
    // A cancel has already ended the task; what the work did afterwards does not change that.
    if (state_ == State::cancelled) return;
    state_ = outcome;
    failure_ = failure;
  }
  publishFinished(outcome);
}

bool DownloadTask::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (isFinal(state_)) return false;
    state_ = State::cancelled;
  }
  stop_.request_stop();
  publishFinished(State::cancelled);
  return true;
}

DownloadTask::State DownloadTask::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

double DownloadTask::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

std::string DownloadTask::message() const {
  std::lock_guard lock(mutex_);
  return message_;
}

std::exception_ptr DownloadTask::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void DownloadTask::setObserver(Observer observer) {
  observer_ = std::move(observer);
}

void DownloadTask::onProgress(const std::optional<std::string>& message, double progress) {
  {
    std::lock_guard lock(mutex_);
    bool blank = !message || std::all_of(message->begin(), message->end(), [](unsigned char c) {
      return std::isspace(c) != 0;
    });
    if (!blank) message_ = *message;
    progress_ = progress < 0 ? -1 : progress;
    if (changePending_) return;
    changePending_ = true;
  }
  publishChange();
}

bool DownloadTask::isCancelled() const {
  std::lock_guard lock(mutex_);
  return state_ == State::cancelled;
}

void DownloadTask::publishChange() {
  bridge_.post([self = shared_from_this()] {
    std::string message;
    double progress = 0;
    {
      std::lock_guard lock(self->mutex_);
      self->changePending_ = false;
      message = self->message_;
      progress = self->progress_;
    }
    if (self->observer_.changed) self->observer_.changed(message, progress);
  });
}

void DownloadTask::publishFinished(State state) {
  bridge_.post([self = shared_from_this(), state] {
    if (self->observer_.finished) self->observer_.finished(state);
  });
}

std::string failureReason(std::exception_ptr failure) {
  std::string reason;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      reason = e.what();
    } catch (...) {
      // a failure without a message
    }
  }
  return reason.empty() ? "unknown" : reason;
}

std::string downloadFailureText(std::exception_ptr failure) {
  return "Failed to download the update: " + failureReason(failure) +
         "\nPlease try downloading the installer manually from the downloads page.";
}

}  // namespace tavo::launcher
