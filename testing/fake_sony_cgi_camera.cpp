/*
 * Imitates a camera's CGI interface over HTTP, with optional digest log-in and scripted failures.
 * serve() splits the target into path and query, lets authorise() decide between 200 and 401,
 * applies a scripted status, and only then has answer() read or change the camera state. All of
 * this and the request log run under one mutex, so a test sees each request's effect and its log
 * entry together. The reply is written after the mutex is released.
 */
#include "testing/fake_sony_cgi_camera.h"

#include <cstdio>
#include <sstream>

#include "net/digest_auth_filter.h"

namespace tavo::testing {

namespace {

using net::test_support::httpResponse;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2C" becomes a comma (2 * 16 + 12 = 44) and "+" a space; an incomplete or non-hex escape such
// as "%4" is copied as it stands.
std::string decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. A part without "=" is
// dropped, and the last of several equal names wins.
std::map<std::string, std::string> parseQuery(const std::string& query) {
  std::map<std::string, std::string> values;
  std::stringstream stream(query);
  std::string pair;
  while (std::getline(stream, pair, '&')) {
    auto equals = pair.find('=');
    if (equals == std::string::npos) continue;
    values[decode(pair.substr(0, equals))] = decode(pair.substr(equals + 1));
  }
  return values;
}

// The parameters of a Digest Authorization value.
std::map<std::string, std::string> digestParams(std::string value) {
  std::map<std::string, std::string> params;
  if (value.rfind("Digest ", 0) != 0) return params;
  value = value.substr(7);
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && (value[at] == ' ' || value[at] == ',')) ++at;
    auto equals = value.find('=', at);
    if (equals == std::string::npos) break;
    auto name = value.substr(at, equals - at);
    std::string content;
    at = equals + 1;
    // A quoted value may contain commas, so it runs to the closing quote, or to the end of the
    // text if there is none.
    if (at < value.size() && value[at] == '"') {
      auto close = value.find('"', at + 1);
      content = value.substr(at + 1, close - at - 1);
      at = close == std::string::npos ? value.size() : close + 1;
    } else {
      // An unquoted value, such as nc=00000001, runs to the next comma.
      auto comma = value.find(',', at);
      content = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      at = comma == std::string::npos ? value.size() : comma;
    }
    params[name] = content;
  }
  return params;
}

// The mask cuts a negative number to its two's complement digits: -256 with width 5 and mask
// 0xFFFFF gives "fff00".
std::string hex(std::int32_t value, int width, std::uint32_t mask) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*x", width, static_cast<unsigned>(value) & mask);
  return buffer;
}

// Undoes hex() for 20-bit values: "fff00" is 1048320, bit 19 is set, and subtracting 1048576 gives
// -256. Text that is no hex number makes stoul throw, which answer() turns into a 400.
std::int32_t signed20(const std::string& text) {
  auto value = static_cast<std::int32_t>(std::stoul(text, nullptr, 16));
  return value & 0x80000 ? value - 0x100000 : value;
}

std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ',')) parts.push_back(part);
  return parts;
}

}  // namespace

FakeSonyCgiCamera::FakeSonyCgiCamera()
    : server_(std::make_unique<net::test_support::LoopbackTestServer>(
          [this](const auto& received, auto& connection) { serve(received, connection); })) {}

FakeSonyCgiCamera::~FakeSonyCgiCamera() {
  // Drops the server first, while the members its handler uses still exist.
  server_.reset();
}

std::string FakeSonyCgiCamera::host() const {
  return "127.0.0.1:" + std::to_string(server_->port());
}

void FakeSonyCgiCamera::setModelName(std::string name) {
  std::lock_guard lock(mutex_);
  modelName_ = std::move(name);
}

void FakeSonyCgiCamera::setScript(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
  // A new script starts with a fresh challenge, even for a client that was already logged in.
  challenged_ = false;
}

void FakeSonyCgiCamera::setState(const RawState& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

FakeSonyCgiCamera::RawState FakeSonyCgiCamera::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::vector<FakeSonyCgiCamera::Request> FakeSonyCgiCamera::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeSonyCgiCamera::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// Returns 200 or 401; the caller holds mutex_. Without a digestUser every request passes.
int FakeSonyCgiCamera::authorise(const net::test_support::ReceivedRequest& received, const std::string& path) {
  if (!script_.digestUser) return 200;
  auto authorization = received.headers.get("Authorization");
  // The first request after setScript() gets a 401 even if it carries credentials.
  if (!challenged_ || !authorization) {
    challenged_ = true;
    return 401;
  }
  auto params = digestParams(*authorization);
  const auto& [user, password] = *script_.digestUser;
  // A parameter the client left out reads as empty here and so fails the comparison.
  if (params["username"] != user || params["realm"] != kRealm || params["nonce"] != kNonce) return 401;
  auto ha1 = net::DigestAuthFilter::hash("MD5", user + ":" + kRealm + ":" + password);
  auto ha2 = net::DigestAuthFilter::hash("MD5", received.method + ":" + params["uri"]);
  // The digest formula with qop: nc, cnonce and qop are taken as the client sent them, and the
  // password enters only through ha1.
  auto expected = net::DigestAuthFilter::hash(
      "MD5", ha1 + ":" + kNonce + ":" + params["nc"] + ":" + params["cnonce"] + ":" + params["qop"] + ":" + ha2);
  // The signed uri has to be the path without its query: "/command/inquiry.cgi" for a target of
  // "/command/inquiry.cgi?inq=system".
  if (params["response"] != expected || params["uri"] != path) return 401;
  return 200;
}

// status comes in as 200 and is changed only on failure. The caller holds mutex_.
std::string FakeSonyCgiCamera::answer(const std::string& path, const std::map<std::string, std::string>& query,
                                      int& status) {
  if (path == "/command/inquiry.cgi") {
    // A scripted body answers every inquiry, whatever was asked.
    if (script_.body) return *script_.body;
    auto inq = query.find("inq");
    if (inq != query.end() && inq->second == "system") {
      return "ModelName=" + modelName_ +
             "&Serial=1234567&SoftVersion=2.10&PasswordChanged=1&LensCalibrateStatus=calibrated";
    }
    if (inq != query.end() && inq->second == "ptzf") {
      return "AbsolutePTZF=" + hex(state_.pan, 5, 0xFFFFF) + "," + hex(state_.tilt, 5, 0xFFFFF) + "," +
             hex(state_.zoom, 4, 0xFFFF) + "," + hex(state_.focus, 4, 0xFFFF) +
             "&PanTiltSpeedMode=normal&PanTiltSpeedStep=extended&RampCurve=8&SettingPosition=desktop";
    }
    status = 400;
    return {};
  }
  if (path == "/command/ptzf.cgi") {
    try {
      if (auto move = query.find("AbsolutePTZF"); move != query.end()) {
        auto parts = fields(move->second);
        // For example "fff00,00100,4000,0800" sets pan -256, tilt 256, zoom 16384 and focus 2048.
        // All four are parsed before the assignment, so a missing or unreadable field throws and
        // leaves state_ as it was.
        state_ = {signed20(parts.at(0)), signed20(parts.at(1)),
                  static_cast<std::int32_t>(std::stoul(parts.at(2), nullptr, 16)),
                  static_cast<std::int32_t>(std::stoul(parts.at(3), nullptr, 16))};
      } else if (auto panTilt = query.find("AbsolutePanTilt"); panTilt != query.end()) {
        auto parts = fields(panTilt->second);
        state_.pan = signed20(parts.at(0));
        state_.tilt = signed20(parts.at(1));
      }
    } catch (const std::exception&) {
      status = 400;
    }
    // A command that was carried out has an empty body too; only the status tells it from a
    // refused one.
    return {};
  }
  status = 404;
  return {};
}

void FakeSonyCgiCamera::serve(const net::test_support::ReceivedRequest& received,
                              net::test_support::LoopbackTestServer::Connection& connection) {
  auto question = received.target.find('?');
  // Without a "?" question is npos, and the whole target is the path.
  auto path = received.target.substr(0, question);
  auto query = question == std::string::npos ? std::map<std::string, std::string>{}
                                             : parseQuery(received.target.substr(question + 1));
  std::string response;
  bool silent;
  {
    std::lock_guard lock(mutex_);
    // The 200 is replaced by the real status below; a silent request keeps it, although nothing is
    // sent.
    Request request{path, query, received.headers.get("Authorization"), received.headers.get("Referer"), 200};
    silent = script_.silent;
    if (!silent) {
      int status = authorise(received, path);
      std::string body;
      // Applies only once the log-in has passed. Any status but 200 also skips answer(), so the
      // camera does not move.
      if (status == 200 && script_.status) status = *script_.status;
      if (status == 200) body = answer(path, query, status);
      request.status = status;
      std::vector<std::pair<std::string, std::string>> headers;
      // A scripted 401 carries the challenge as well.
      if (status == 401) {
        headers.emplace_back("WWW-Authenticate", std::string("Digest realm=\"") + kRealm + "\", nonce=\"" + kNonce +
                                                     "\", qop=\"auth\", opaque=\"" + kOpaque + "\"");
      }
      response = httpResponse(status, headers, body);
    }
    // Logged before the reply goes out, so a client that has its answer finds the request in
    // requests().
    requests_.push_back(std::move(request));
  }
  // Waits without the mutex, so the setters and other requests are not held up.
  if (silent) {
    connection.waitForStop(std::chrono::seconds(5));
    return;
  }
  connection.write(response);
}

}  // namespace tavo::testing
