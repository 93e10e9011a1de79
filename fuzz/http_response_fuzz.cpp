// Any bytes a camera may answer with, read by the camera client over a real loopback connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/http_client.h"

namespace {

// Answers each connection, one after another, with the current input and closes it.
class RawAnswerServer {
 public:
  RawAnswerServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address has port 0, so the system picks a free one and getsockname reports which. The
    // tests stop at the first failure.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("Cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    std::thread([this] { serve(); }).detach();  // lives as long as the fuzzing process
  }

  // Call this before the request is sent, because the serving thread copies the answer once per
  // connection.
  void answerWith(std::string bytes) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(bytes);
  }
  std::uint16_t port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buffer[4096];
      // The whole request head is read before answering; a client that hangs up early ends the
      // wait.
      while (request.find("\r\n\r\n") == std::string::npos) {
        auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      std::string answer;
      {
        // Copied under the lock, so the lock is not held while sending.
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      std::string_view rest(answer);
      while (!rest.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process.
        auto n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::shutdown(fd, SHUT_WR);
      // Reads until the client closes. Closing with unread input could reset the connection and
      // lose answer bytes still on their way.
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(fd);
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::string answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Server and client are built once and serve all inputs, so the port and thread are not set up
  // again for each.
  static RawAnswerServer server;
  static tavo::net::HttpClient client([] {
    tavo::net::HttpClientOptions options;
    options.connectTimeout = std::chrono::milliseconds(1000);
    options.readTimeout = std::chrono::milliseconds(200);
    options.maxBodyBytes = 1 << 20;
    return options;
  }());
  server.answerWith(std::string(reinterpret_cast<const char*>(data), size));
  tavo::net::HttpRequest request;
  request.uri = "http://127.0.0.1:" + std::to_string(server.port()) + "/cgi-bin/status";
  // HttpError is the accepted outcome for a bad answer; any other exception escapes and stops the
  // fuzzer.
  try {
    client.send(request);
  } catch (const tavo::net::HttpError&) {
  }
  return 0;
}
