#pragma once

// A tiny HTTP server on 127.0.0.1 for the tests of outgoing HTTP: one thread per connection, one request per
// connection, answers written raw by the test's handler so it can stall, trickle or break a response.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/http_message.h"

namespace tavo::net::test_support {

struct ReceivedRequest {
  std::string method;
  std::string target;
  HttpHeaders headers;
  std::string body;
};

// Builds a complete response that closes the connection.
inline std::string httpResponse(int status, const std::vector<std::pair<std::string, std::string>>& headers = {},
                                const std::string& body = {}) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return text + body;
}

class LoopbackTestServer {
 public:
  class Connection {
   public:
    // False once the client has gone.
    bool write(std::string_view bytes) {
      while (!bytes.empty()) {
        auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    }
    // Holds the connection open (a stalled camera) until the server stops or `limit` passes; true when stopped.
    bool waitForStop(std::chrono::milliseconds limit) {
      std::unique_lock lock(server_.mutex_);
      return server_.stopped_cv_.wait_for(lock, limit, [&] { return server_.stopping_.load(); });
    }
    bool stopping() const { return server_.stopping_; }
    // Holds the connection without answering (a camera that accepts and stays silent) until the client closes
    // it, the server stops or `limit` passes; true when the client closed it.
    bool waitUntilClosed(std::chrono::milliseconds limit) {
      auto deadline = std::chrono::steady_clock::now() + limit;
      while (!server_.stopping_ && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0) continue;
        char byte;
        auto got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
      }
      return false;
    }

   private:
    friend class LoopbackTestServer;
    Connection(LoopbackTestServer& server, int fd) : server_(server), fd_(fd) {}
    LoopbackTestServer& server_;
    int fd_;
  };

  using Handler = std::function<void(const ReceivedRequest&, Connection&)>;

  // `port` 0 lets the kernel choose.
  explicit LoopbackTestServer(Handler handler, std::uint16_t port = 0)
      : LoopbackTestServer(std::move(handler), "127.0.0.1", port) {}
  // On `host` (a loopback address) for a peer that must sit at a fixed address.
  LoopbackTestServer(Handler handler, std::string host, int port)
      : handler_(std::move(handler)), host_(std::move(host)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int reuse = 1;
    if (listener_ >= 0 && port != 0) ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("Cannot listen on " + host_ + ":" + std::to_string(port));
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~LoopbackTestServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    stopped_cv_.notify_all();
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string url(std::string_view target) const {
    return "http://" + host_ + ":" + std::to_string(port_) + std::string(target);
  }

  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Connections accepted and not yet closed by either side.
  std::size_t openConnections() const {
    std::lock_guard lock(mutex_);
    return open_.size();
  }

 private:
  void acceptLoop() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      open_.insert(fd);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    if (auto request = readRequest(fd)) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
      }
      Connection connection(*this, fd);
      handler_(*request, connection);
    }
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  static std::optional<ReceivedRequest> readRequest(int fd) {
    std::string data;
    char buffer[4096];
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0 || data.size() > 65536) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    ReceivedRequest request;
    std::string_view head(data.data(), headEnd);
    auto lineEnd = head.find("\r\n");
    auto requestLine = head.substr(0, lineEnd);
    auto firstBlank = requestLine.find(' ');
    auto secondBlank = requestLine.find(' ', firstBlank + 1);
    request.method = std::string(requestLine.substr(0, firstBlank));
    request.target = std::string(requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1));
    while (lineEnd != std::string_view::npos) {
      auto start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      auto line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
      auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      auto value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.add(std::string(line.substr(0, colon)), std::string(value));
    }
    std::size_t length = request.headers.get("Content-Length") ? std::stoul(*request.headers.get("Content-Length")) : 0;
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < length) {
      auto n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
  }

  Handler handler_;
  std::string host_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_cv_;
  std::atomic<bool> stopping_ = false;
  std::set<int> open_;
  std::vector<std::thread> workers_;
  std::vector<ReceivedRequest> requests_;
};

}  // namespace tavo::net::test_support
