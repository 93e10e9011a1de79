#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/logging.h"
#include "db/connection_pool.h"

namespace tavo::db {

enum class TransactionMode {
  readWrite,  // begins at once as the one writer: other writers wait until it ends
  readOnly,   // reads one consistent state while writers go on; any write in it fails
};

// The one writer's turn: a read-write transaction holds it from its begin to its end, so that writers queue
// in this process instead of polling the engine. Waiting for it is bounded.
class WriterGate {
 public:
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Turn& operator=(Turn&& other) noexcept {
      if (this != &other) {
        if (gate_) gate_->release();
        gate_ = std::exchange(other.gate_, nullptr);
      }
      return *this;
    }
    ~Turn() {
      if (gate_) gate_->release();
    }

   private:
    friend class WriterGate;
    explicit Turn(WriterGate* gate) : gate_(gate) {}
    WriterGate* gate_ = nullptr;
  };

  // Throws StorageError when the turn does not come within `wait`.
  Turn enter(std::chrono::milliseconds wait);

 private:
  void release();

  std::mutex mutex_;
  std::condition_variable free_;
  bool busy_ = false;
};

// The database transaction bound to one thread. Handed to the work that runs in it; repositories reach it
// through TransactionManager::requireCurrent().
class Transaction {
 public:
  Connection& connection() const { return *lease_; }
  TransactionMode mode() const { return mode_; }

  // The outermost transaction will roll back instead of committing.
  void setRollbackOnly() { rollbackOnly_ = true; }
  bool isRollbackOnly() const { return rollbackOnly_; }

  // `work` is handed to the worker once the outermost transaction has committed, never run on the committing
  // thread; after a rollback it is dropped.
  void afterCommit(std::function<void()> work) { afterCommit_.push_back(std::move(work)); }

  // `ended` runs on this thread when the outermost transaction ends: with true right after its commit, while it
  // still holds the writer's turn (so such calls follow the order of the commits), with false after a rollback.
  // For memory that mirrors the stored rows; it must not throw or touch the database.
  void onEnd(std::function<void(bool committed)> ended) { onEnd_.push_back(std::move(ended)); }

  // `repair` runs after a rollback of this read-write transaction, in a write transaction of its own that
  // starts before any other writer can: how a sequence keeps its advance when the work that used it rolls back.
  void onRollback(std::function<void(Connection&)> repair) { rollbackRepairs_.push_back(std::move(repair)); }

 private:
  friend class TransactionManager;
  Transaction(TransactionMode mode, WriterGate::Turn writerTurn, ConnectionPool::Lease lease)
      : mode_(mode), writerTurn_(std::move(writerTurn)), lease_(std::move(lease)) {}

  TransactionMode mode_;
  WriterGate::Turn writerTurn_;
  ConnectionPool::Lease lease_;
  bool rollbackOnly_ = false;
  std::vector<std::function<void()>> afterCommit_;
  std::vector<std::function<void(bool)>> onEnd_;
  std::vector<std::function<void(Connection&)>> rollbackRepairs_;
};

// Runs work in transactions: an operation joins the calling thread's transaction when one is open and
// otherwise begins its own, which commits when the work returns and rolls back when it throws. A failure
// inside a joined operation marks the whole transaction rollback-only. Shared by every service and repository.
//
// Each outermost transaction leases a pooled connection and keeps it, bound to its thread, until it ends, so
// nested operations on that thread see its uncommitted writes. The file is in WAL mode: read-write
// transactions queue for the one writer's turn (the engine allows one writer), read-only ones read a committed state
// alongside them, and no reader ever sees part of a transaction.
class TransactionManager {
 public:
  // Takes a task and runs it later on a worker thread; after-commit work goes through it.
  using Dispatcher = std::function<void(std::function<void()>)>;

  // A read-write transaction that waits longer than `writerWait` for its turn fails with StorageError: a
  // writer that waits on another thread's writer would otherwise hang for good.
  TransactionManager(ConnectionPool& connections, Dispatcher dispatcher,
                     std::chrono::milliseconds writerWait = std::chrono::seconds(30));
  TransactionManager(const TransactionManager&) = delete;
  TransactionManager& operator=(const TransactionManager&) = delete;

  // Runs `work` (callable with a Transaction& or with nothing) in the thread's transaction or a new read-write
  // one; returns what it returns. Joining a read-only transaction fails with std::logic_error.
  template <typename Work>
  auto inTransaction(Work&& work) {
    return run(TransactionMode::readWrite, std::forward<Work>(work));
  }
  // The same in a read-only transaction when none is open; joins an open one of either kind.
  template <typename Work>
  auto inReadOnlyTransaction(Work&& work) {
    return run(TransactionMode::readOnly, std::forward<Work>(work));
  }
  template <typename Work>
  auto run(TransactionMode mode, Work&& work);

  // The calling thread's transaction, or nullptr.
  Transaction* current() const;
  // The calling thread's transaction; TransactionRequiredError when there is none.
  Transaction& requireCurrent() const;

 private:
  struct Participation {
    Transaction* transaction;
    bool outermost;
  };

  template <typename Work>
  static decltype(auto) invoke(Work& work, Transaction& transaction) {
    if constexpr (std::is_invocable_v<Work&, Transaction&>) {
      return work(transaction);
    } else {
      return work();
    }
  }

  Participation enter(TransactionMode mode);
  // Commits an outermost transaction (rolling back and throwing when that fails); nothing for a joined one.
  void complete(const Participation& participation);
  // Rolls back an outermost transaction; marks a joined one rollback-only.
  void fail(const Participation& participation) noexcept;
  void rollback(Transaction& transaction) noexcept;
  void notifyEnd(Transaction& transaction, bool committed) noexcept;
  std::unique_ptr<Transaction> unbind();
  void dispatch(std::vector<std::function<void()>> work) noexcept;

  ConnectionPool& connections_;
  Dispatcher dispatcher_;
  std::chrono::milliseconds writerWait_;
  WriterGate writer_;
  mutable std::mutex mutex_;
  std::unordered_map<std::thread::id, std::unique_ptr<Transaction>> active_;
  core::Logger logger_{"tavo.db"};
};

template <typename Work>
auto TransactionManager::run(TransactionMode mode, Work&& work) {
  using Result = decltype(invoke(work, std::declval<Transaction&>()));
  static_assert(!std::is_reference_v<Result>, "transactional work must return a value, not a reference");
  auto participation = enter(mode);
  if constexpr (std::is_void_v<Result>) {
    try {
      invoke(work, *participation.transaction);
    } catch (...) {
      fail(participation);
      throw;
    }
    complete(participation);
  } else {
    std::optional<Result> result;
    try {
      result.emplace(invoke(work, *participation.transaction));
    } catch (...) {
      fail(participation);
      throw;
    }
    complete(participation);
    return std::move(*result);
  }
}

}  // namespace tavo::db
