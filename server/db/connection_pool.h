#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "db/sqlite.h"

namespace tavo::db {

// The open connections to the one database file, shared by every thread of the server. A thread leases a
// connection for the length of a transaction (the transaction manager) or of the start-up backup; connections
// are opened on demand up to a limit and kept for reuse. Each is set up alike: foreign keys on, busy waiting.
class ConnectionPool {
 public:
  // A connection held by one thread until the lease ends.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }
    explicit operator bool() const { return connection_ != nullptr; }

   private:
    friend class ConnectionPool;
    Lease(ConnectionPool* pool, std::unique_ptr<Connection> connection)
        : pool_(pool), connection_(std::move(connection)) {}
    void release();

    ConnectionPool* pool_ = nullptr;
    std::unique_ptr<Connection> connection_;
  };

  // Throws std::invalid_argument when maxConnections is 0. Opens no connection yet.
  ConnectionPool(std::filesystem::path file, std::size_t maxConnections);
  ~ConnectionPool();

  // A connection outside any transaction; waits while all `maxConnections` are leased.
  Lease acquire();

  const std::filesystem::path& file() const { return file_; }
  std::size_t openConnections() const;

 private:
  std::unique_ptr<Connection> openConfigured() const;
  void giveBack(std::unique_ptr<Connection> connection);

  std::filesystem::path file_;
  std::size_t maxConnections_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;
};

}  // namespace tavo::db
