#include "db/connection_pool.h"

#include <stdexcept>
#include <utility>

namespace tavo::db {
namespace {

// Writers queue for the transaction manager's writer turn; the engine's own wait only covers the moments in
// which another connection holds the file alone (recovering the write-ahead log after a crash).
constexpr std::chrono::milliseconds kBusyTimeout{10000};

}  // namespace

ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), connection_(std::move(other.connection_)) {}

ConnectionPool::Lease& ConnectionPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::exchange(other.pool_, nullptr);
    connection_ = std::move(other.connection_);
  }
  return *this;
}

ConnectionPool::Lease::~Lease() {
  release();
}

void ConnectionPool::Lease::release() {
  if (pool_ && connection_) pool_->giveBack(std::move(connection_));
  pool_ = nullptr;
}

ConnectionPool::ConnectionPool(std::filesystem::path file, std::size_t maxConnections)
    : file_(std::move(file)), maxConnections_(maxConnections) {
  if (maxConnections_ == 0) throw std::invalid_argument("A connection pool needs at least one connection");
}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<Connection> ConnectionPool::openConfigured() const {
  auto connection = std::make_unique<Connection>(Connection::open(file_, Connection::Mode::readWrite));
  connection->setBusyTimeout(kBusyTimeout);
  connection->executeScript("PRAGMA foreign_keys = ON");
  return connection;
}

ConnectionPool::Lease ConnectionPool::acquire() {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return !idle_.empty() || open_ < maxConnections_; });
  if (!idle_.empty()) {
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    return Lease(this, std::move(connection));
  }
  ++open_;
  lock.unlock();
  try {
    return Lease(this, openConfigured());
  } catch (...) {
    lock.lock();
    --open_;
    released_.notify_one();
    throw;
  }
}

void ConnectionPool::giveBack(std::unique_ptr<Connection> connection) {
  // A connection left inside a transaction would hand that transaction to the next thread.
  if (connection->inTransaction()) {
    try {
      connection->executeScript("ROLLBACK");
    } catch (...) {
      connection.reset();
    }
  }
  std::lock_guard lock(mutex_);
  if (connection) {
    idle_.push_back(std::move(connection));
  } else {
    --open_;
  }
  released_.notify_one();
}

std::size_t ConnectionPool::openConnections() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace tavo::db
