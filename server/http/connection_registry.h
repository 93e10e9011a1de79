#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tavo::http {

// One open connection as the server's stop sees it.
class Connection {
 public:
  virtual ~Connection() = default;
  // Any thread: starts closing the connection on its own I/O thread.
  virtual void shutdown() = 0;
  // After the I/O threads have ended: cuts every hand-over to producers and reports the end to endpoints.
  virtual void detach() = 0;
};

// The server's list of open connections, so that a stop reaches every one of them (streams and WebSockets too).
class ConnectionRegistry {
 public:
  std::uint64_t add(std::weak_ptr<Connection> connection);
  void remove(std::uint64_t id);
  std::vector<std::shared_ptr<Connection>> all() const;
  std::size_t size() const;
  // True when every connection ended before `timeout` ran out.
  bool waitUntilEmpty(std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, std::weak_ptr<Connection>> connections_;
};

}  // namespace tavo::http
