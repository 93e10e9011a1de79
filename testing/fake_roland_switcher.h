#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "testing/fake_tcp_peer.h"

namespace tavo::testing {

// A Roland V-160HD's LAN control port on 127.0.0.1. After "VER;" it prompts "Enter password:" (no terminator)
// and waits; the right password gets "Welcome to V-160HD.", a wrong one "Authentication error." and the prompt
// again. Logged in, a read request "RQH:<addr>,000001;" gets "DTH:<addr>,00;", a write "ACK;", and a programme
// or preset selection also the tally report with that input on its bus. Every line is recorded.
class FakeRolandSwitcher final : public FakeTcpPeer {
 public:
  explicit FakeRolandSwitcher(std::string password, std::uint16_t port = 0);
  ~FakeRolandSwitcher() override;

  // From now on a write is answered with `reply` ("ERR:0;") instead of "ACK;" and changes nothing; none leaves it
  // unanswered, "ACK;" goes back to carrying writes out.
  void answerWritesWith(std::optional<std::string> reply);
  // From now on read requests go unanswered (false), or are answered again (true).
  void answerReads(bool answer);

 protected:
  void connected() override;
  void consume(std::string& pending) override;

 private:
  void handle(const std::string& line);
  std::string tallyReport() const;

  const std::string password_;
  std::mutex mutex_;
  int program_ = -1;
  int preview_ = -1;
  std::optional<std::string> writeReply_ = "ACK;";
  bool answerReads_ = true;
};

}  // namespace tavo::testing
