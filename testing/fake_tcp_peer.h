#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavo::testing {

// A switcher's TCP control port on 127.0.0.1: each connection is served on a thread of its own, what arrives goes
// to a subclass's protocol, which records the lines it understood and answers with send(). A reply goes to the
// connection being served; send() from elsewhere goes to the latest connection.
class FakeTcpPeer {
 public:
  FakeTcpPeer(const FakeTcpPeer&) = delete;
  FakeTcpPeer& operator=(const FakeTcpPeer&) = delete;
  virtual ~FakeTcpPeer();

  std::uint16_t port() const { return port_; }
  std::vector<std::string> lines() const;
  // Waits until `count` lines have arrived, at most `patience`; false when they have not.
  bool awaitLines(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
  // Waits until a line equal to `line` has arrived.
  bool awaitLine(const std::string& line, std::chrono::milliseconds patience = std::chrono::seconds(10)) const;
  // Writes to the present connection (for unsolicited reports); false without one.
  bool send(const std::string& bytes);
  // Closes the present connection, as a switcher that restarts does.
  void dropConnection();
  // Ends the present connection's sending side only; it still reads, as a switcher that half-closes.
  void stopSending();
  // From now on a connection whose client has stopped sending stays open until the peer stops, so the client
  // can still read: a half-closed line, where only the client's writes fail.
  void keepHalfClosedConnections();
  // Stops reading every connection (after the read under way, if any), so that what the client sends fills the
  // socket buffers, as with a switcher that hangs; resumeReading() reads again.
  void stopReading();
  void resumeReading();
  int connections() const;

 protected:
  // Listens on `port`, 0 for a kernel-chosen one. The subclass calls start() once it is built.
  explicit FakeTcpPeer(std::uint16_t port);
  void start();
  // Stops serving; the subclass's destructor calls it before its members go.
  void stop();
  // Takes what it can from `pending` (bytes received and not yet consumed) and answers with send().
  virtual void consume(std::string& pending) = 0;
  // A new connection is open; consume() calls for it follow on the same thread.
  virtual void connected() {}
  void record(std::string line);

 private:
  void serve();
  void serveConnection(int client);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::condition_variable stopped_;
  bool keepHalfClosed_ = false;
  bool readingStopped_ = false;
  std::vector<std::string> lines_;
  int client_ = -1;  // the latest connection
  std::vector<int> open_;
  int connections_ = 0;
  bool stopping_ = false;
  std::thread thread_;
  std::vector<std::thread> servers_;
};

}  // namespace tavo::testing
