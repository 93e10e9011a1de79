/*
 * Binds a transaction to the thread that runs transactional work and carries it from begin to end.
 * enter() joins the thread's open transaction or begins one, and the template run() then calls
 * either complete() or fail() with the participation it got. Writers take the turn from the gate
 * first and a pooled connection second, and hold both until the transaction that unbind() returns
 * is destroyed. The map of open transactions is shared by the threads under a mutex.
 */
#include "db/transaction_manager.h"

#include <stdexcept>
#include <utility>

#include "db/storage_error.h"

namespace tavo::db {

WriterGate::Turn WriterGate::enter(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before the first wait and after each wakeup, so a free gate is
  // entered at once even with a wait of 0 ms, and a spurious wakeup lets nobody in.
  if (!free_.wait_for(lock, wait, [&] { return !busy_; })) {
    throw StorageError(
        "Timed out after " + std::to_string(wait.count()) + " ms waiting for another transaction to finish writing",
        StorageError::kOther);
  }
  busy_ = true;
  return Turn(this);
}

void WriterGate::release() {
  {
    std::lock_guard lock(mutex_);
    busy_ = false;
  }
  free_.notify_one();
}

TransactionManager::TransactionManager(ConnectionPool& connections, Dispatcher dispatcher,
                                       std::chrono::milliseconds writerWait)
    : connections_(connections), dispatcher_(std::move(dispatcher)), writerWait_(writerWait) {
  if (!dispatcher_) throw std::invalid_argument("A transaction manager needs a dispatcher for after-commit work");
}

Transaction* TransactionManager::current() const {
  std::lock_guard lock(mutex_);
  auto found = active_.find(std::this_thread::get_id());
  // The pointer stays valid after the lock is released: only the owning thread erases its entry,
  // and rehashing the map does not move the heap object.
  return found == active_.end() ? nullptr : found->second.get();
}

Transaction& TransactionManager::requireCurrent() const {
  auto* transaction = current();
  if (!transaction) throw TransactionRequiredError();
  return *transaction;
}

TransactionManager::Participation TransactionManager::enter(TransactionMode mode) {
  if (auto* open = current()) {
    if (open->mode() == TransactionMode::readOnly && mode == TransactionMode::readWrite) {
      throw std::logic_error("A read-write operation cannot join a read-only transaction");
    }
    return {open, false};
  }
  // The writer's turn comes before the connection: a writer waiting for its turn holds no connection that the
  // current writer might need.
  WriterGate::Turn writerTurn;
  if (mode == TransactionMode::readWrite) writerTurn = writer_.enter(writerWait_);
  auto lease = connections_.acquire();
  if (mode == TransactionMode::readOnly) {
    // Set before BEGIN and undone when BEGIN fails, since the connection goes back to the pool,
    // where a later writer may get it.
    lease->executeScript("PRAGMA query_only = ON");
    try {
      lease->executeScript("BEGIN DEFERRED");
    } catch (...) {
      lease->executeScript("PRAGMA query_only = OFF");
      throw;
    }
  } else {
    // Takes the engine's write lock now rather than at the first write, so work that reads and
    // then writes cannot fail on the upgrade.
    lease->executeScript("BEGIN IMMEDIATE");
  }
  // Members are destroyed in reverse order of declaration, so the lease is given back before the
  // writer's turn.
  auto transaction = std::unique_ptr<Transaction>(new Transaction(mode, std::move(writerTurn), std::move(lease)));
  auto* raw = transaction.get();
  std::lock_guard lock(mutex_);
  active_.emplace(std::this_thread::get_id(), std::move(transaction));
  return {raw, true};
}

std::unique_ptr<Transaction> TransactionManager::unbind() {
  std::unique_ptr<Transaction> transaction;
  {
    std::lock_guard lock(mutex_);
    // Needs an entry for this thread: the iterator is used unchecked.
    auto found = active_.find(std::this_thread::get_id());
    transaction = std::move(found->second);
    active_.erase(found);
  }
  if (transaction->mode() == TransactionMode::readOnly) {
    try {
      transaction->connection().executeScript("PRAGMA query_only = OFF");
    } catch (...) {
      // The pool rolls back and keeps the connection; a failing pragma here only leaves it read-only.
    }
  }
  return transaction;
}

void TransactionManager::complete(const Participation& participation) {
  if (!participation.outermost) return;
  auto& transaction = *participation.transaction;
  if (transaction.isRollbackOnly()) {
    rollback(transaction);
    throw TransactionRolledBackError();
  }
  try {
    transaction.connection().executeScript("COMMIT");
  } catch (...) {
    // A failed COMMIT can leave the transaction open, so it is rolled back and the end handlers
    // get false.
    rollback(transaction);
    throw;
  }
  notifyEnd(transaction, true);
  auto ended = unbind();
  auto work = std::move(ended->afterCommit_);
  ended.reset();  // connection and writer's turn go back before the work is handed on
  dispatch(std::move(work));
}

void TransactionManager::fail(const Participation& participation) noexcept {
  if (participation.outermost) {
    rollback(*participation.transaction);
  } else {
    participation.transaction->setRollbackOnly();
  }
}

void TransactionManager::rollback(Transaction& transaction) noexcept {
  auto& connection = transaction.connection();
  try {
    // Some errors make SQLite roll back by itself; a second ROLLBACK would then fail.
    if (connection.inTransaction()) connection.executeScript("ROLLBACK");
  } catch (const std::exception& error) {
    logger_.error("Rollback failed: %s", error.what());
  }
  if (!transaction.rollbackRepairs_.empty()) {
    // Still holding the writer's turn, so no other writer runs between the rollback and this.
    try {
      connection.executeScript("BEGIN IMMEDIATE");
      for (auto& repair : transaction.rollbackRepairs_) repair(connection);
      connection.executeScript("COMMIT");
    } catch (const std::exception& error) {
      logger_.error("Could not keep sequence values after a rollback: %s", error.what());
      try {
        if (connection.inTransaction()) connection.executeScript("ROLLBACK");
      } catch (...) {
      }
    }
  }
  notifyEnd(transaction, false);
  unbind();
}

void TransactionManager::notifyEnd(Transaction& transaction, bool committed) noexcept {
  // The list is emptied first, so a handler can run only once.
  for (auto& ended : std::exchange(transaction.onEnd_, {})) {
    try {
      ended(committed);
    } catch (const std::exception& error) {
      logger_.error("Transaction end handler failed: %s", error.what());
    }
  }
}

void TransactionManager::dispatch(std::vector<std::function<void()>> work) noexcept {
  for (auto& task : work) {
    try {
      dispatcher_(std::move(task));
    } catch (const std::exception& error) {
      logger_.error("After-commit work could not be handed to a worker: %s", error.what());
    }
  }
}

}  // namespace tavo::db
