#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "core/mutex.h"
#include "launcher/auto_downloader.h"

namespace tavo::launcher {

class UiBridge;

// One installation as a background task: it runs once on a thread that its caller provides, publishes a message
// and a progress, and ends succeeded, failed (with the failure recorded) or cancelled. Observers hear of changes on
// the GUI thread, through the bridge; between two deliveries only the newest message and progress count.
class DownloadTask final : public ProgressListener, public std::enable_shared_from_this<DownloadTask> {
 public:
  enum class State { ready, running, succeeded, failed, cancelled };

  // Every member runs on the GUI thread.
  struct Observer {
    std::function<void(const std::string& message, double progress)> changed;
    std::function<void(State state)> finished;
  };

  using Work = std::function<void(ProgressListener& listener)>;

  static std::shared_ptr<DownloadTask> create(UiBridge& bridge, Work work);

  // Runs the work on the calling thread, under the task's own stop token; once. Never throws.
  void run();
  // Any thread. A task that has not ended becomes cancelled at once, and a running one has its thread's waits
  // ended; false when it had already ended.
  bool cancel();

  State state() const;
  // Negative (or not a number): indeterminate; otherwise a fraction of 1.
  double progress() const;
  std::string message() const;
  // Set once the task has failed; may be null even then.
  std::exception_ptr failure() const;

  // GUI thread; replaces the previous observer.
  void setObserver(Observer observer);

  // ProgressListener, for the work.
  void onProgress(const std::optional<std::string>& message, double progress) override;
  bool isCancelled() const override;

 private:
  DownloadTask(UiBridge& bridge, Work work) : bridge_(bridge), work_(std::move(work)) {}
  void publishChange();
  void publishFinished(State state);

  UiBridge& bridge_;
  Work work_;
  std::stop_source stop_;
  mutable core::Mutex mutex_;
  State state_ TAVO_GUARDED_BY(mutex_) = State::ready;
  std::string message_ TAVO_GUARDED_BY(mutex_);
  double progress_ TAVO_GUARDED_BY(mutex_) = -1;
  std::exception_ptr failure_ TAVO_GUARDED_BY(mutex_);
  bool changePending_ TAVO_GUARDED_BY(mutex_) = false;
  Observer observer_;  // GUI thread only
};

// The failure's message, or "unknown" when there is no failure or it carries no text.
std::string failureReason(std::exception_ptr failure);

// "Failed to download the update: <reason>\nPlease try downloading the installer manually from the downloads
// page.", the reason being the failure's message or "unknown".
std::string downloadFailureText(std::exception_ptr failure);

}  // namespace tavo::launcher
