/*
 * Plays the switcher's side of a line protocol: consume() cuts the received bytes into lines,
 * records each one and passes it to handle(), which picks the reply and sends it. The log-in state
 * belongs to the serving thread and is cleared in connected(), while the buses and the scripted
 * answers are shared by all threads under mutex_.
 */
#include "testing/fake_roland_switcher.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tavo::testing {
namespace {

// The log-in state of the connection being served (each has its own thread).
thread_local bool prompted = false;  // the next line is a password
thread_local bool loggedIn = false;

}  // namespace

FakeRolandSwitcher::FakeRolandSwitcher(std::string password, std::uint16_t port)
    : FakeTcpPeer(port), password_(std::move(password)) {
  // Started here and not in the base constructor, where virtual calls would not yet reach this
  // class's overrides.
  start();
}

FakeRolandSwitcher::~FakeRolandSwitcher() {
  // Called while the members and overrides still exist; in the base destructor both would be gone.
  stop();
}

void FakeRolandSwitcher::connected() {
  prompted = false;
  loggedIn = false;
}

void FakeRolandSwitcher::consume(std::string& pending) {
  // An unfinished line stays in pending: "VER;\nRQ" handles "VER;" and leaves "RQ" for the next
  // call.
  for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
    auto line = pending.substr(0, end);
    pending.erase(0, end + 1);
    record(line);
    handle(line);
  }
}

// The caller must hold mutex_.
std::string FakeRolandSwitcher::tallyReport() const {
  // One pair per input id from 00 up to the highest one on a bus.
  int last = std::max({program_, preview_, 7});
  std::string pairs;
  for (int id = 0; id <= last; ++id) {
    // Program 1 and preview 3 give "0001000200000000"; one input on both buses gives 03, and an
    // unset bus (-1) matches no id.
    int code = (id == program_ ? 1 : 0) | (id == preview_ ? 2 : 0);
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", code);
    pairs += pair;
  }
  return "DTH:0C0000," + pairs + ";";
}

void FakeRolandSwitcher::handle(const std::string& line) {
  std::string reply;
  {
    std::lock_guard lock(mutex_);
    // Tested before the password branch, so a repeated "VER;" at the prompt prompts again and is
    // not taken as a password.
    if (line == "VER;" && !loggedIn) {
      prompted = true;
      reply = "Enter password:";
    } else if (prompted) {
      prompted = false;
      loggedIn = line == password_;
      reply = loggedIn ? "Welcome to V-160HD.\r\n" : "Authentication error.\r\nEnter password:";
      prompted = !loggedIn;
    } else if (!loggedIn) {
      reply = "ERR:4;";
    } else if (line == "VER" || line == "VER;") {
      reply = "VER:V-160HD,1.00;";
    } else if (line.rfind("RQH:", 0) == 0 && line.size() >= 10) {
      if (answerReads_) reply = "DTH:" + line.substr(4, 6) + ",00;";
    } else if (line.rfind("DTH:", 0) == 0 && line.size() >= 13 && writeReply_ != "ACK;") {
      // An empty optional also differs from "ACK;", so it lands here and yields an empty reply,
      // which is not sent.
      reply = writeReply_.value_or("");
    } else if (line.rfind("DTH:", 0) == 0 && line.size() >= 13) {
      reply = "ACK;";
      auto address = line.substr(4, 6);
      int input = -1;
      auto data = std::string_view(line).substr(11);
      if (data.ends_with(';')) data.remove_suffix(1);
      // The data is hexadecimal: "DTH:002100,1F;" leaves "1F", input 31. The check on end refuses
      // trailing characters, as in "1G".
      auto [end, error] = std::from_chars(data.data(), data.data() + data.size(), input, 16);
      // A selection of something that is no input of the switcher (00 to 33) changes no bus.
      bool isInput = error == std::errc() && end == data.data() + data.size() && input >= 0 && input <= 0x33;
      if ((address == "002100" || address == "002101") && isInput) {
        (address == "002100" ? program_ : preview_) = input;
        reply += tallyReport();
      }
    } else {
      reply = "ERR:0;";
    }
  }
  if (!reply.empty()) send(reply);
}

void FakeRolandSwitcher::answerWritesWith(std::optional<std::string> reply) {
  std::lock_guard lock(mutex_);
  writeReply_ = std::move(reply);
}

void FakeRolandSwitcher::answerReads(bool answer) {
  std::lock_guard lock(mutex_);
  answerReads_ = answer;
}

}  // namespace tavo::testing
