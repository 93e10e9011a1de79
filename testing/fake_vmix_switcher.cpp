/*
 * Plays a vMix TCP peer: consume() cuts the incoming bytes into lines and handle() answers them
 * from a small state of buses, flags and the test's instructions. stateMutex_ guards that state,
 * because the setters and state() may be called while a request is being handled. handle() takes
 * the lock in short stretches and sleeps and sends outside them, so a delayed function does not
 * hold up the setters. state() takes the lock itself, while tally() relies on its caller holding
 * it.
 */
#include "testing/fake_vmix_switcher.h"

#include <charconv>
#include <map>
#include <thread>

namespace tavo::testing {
namespace {

// "%41" becomes "A". A '%' with fewer than two characters after it is copied as it stands; when no
// hexadecimal digit follows, value stays 0 and a NUL byte is added.
std::string formDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size()) {
      int value = 0;
      std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits at '&' and at the first '=' before decoding, so an encoded "%26" or "%3D" stays inside
// its value. A piece without '=' is dropped, and a repeated name keeps its last value.
std::map<std::string, std::string> formParameters(const std::string& text) {
  std::map<std::string, std::string> parameters;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    auto pair = text.substr(start, end - start);
    auto equals = pair.find('=');
    if (equals != std::string::npos)
      parameters[formDecode(pair.substr(0, equals))] = formDecode(pair.substr(equals + 1));
    start = end + 1;
  }
  return parameters;
}

// from_chars leaves value alone when the text is empty, not numeric or too large for an int, so
// the fallback stands. Trailing text is ignored: "2x" gives 2.
int number(const std::string& text, int fallback) {
  int value = fallback;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

// start() is called here, not in the base constructor, since consume() is overridden in this class
// and uses members that exist only once the base part is built.
FakeVMixSwitcher::FakeVMixSwitcher(std::uint16_t port) : FakeTcpPeer(port) {
  start();
}

// stop() has to come before the members are destroyed, since handle() uses the mutex and the maps.
FakeVMixSwitcher::~FakeVMixSwitcher() {
  stop();
}

std::string FakeVMixSwitcher::state() const {
  std::lock_guard lock(stateMutex_);
  if (fixedState_) return *fixedState_;
  auto [active, preview] = buses_.at(0);
  auto [active2, preview2] = buses_.at(1);
  std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><vmix><version>27.0.0.49</version><inputs>)";
  for (int i = 1; i <= 3; ++i) {
    xml += "<input key=\"k" + std::to_string(i) + "\" number=\"" + std::to_string(i) +
           "\" type=\"Capture\" title=\"Camera " + std::to_string(i) + "\">Camera " + std::to_string(i) + "</input>";
  }
  xml += R"(</inputs><overlays><overlay number="1">2</overlay><overlay number="2"/><overlay number="3"/>)"
         R"(<overlay number="4"/></overlays>)";
  xml += "<preview>" + std::to_string(preview) + "</preview><active>" + std::to_string(active) + "</active>";
  xml += R"(<transitions><transition number="1" effect="Fade" duration="500"/></transitions>)";
  xml += std::string("<recording>") + (recording_ ? "True" : "False") + "</recording><streaming>" +
         (streaming_ ? "True" : "False") + "</streaming>";
  xml += "<mix number=\"2\"><preview>" + std::to_string(preview2) + "</preview><active>" + std::to_string(active2) +
         "</active></mix></vmix>";
  return xml;
}

void FakeVMixSwitcher::setState(std::optional<std::string> document) {
  std::lock_guard lock(stateMutex_);
  fixedState_ = std::move(document);
}

void FakeVMixSwitcher::refuseFunction(const std::string& name, std::optional<std::string> reason) {
  std::lock_guard lock(stateMutex_);
  if (reason) {
    refusals_[name] = *reason;
  } else {
    refusals_.erase(name);
  }
}

void FakeVMixSwitcher::delayFunction(const std::string& name, std::chrono::milliseconds delay) {
  std::lock_guard lock(stateMutex_);
  delays_[name] = delay;
}

void FakeVMixSwitcher::misanswerNext(const std::string& name, Misanswer how) {
  std::lock_guard lock(stateMutex_);
  misanswers_[name] = how;
}

void FakeVMixSwitcher::freeze() {
  std::lock_guard lock(stateMutex_);
  frozen_ = true;
}

// Call with stateMutex_ held; locking here would lock it twice in handle(). Covers the main mix
// only, and on air wins over preview: active 1 and preview 2 give "120", both on 3 give "001".
std::string FakeVMixSwitcher::tally() const {
  auto [active, preview] = buses_.at(0);
  std::string digits;
  for (int i = 1; i <= 3; ++i) digits += i == active ? '1' : i == preview ? '2' : '0';
  return digits;
}

void FakeVMixSwitcher::consume(std::string& pending) {
  // An unfinished line stays in pending for the next call.
  for (auto end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
    auto line = pending.substr(0, end);
    pending.erase(0, end + 2);
    record(line);
    handle(line);
  }
}

void FakeVMixSwitcher::handle(const std::string& line) {
  {
    // The lock ends with this block because state(), called below, takes the same non-recursive
    // mutex.
    std::lock_guard lock(stateMutex_);
    if (frozen_) return;
  }
  if (line == "SUBSCRIBE TALLY" || line == "SUBSCRIBE ACTS") {
    send("SUBSCRIBE OK " + line.substr(10) + "\r\n");
    return;
  }
  if (line == "XML") {
    // One copy supplies both length and body, so a setState() in between cannot make them
    // disagree.
    auto document = state();
    send("XML " + std::to_string(document.size()) + "\r\n" + document);
    return;
  }
  if (line.rfind("ACTS Overlay", 0) == 0) {
    auto channel = line.substr(5);
    send(channel == "Overlay1" ? "ACTS OK Overlay1 2 1\r\n" : "ACTS OK " + channel + " 0\r\n");
    return;
  }
  if (line.rfind("FUNCTION ", 0) != 0) {
    send("ERROR ER Unknown command\r\n");
    return;
  }
  // "FUNCTION Cut Mix=1" gives the name "Cut" and the parameters "Mix=1"; without a blank the
  // whole rest is the name.
  auto rest = line.substr(9);
  auto blank = rest.find(' ');
  auto name = rest.substr(0, blank);
  auto parameters = formParameters(blank == std::string::npos ? std::string() : rest.substr(blank + 1));
  std::optional<std::string> refusal;
  std::optional<Misanswer> misanswer;
  auto delay = std::chrono::milliseconds::zero();
  {
    std::lock_guard lock(stateMutex_);
    if (auto refused = refusals_.find(name); refused != refusals_.end()) refusal = refused->second;
    if (auto delayed = delays_.find(name); delayed != delays_.end()) delay = delayed->second;
    if (auto found = misanswers_.find(name); found != misanswers_.end()) {
      misanswer = found->second;
      // Used up here, even if the call is then refused and the misanswer has no effect.
      misanswers_.erase(found);
    }
  }
  std::this_thread::sleep_for(delay);
  // IGNORED outranks a refusal, and a refusal outranks the remaining misanswers. LONG_REFUSAL
  // replaces any set reason with one of 71,696 characters.
  if (misanswer == Misanswer::IGNORED) return;
  if (misanswer == Misanswer::LONG_REFUSAL) refusal = "Input not found " + std::string(70 * 1024, 'x');
  if (refusal) {
    send("FUNCTION ER " + *refusal + "\r\n");
    return;
  }
  bool busChanged = false;
  std::string tallyText;
  {
    std::lock_guard lock(stateMutex_);
    // A missing or unreadable Mix counts as 0, the main mix; any other number means the second.
    int mix = number(parameters["Mix"], 0) == 0 ? 0 : 1;
    auto& [active, preview] = buses_[mix];
    int input = number(parameters["Input"], 0);
    if (name == "PreviewInput" && input > 0) {
      preview = input;
      busChanged = true;
    } else if (name == "Cut" || name.rfind("Transition", 0) == 0) {
      // Input plays no part here: with 1 on air and 2 in preview, "Cut" and "Cut Input=3" both put
      // 2 on air.
      std::swap(active, preview);
      busChanged = true;
    } else if (name == "StartRecording" || name == "StopRecording") {
      recording_ = name == "StartRecording";
    } else if (name == "StartStreaming" || name == "StopStreaming") {
      streaming_ = name == "StartStreaming";
    } else if (input > 0 && name.rfind("Set", 0) != 0 && name != "SwapLayerAnimated") {
      // Any other name with a positive Input lands here, so a function that takes an input but
      // switches nothing must be excluded in the condition above. The preview stays as it was.
      active = input;  // CutDirect and the effect-named transitions
      busChanged = true;
    }
    tallyText = tally();
  }
  if (misanswer == Misanswer::GARBLED_REPLY) {
    send("FUNCTIONOK\r\n");
  } else if (misanswer != Misanswer::NO_REPLY) {
    send(misanswer == Misanswer::TWO_REPLIES ? "FUNCTION OK\r\nFUNCTION OK\r\n" : "FUNCTION OK\r\n");
  }
  // Follows the reply, and is sent under NO_REPLY too, so the effect of an unanswered call still
  // shows.
  if (busChanged) send("TALLY OK " + tallyText + "\r\n");
}

}  // namespace tavo::testing
