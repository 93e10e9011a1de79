/*
 * Emulates a camera's CGI commands over a loopback HTTP server, keeping raw pan, tilt and zoom
 * values that can move gradually. serve() records each request and, under mutex_, looks up an
 * override and lets answer() update the state; delays and writes follow outside the lock. Moves
 * are not driven by a timer: their positions are computed from the clock whenever a command or
 * state() asks. Stopping has to release mutex_ before the server is destroyed, since its threads
 * take that lock.
 */
#include "testing/fake_panasonic_camera.h"

#include <cstdio>

#include "http/request.h"

namespace tavo::testing {
namespace {

using net::test_support::httpResponse;

// The width is a minimum: 0x555 at width 4 gives "0555", but a value with more digits is not cut.
std::string hex(std::int32_t value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", width, static_cast<unsigned>(value));
  return buffer;
}

// Parses digits that must run exactly to the end of the text, so callers cut off anything behind
// the field. "#AXZ555" from 4, length 3, radix 16 gives 0x555. A character that is no digit
// becomes 99, which fails in either radix used here, as 'A' (10) does in decimal.
std::optional<std::int32_t> number(const std::string& text, std::size_t from, std::size_t length, int radix) {
  if (text.size() != from + length) return std::nullopt;
  std::int32_t value = 0;
  for (std::size_t i = from; i < from + length; ++i) {
    char c = text[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
  }
  return value;
}

}  // namespace

// Linear interpolation: a quarter of the way from 0x8000 to 0x9000 is 0x8400. A zero time returns
// the target first, which also avoids dividing by zero.
std::int32_t FakePanasonicCamera::Motion::at(Clock::time_point now) const {
  if (time.count() <= 0 || now - start >= time) return to;
  double done = std::chrono::duration<double>(now - start) / std::chrono::duration<double>(time);
  return from + static_cast<std::int32_t>((to - from) * done);
}

FakePanasonicCamera::FakePanasonicCamera() {
  server_ = std::make_unique<net::test_support::LoopbackTestServer>(
      [this](const auto& received, auto& connection) { serve(received, connection); });
  // Kept apart from the server so that host() and port() still work after stop().
  port_ = server_->port();
}

FakePanasonicCamera::~FakePanasonicCamera() {
  stop();
}

std::string FakePanasonicCamera::host() const {
  return "127.0.0.1:" + std::to_string(port_);
}

void FakePanasonicCamera::setModelId(std::string id) {
  std::lock_guard lock(mutex_);
  modelId_ = std::move(id);
}

void FakePanasonicCamera::setState(const RawState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
  // Drops any move under way, which would otherwise overwrite the new position at the next
  // settle().
  moving_ = false;
}

FakePanasonicCamera::RawState FakePanasonicCamera::state() const {
  std::lock_guard lock(mutex_);
  // Interpolates into a copy, so reading the state does not alter the move.
  auto state = state_;
  if (moving_) {
    auto now = Clock::now();
    state.pan = pan_.at(now);
    state.tilt = tilt_.at(now);
    state.zoom = zoom_.at(now);
  }
  return state;
}

void FakePanasonicCamera::setMoveTime(std::chrono::milliseconds time) {
  std::lock_guard lock(mutex_);
  // Applies to moves started later; one under way keeps the time stored in its Motion.
  moveTime_ = time;
}

void FakePanasonicCamera::setOverride(const std::string& command, Override override) {
  std::lock_guard lock(mutex_);
  overrides_[command] = std::move(override);
}

void FakePanasonicCamera::clearOverrides() {
  std::lock_guard lock(mutex_);
  overrides_.clear();
}

void FakePanasonicCamera::stop() {
  std::unique_ptr<net::test_support::LoopbackTestServer> server;
  {
    std::lock_guard lock(mutex_);
    // Leaves server_ null, so a second call, such as the destructor's after an explicit stop, has
    // nothing to do.
    server.swap(server_);
  }
  server.reset();  // joins the connection threads, which take mutex_
}

std::vector<FakePanasonicCamera::Request> FakePanasonicCamera::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakePanasonicCamera::commands() const {
  std::vector<std::string> texts;
  // A request without cmd adds an empty string, which keeps the indexes in step with requests().
  for (const auto& request : requests()) texts.push_back(request.cmd.value_or(""));
  return texts;
}

bool FakePanasonicCamera::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void FakePanasonicCamera::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

std::optional<FakePanasonicCamera::Override> FakePanasonicCamera::overrideFor(const std::string& cmd) const {
  // An exact key beats any prefix. Among prefixes the first in map order wins, not the longest:
  // '*' sorts before letters, so "#A*" is taken before "#AP*" for "#APC".
  if (auto exact = overrides_.find(cmd); exact != overrides_.end()) return exact->second;
  for (const auto& [key, override] : overrides_) {
    if (key.ends_with('*') && cmd.starts_with(std::string_view(key).substr(0, key.size() - 1))) return override;
  }
  return std::nullopt;
}

void FakePanasonicCamera::serve(const net::test_support::ReceivedRequest& received,
                                net::test_support::LoopbackTestServer::Connection& connection) {
  Request request;
  request.at = Clock::now();
  auto question = received.target.find('?');
  request.path = received.target.substr(0, question);
  if (question != std::string::npos) request.rawQuery = received.target.substr(question + 1);
  for (const auto& [name, value] : http::parseQuery(request.rawQuery)) {
    // If a name is repeated in the query, its first value counts.
    if (name == "cmd" && !request.cmd) request.cmd = value;
    if (name == "res" && !request.res) request.res = value;
  }
  request.accept = received.headers.get("Accept");
  std::optional<Override> override;
  std::string body;
  bool known = request.path == "/cgi-bin/aw_ptz" || request.path == "/cgi-bin/aw_cam";
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (known && request.cmd) {
      override = overrideFor(*request.cmd);
      // Runs even when an override exists, so a move command still changes the state though its
      // reply is replaced, late or withheld.
      body = answer(*request.cmd);
    }
  }
  arrived_.notify_all();
  if (!known) {
    connection.write(httpResponse(404, {{"Content-Type", "text/plain"}}, "Not Found"));
    return;
  }
  if (override) {
    if (override->silent) {
      // Ends at a stop or after 30 seconds, in both cases without writing an answer.
      connection.waitForStop(std::chrono::seconds(30));
      return;
    }
    if (override->delay.count() > 0 && connection.waitForStop(override->delay)) return;
    // An override without a reply keeps the normal body and changes only status or delay.
    if (override->reply) body = *override->reply;
  }
  connection.write(httpResponse(override ? override->status : 200, {{"Content-Type", "text/plain"}}, body));
}

void FakePanasonicCamera::settle(Clock::time_point now) {
  if (!moving_) return;
  state_.pan = pan_.at(now);
  state_.tilt = tilt_.at(now);
  state_.zoom = zoom_.at(now);
  // Pan alone decides for all three axes, because startMove gives them the same start and time.
  moving_ = now - pan_.start < pan_.time;
}

// Under mutex_.
std::string FakePanasonicCamera::answer(const std::string& cmd) {
  auto now = Clock::now();
  // Must come before the command is handled, so that queries report the current position and a new
  // move starts from it.
  settle(now);
  auto moveTo = [&](Motion& motion, std::int32_t from, std::int32_t to) {
    motion = Motion{from, to, now, moveTime_};
  };
  // Restarts all three axes together. An axis without a target gets its current position as its
  // goal, so a zoom command sent during a pan stops the pan where it is. With a zero move time the
  // target shows at the next settle() or state().
  auto startMove = [&](std::optional<std::int32_t> pan, std::optional<std::int32_t> tilt, std::optional<std::int32_t> zoom) {
    moveTo(pan_, state_.pan, pan.value_or(state_.pan));
    moveTo(tilt_, state_.tilt, tilt.value_or(state_.tilt));
    moveTo(zoom_, state_.zoom, zoom.value_or(state_.zoom));
    moving_ = true;
  };
  auto position = [&] { return hex(state_.pan, 4) + hex(state_.tilt, 4); };
  if (cmd == "QID") return "OID:" + modelId_;
  if (cmd == "#INS") return state_.hanging ? "iNS1" : "iNS0";
  if (cmd == "#SWZ0" || cmd == "#SWZ1") return "sWZ" + cmd.substr(4);
  if (cmd == "OSJ:2D:0") return "OSJ:2D:0";
  if (cmd == "#PTV") return "pTV" + position() + hex(state_.zoom, 3) + hex(state_.focus, 3) + hex(state_.iris, 3);
  // The bare query has to be matched before the "#APC" prefix below, which expects a position.
  if (cmd == "#APC") return "aPC" + position();
  if (cmd == "#GZ") return "gz" + hex(state_.zoom, 3);
  if (cmd == "#D1") return state_.autoFocus ? "d11" : "d10";
  if (cmd == "#D11" || cmd == "#D10") {
    state_.autoFocus = cmd == "#D11";
    return "d1" + cmd.substr(3);
  }
  if (cmd == "QGU") return "OGU:" + hex(state_.gain, 2);
  if (cmd.starts_with("OGU:")) {
    // A malformed value falls through to the ER1 reply at the end, as it does for the other
    // commands with numbers.
    if (auto gain = number(cmd, 4, 2, 16)) {
      state_.gain = *gain;
      return cmd;
    }
  }
  if (cmd.starts_with("#APC")) {
    // Cut to 8 characters because number() wants its field at the end of the text: "#APC80009000"
    // gives pan 0x8000 from the cut text and tilt 0x9000 from the whole.
    auto pan = number(cmd.substr(0, 8), 4, 4, 16);
    auto tilt = number(cmd, 8, 4, 16);
    if (pan && tilt) {
      startMove(pan, tilt, std::nullopt);
      return "aPC" + cmd.substr(4);
    }
  }
  // The length is 4 for the name, 4 each for pan and tilt, and 3 more characters that are echoed
  // but neither checked nor used; the move still takes moveTime_.
  if (cmd.starts_with("#APS") && cmd.size() == 15) {
    auto pan = number(cmd.substr(0, 8), 4, 4, 16);
    auto tilt = number(cmd.substr(0, 12), 8, 4, 16);
    if (pan && tilt) {
      startMove(pan, tilt, std::nullopt);
      return "aPS" + cmd.substr(4);
    }
  }
  // Speed digits are checked and echoed, but nothing moves: "#PTS5050" answers "pTS5050".
  if (cmd.starts_with("#PTS") && number(cmd, 4, 4, 10)) return "pTS" + cmd.substr(4);
  if (cmd.starts_with("#AXZ")) {
    if (auto zoom = number(cmd, 4, 3, 16)) {
      startMove(std::nullopt, std::nullopt, zoom);
      return "axz" + cmd.substr(4);
    }
  }
  // Also just an echo, leaving the zoom value as it was: "#Z50" answers "zS50".
  if (cmd.starts_with("#Z") && number(cmd, 2, 2, 10)) return "zS" + cmd.substr(2);
  return "ER1:" + cmd;
}

}  // namespace tavo::testing
