#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/logging.h"
#include "runtime/thread_pool.h"
#include "switcher/switcher_service.h"

namespace tavo::core {

// Initialises the switcher after committed project changes, one change at a time on a worker thread of its own,
// so that the switcher of the last committed change is the one that stays. ActiveProjectService owns it and
// hands the after-commit work it makes to the database; crash recovery waits on it through that service.
class SwitcherInitializer {
 public:
  explicit SwitcherInitializer(switcher::SwitcherService& switcherService);
  // close()
  ~SwitcherInitializer();
  SwitcherInitializer(const SwitcherInitializer&) = delete;
  SwitcherInitializer& operator=(const SwitcherInitializer&) = delete;

  // Work for the transaction's after-commit list. Call it inside the read-write transaction that makes the
  // change, as transactions commit in the order they take the writer's turn. The initialisation counts as
  // pending from this call until it has run, or until the work is dropped unrun (a rollback).
  std::function<void()> afterCommit(std::int64_t projectId, switcher::SwitcherDriver kind,
                                    std::optional<std::string> properties);

  // Waits until nothing is pending, at most `timeout`; false when something still is.
  bool awaitIdle(std::chrono::nanoseconds timeout);

  // Drops work not yet run and stops the worker; after-commit work that runs later does nothing. Call it
  // before the switcher service goes.
  void close();

 private:
  struct Switcher {
    std::int64_t projectId = 0;
    switcher::SwitcherDriver kind = switcher::SwitcherDriver::SIMULATOR;
    std::optional<std::string> properties;
    bool operator==(const Switcher&) const = default;
  };
  struct Request {
    std::uint64_t sequence = 0;
    Switcher switcher;
  };
  // What after-commit work shares with this object: it may run, or be dropped, after this is gone.
  struct Shared {
    std::mutex submitting;                 // held while owner is read and used
    SwitcherInitializer* owner = nullptr;  // none once closed
    std::mutex mutex;                      // sequence and pending
    std::condition_variable idle;
    std::uint64_t sequence = 0;
    int pending = 0;
  };
  class Pending;

  void submit(const Request& request, std::shared_ptr<Pending> pending);
  // On the worker only.
  void run(const Request& request);

  switcher::SwitcherService& switcherService_;
  std::shared_ptr<Shared> shared_;
  runtime::ThreadPool worker_;
  // Touched by the worker only.
  std::uint64_t lastRun_ = 0;
  std::optional<Switcher> current_;
  Logger logger_{"tavo.core"};
};

}  // namespace tavo::core
