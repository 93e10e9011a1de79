/*
 * Plays a network camera over loopback HTTP: control requests change a raw state, and info
 * requests stream that state as multipart text. serve() records each request and passes it on by
 * method and path; control() sets positions or starts drives, and part() advances the drives as it
 * prints the values. mutex_ guards the state, the knobs, the request log and the stream count, and
 * is released before waits and writes to the connection.
 */
#include "testing/fake_canon_camera.h"

#include <charconv>
#include <thread>

#include "http/request.h"

namespace tavo::testing {
namespace {

using net::test_support::httpResponse;

// Accepts a string only if the whole of it is a number that fits: "12" gives 12, while "12a",
// "left", "+5" and an empty string give nothing. control() uses this to tell positions from drive
// words.
std::optional<std::int32_t> numberOf(const std::string& text) {
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

FakeCanonCamera::FakeCanonCamera() {
  server_ = std::make_unique<net::test_support::LoopbackTestServer>(
      [this](const auto& received, auto& connection) { serve(received, connection); });
  port_ = server_->port();
}

FakeCanonCamera::~FakeCanonCamera() {
  stop();
}

std::string FakeCanonCamera::host() const {
  return "127.0.0.1:" + std::to_string(port_);
}

void FakeCanonCamera::setState(const RawState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

FakeCanonCamera::RawState FakeCanonCamera::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void FakeCanonCamera::setKnobs(Knobs knobs) {
  std::lock_guard lock(mutex_);
  knobs_ = std::move(knobs);
}

void FakeCanonCamera::stop() {
  std::unique_ptr<net::test_support::LoopbackTestServer> server;
  {
    std::lock_guard lock(mutex_);
    // The server is taken out under the lock but destroyed after it, so that handlers still
    // running can take mutex_ meanwhile. A second stop() finds a null pointer and does nothing,
    // which lets the destructor follow an explicit stop.
    server.swap(server_);
  }
  server.reset();
}

std::vector<FakeCanonCamera::Request> FakeCanonCamera::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<FakeCanonCamera::Request> FakeCanonCamera::controlRequests() const {
  std::vector<Request> found;
  // requests() returns a copy, so the filtering runs without the lock.
  for (const auto& request : requests()) {
    if (request.path == "/-wvhttp-01-/control.cgi") found.push_back(request);
  }
  return found;
}

int FakeCanonCamera::streamsOpened() const {
  std::lock_guard lock(mutex_);
  return streamsOpened_;
}

bool FakeCanonCamera::waitFor(const std::function<bool(const FakeCanonCamera&)>& condition,
                              std::chrono::milliseconds limit) const {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // Called without mutex_ held, since the condition will usually call getters that lock it.
    if (condition(*this)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look catches a change during the final sleep, and gives a zero limit one check.
  return condition(*this);
}

void FakeCanonCamera::serve(const net::test_support::ReceivedRequest& received,
                            net::test_support::LoopbackTestServer::Connection& connection) {
  Request request;
  request.at = Clock::now();
  request.method = received.method;
  auto question = received.target.find('?');
  // Without a question mark find() returns npos, and substr() then takes the whole target.
  request.path = received.target.substr(0, question);
  if (question != std::string::npos) request.parameters = http::parseQuery(received.target.substr(question + 1));
  request.accept = received.headers.get("Accept");
  Knobs knobs;
  {
    std::lock_guard lock(mutex_);
    // Logged before any delay or path check, so tests also see requests that are still waiting or
    // end in 404.
    requests_.push_back(request);
    // The copy fixes delay and status for this request, even if setKnobs() is called while it
    // waits.
    knobs = knobs_;
  }
  changed_.notify_all();
  if (request.method == "POST" && request.path == "/-wvhttp-01-/control.cgi") {
    // The delay comes before the command takes effect, so streams go on showing the old state
    // during it. A stop in that time ends the request with neither a change nor an answer.
    if (knobs.controlDelay.count() > 0 && connection.waitForStop(knobs.controlDelay)) return;
    {
      std::lock_guard lock(mutex_);
      control(request.parameters);
    }
    // The state has changed by now whatever status the knobs set, so an error status does not mean
    // that the command was ignored.
    connection.write(httpResponse(knobs.controlStatus, {{"Content-Type", "text/plain"}}, "OK"));
    return;
  }
  if (request.method == "GET" && request.path == "/-wvhttp-01-/info.cgi") {
    stream(connection);
    return;
  }
  connection.write(httpResponse(404, {{"Content-Type", "text/plain"}}, "Not Found"));
}

// Under mutex_.
void FakeCanonCamera::control(const Parameters& parameters) {
  // Ratios are collected in a first pass because they may come after the direction in the same
  // request. They are not remembered: a later request without one drives at 1.
  std::int32_t panRatio = 1;
  std::int32_t tiltRatio = 1;
  for (const auto& [key, value] : parameters) {
    if (key == "c.1.pan.speed.ratio") panRatio = numberOf(value).value_or(1);
    if (key == "c.1.tilt.speed.ratio") tiltRatio = numberOf(value).value_or(1);
  }
  for (const auto& [key, value] : parameters) {
    auto number = numberOf(value);
    if (key == "c.1.pan") {
      if (number) {
        // A number is an absolute position and ends a running drive.
        state_.pan = *number;
        panDrive_ = 0;
      } else {
        // "right" with ratio 50 adds 50 per part, "left" subtracts 50, and other words stop the
        // drive.
        panDrive_ = value == "right" ? panRatio : value == "left" ? -panRatio : 0;
      }
    } else if (key == "c.1.tilt") {
      if (number) {
        state_.tilt = *number;
        tiltDrive_ = 0;
      } else {
        tiltDrive_ = value == "up" ? tiltRatio : value == "down" ? -tiltRatio : 0;
      }
    } else if (key == "c.1.zoom" && number) {
      state_.zoom = *number;
    } else if (key == "c.1.me.gain" && number) {
      state_.gain = *number;
    }
  }
}

// Under mutex_: one part with the current values, after a drive's step.
std::string FakeCanonCamera::part() {
  // Drives advance per part sent, not by the clock, so two open streams move the same camera twice
  // as fast. The step comes first, so a part already shows the moved position.
  state_.pan += panDrive_;
  state_.tilt += tiltDrive_;
  const auto& separator = knobs_.separator;
  std::vector<std::pair<std::string, std::string>> values = {
      {"c.1.type", state_.type},
      {"c.1.pan", std::to_string(state_.pan)},
      {"c.1.tilt", std::to_string(state_.tilt)},
      {"c.1.zoom", std::to_string(state_.zoom)},
      {"c.1.me.gain", std::to_string(state_.gain)},
      {"c.1.zoom.speed.max", std::to_string(state_.zoomSpeedMax)},
      {"c.1.pan.status", panDrive_ != 0 ? "1" : "0"},
      {"c.1.tilt.status", tiltDrive_ != 0 ? "1" : "0"},
      {"c.1.wb", "auto"},
      {"c.1.focus.value", std::to_string(state_.focus)},
  };
  std::string text = "--boundary\r\nContent-Type: text/plain\r\n\r\n";
  for (const auto& [key, value] : values) {
    // Leaving out a key drops its whole line, as if the camera did not report it.
    if (!knobs_.leftOut.contains(key)) text += key + separator + value + "\r\n";
  }
  for (const auto& line : knobs_.extraLines) text += line + "\r\n";
  return text + "\r\n";
}

void FakeCanonCamera::stream(net::test_support::LoopbackTestServer::Connection& connection) {
  Knobs knobs;
  {
    std::lock_guard lock(mutex_);
    ++streamsOpened_;
    // Stall and part limit are fixed by this copy when the stream opens, while part() reads
    // separator, left-out keys and extra lines afresh, so those can change in a running stream.
    knobs = knobs_;
  }
  changed_.notify_all();
  if (!connection.write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=boundary\r\n"
                        "Connection: close\r\n\r\n")) {
    return;
  }
  if (knobs.stall) {
    // The client has its headers but gets no part, until the stop or 30 seconds have passed.
    connection.waitForStop(std::chrono::seconds(30));
    return;
  }
  // No limit streams until the client goes or the server stops; a limit of 0 sends the headers
  // alone.
  for (int parts = 0; !knobs.endAfterParts || parts < *knobs.endAfterParts; ++parts) {
    std::string text;
    {
      std::lock_guard lock(mutex_);
      // Only composing the text needs the lock; the write below may block on a slow client and
      // must not hold up control requests.
      text = part();
    }
    // About 30 parts a second; waiting on the stop instead of sleeping lets the stream end
    // promptly.
    if (!connection.write(text) || connection.waitForStop(std::chrono::milliseconds(33))) return;
  }
}

}  // namespace tavo::testing
