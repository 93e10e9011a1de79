/*
 * Serves a small HTTP camera interface from a loopback server whose handler calls handle(). Each
 * request is recorded and its answer chosen under mutex_, then any delay and the write happen
 * after the lock is released, so tests can inspect or change the fake meanwhile. Focus resources
 * live in a map that GET reads and PUT overwrites, while gimbal and zoom requests share one
 * settable status and delay. A successful gimbal request can also drive the axes of a linked VISCA
 * fake.
 */
#include "testing/fake_obsbot_camera.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "testing/fake_visca_camera.h"

namespace tavo::testing {

namespace {

// Ends in a slash so that what follows is the bare map key: "/camera/sdk/image/af/mode" leaves
// "mode".
constexpr std::string_view kFocusPrefix = "/camera/sdk/image/af/";

}  // namespace

FakeObsbotCamera::FakeObsbotCamera(std::string address, int port)
    : focus_{{"mode", R"({"mode":"afc"})"},
             {"motorposition", R"({"position":46})"},
             {"trackmode", R"({"mode":"face"})"},
             {"windowcenter", R"({"x":0.5,"y":0.5})"}} {
  // Created last, because requests may reach handle() as soon as the server runs and it needs the
  // focus answers in place.
  server_ = std::make_unique<net::test_support::LoopbackTestServer>(
      [this](const auto& request, auto& connection) { handle(request, connection); }, std::move(address), port);
}

FakeObsbotCamera::~FakeObsbotCamera() {
  // The server goes first, while the mutex and state its handler uses still exist.
  server_.reset();
}

std::string FakeObsbotCamera::baseUri() const {
  return server_->url("");
}

int FakeObsbotCamera::port() const {
  return server_->port();
}

void FakeObsbotCamera::setFocusAnswer(const std::string& resource, std::string body) {
  std::lock_guard lock(mutex_);
  focus_[resource] = std::move(body);
}

std::string FakeObsbotCamera::focusAnswer(const std::string& resource) const {
  std::lock_guard lock(mutex_);
  auto found = focus_.find(resource);
  // An unknown resource gives an empty string, the same as one whose body was set empty.
  return found == focus_.end() ? std::string() : found->second;
}

void FakeObsbotCamera::setMovement(Movement movement) {
  std::lock_guard lock(mutex_);
  movement_ = movement;
}

void FakeObsbotCamera::moveAxesOf(FakeViscaCamera* camera) {
  std::lock_guard lock(mutex_);
  axes_ = camera;
}

void FakeObsbotCamera::setContentType(std::optional<std::string> type) {
  std::lock_guard lock(mutex_);
  contentType_ = std::move(type);
}

std::vector<FakeObsbotCamera::Request> FakeObsbotCamera::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeObsbotCamera::lines() const {
  std::vector<std::string> lines;
  // Works on the copy from requests(), which takes mutex_ itself; locking here as well would
  // deadlock.
  for (const auto& request : requests()) {
    lines.push_back(request.method + " " + request.path + (request.body.empty() ? "" : " " + request.body));
  }
  return lines;
}

bool FakeObsbotCamera::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Counts requests since the last clearRequests, and returns at once if enough are already there.
  return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void FakeObsbotCamera::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// Needs mutex_ held and axes_ not null. A body that is not a JSON object moves nothing.
void FakeObsbotCamera::driveAxesLocked(const std::string& body) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return;
  bool stop = json.value("stop", false);
  // The cast drops the fraction toward zero and a missing field counts as 0: yaw 12.9 with pitch
  // -3.2 calls drivePanTilt(-12, -3). A true "stop" overrides both values.
  auto yaw = stop ? 0 : static_cast<std::int32_t>(json.value("yaw", 0.0));
  auto pitch = stop ? 0 : static_cast<std::int32_t>(json.value("pitch", 0.0));
  axes_->drivePanTilt(-yaw, pitch);
}

void FakeObsbotCamera::handle(const net::test_support::ReceivedRequest& request,
                              net::test_support::LoopbackTestServer::Connection& connection) {
  // Without a '?' find gives npos, and substr then keeps the whole target.
  std::string path = request.target.substr(0, request.target.find('?'));
  // Stays 404 for an unknown path or resource, and for a known one with another method.
  int status = 404;
  std::string body;
  std::chrono::milliseconds delay{0};
  std::optional<std::string> type;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.method, path, request.headers.get("Content-Type"), request.body, Clock::now()});
    type = contentType_;
    if (path.starts_with(kFocusPrefix)) {
      auto resource = path.substr(kFocusPrefix.size());
      if (auto found = focus_.find(resource); found != focus_.end()) {
        if (request.method == "GET") {
          status = 200;
          body = found->second;
        } else if (request.method == "PUT") {
          // The body is stored unparsed, so a later GET returns it exactly as sent; the PUT itself
          // answers with an empty body.
          found->second = request.body;
          status = 200;
        }
      }
    } else if ((request.method == "POST" && path == "/camera/sdk/ptz/gimbalcontrol") ||
               (request.method == "PUT" && path == "/camera/sdk/ptz/zoom")) {
      status = movement_.status;
      delay = movement_.delay;
      // Only a 2xx status moves the axes, and it does so before the delay, not when the answer
      // goes out. Zoom requests share the status but drive nothing.
      if (axes_ && path.ends_with("gimbalcontrol") && status / 100 == 2) driveAxesLocked(request.body);
    }
  }
  // Wakes waiters on arrival, so waitForRequests can return before a delayed answer is written.
  arrived_.notify_all();
  if (delay.count() > 0 && connection.waitForStop(delay)) return;
  std::vector<std::pair<std::string, std::string>> headers;
  if (type) headers.emplace_back("Content-Type", *type);
  if (status == 302) headers.emplace_back("Location", "/elsewhere");
  connection.write(net::test_support::httpResponse(status, headers, body));
}

}  // namespace tavo::testing
