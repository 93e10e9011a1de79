#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "testing/fake_tcp_peer.h"

namespace tavo::testing {

// vMix's TCP API on 127.0.0.1 with three inputs "Camera 1" to "Camera 3", overlay channels 1 to 4 (1 on air
// with input 2), transition button 1 (Fade, 500 ms) and a second mix. It answers subscriptions, "XML" with the
// state's byte length and the document, functions with FUNCTION OK and, when they change a bus, a tally event;
// "ACTS OverlayN" with that channel's state. A function it is told to refuse gets "FUNCTION ER <reason>" and
// changes nothing, one it is told to delay is answered that much later (the lines after it wait, as in a busy
// vMix); it can be told to misanswer a function's next call. Every request line is recorded.
class FakeVMixSwitcher final : public FakeTcpPeer {
 public:
  // How the next call of a function is misanswered.
  enum class Misanswer {
    NO_REPLY,       // carried out, never answered
    IGNORED,        // neither carried out nor answered
    GARBLED_REPLY,  // carried out, answered with a line that frames no reply
    TWO_REPLIES,    // carried out, answered twice
    LONG_REFUSAL,   // refused with a reason longer than a reply line may be
  };

  explicit FakeVMixSwitcher(std::uint16_t port = 0);
  ~FakeVMixSwitcher() override;

  // The document "XML" is answered with now.
  std::string state() const;
  // Replaces the document (nullopt goes back to the one built from the fake's buses).
  void setState(std::optional<std::string> document);
  // From now on the function `name` is answered "FUNCTION ER <reason>"; nullopt answers it again.
  void refuseFunction(const std::string& name, std::optional<std::string> reason);
  // From now on the function `name` is carried out and answered `delay` after it came.
  void delayFunction(const std::string& name, std::chrono::milliseconds delay);
  // The next call of the function `name` is answered as `how` says; later calls as before.
  void misanswerNext(const std::string& name, Misanswer how);
  // From now on requests are recorded and nothing is answered or carried out, as in a vMix that froze.
  void freeze();

 protected:
  void consume(std::string& pending) override;

 private:
  void handle(const std::string& line);
  std::string tally() const;

  mutable std::mutex stateMutex_;
  // Mix number (0 main) to its active and preview input.
  std::map<int, std::pair<int, int>> buses_{{0, {1, 2}}, {1, {3, 1}}};
  bool recording_ = false;
  bool streaming_ = false;
  std::optional<std::string> fixedState_;
  std::map<std::string, std::string> refusals_;  // function name to the reason given
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::map<std::string, Misanswer> misanswers_;  // one call each
  bool frozen_ = false;
};

}  // namespace tavo::testing
