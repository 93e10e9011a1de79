/*
 * Answers a small set of remote-control requests from values that the setters may change at any
 * time. Each request passes through serve(), which stores it, hands it to the optional callback
 * and then writes what answer() decides. answer() first checks what every request must have, then
 * branches on the target path, and whatever matches nothing falls through to the refusal. The
 * angles, field of view and home status are atomics read without the lock; mutex_ guards just the
 * request list.
 */
#include "testing/fake_unreal_engine.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "core/java_text.h"

namespace tavo::testing {

namespace {

const std::string kCharacter =
    "/Game/UEDPIE_0_FirstPersonMap.FirstPersonMap:PersistentLevel.BP_FirstPersonCharacter_C_0";
// Built from kCharacter, so both must stay below it: constants in one file are initialised from
// top to bottom.
const std::string kCamera = kCharacter + ".FirstPersonCamera";
const std::string kCapsule = kCharacter + ".CollisionCylinder";

std::string rotation(double pitch, double yaw) {
  return R"({"RelativeRotation":{"Pitch":)" + core::formatDouble(pitch) + R"(,"Yaw":)" + core::formatDouble(yaw) +
         R"(,"Roll":0.0}})";
}

// A missing key and a value that is not a string both give an empty string, so callers need a
// single comparison.
std::string text(const nlohmann::json& body, const char* key) {
  auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

FakeUnrealEngine::FakeUnrealEngine(std::uint16_t port, std::function<void(const Request&)> record)
    : record_(std::move(record)),
      server_(std::make_unique<net::test_support::LoopbackTestServer>(
          [this](const net::test_support::ReceivedRequest& received,
                 net::test_support::LoopbackTestServer::Connection& connection) { serve(received, connection); },
          port)) {}

FakeUnrealEngine::~FakeUnrealEngine() {
  // Ends the server while the callback, the list and the mutex its handler uses still exist.
  server_.reset();
}

int FakeUnrealEngine::port() const {
  return server_->port();
}

std::vector<FakeUnrealEngine::Request> FakeUnrealEngine::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeUnrealEngine::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void FakeUnrealEngine::serve(const net::test_support::ReceivedRequest& received,
                             net::test_support::LoopbackTestServer::Connection& connection) {
  Request request{std::chrono::steady_clock::now().time_since_epoch().count(), received.method, received.target,
                  received.headers.get("Content-Type").value_or(""), received.body};
  {
    std::lock_guard lock(mutex_);
    // Stored before the answer is written, so a client that has its answer already finds the
    // request in requests().
    requests_.push_back(request);
  }
  // Runs without mutex_ held, so the callback may itself call requests() or clearRequests().
  if (record_) record_(request);
  auto [status, body] = answer(received);
  connection.write(net::test_support::httpResponse(status, {{"Content-Type", "application/json"}}, body));
}

std::pair<int, std::string> FakeUnrealEngine::answer(const net::test_support::ReceivedRequest& received) const {
  const std::pair<int, std::string> refused{400, R"({"errorMessage":"Bad request"})"};
  if (received.method != "PUT") return refused;
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
  // and is refused on the next line.
  auto body = nlohmann::json::parse(received.body, nullptr, false);
  if (!body.is_object() || text(body, "access") != "READ_ACCESS") return refused;
  const std::string object = text(body, "objectPath");

  if (received.target == "/remote/object/property") {
    const std::string property = text(body, "propertyName");
    if (object == kCamera && property == "FieldOfView") {
      return {200, R"({"FieldOfView":)" + core::formatDouble(fov_.load()) + "}"};
    }
    // Yaw is reported by the capsule and pitch by the camera, each with the other angle at zero,
    // so a client needs two reads for the full direction.
    if (object == kCapsule && property == "RelativeRotation") return {200, rotation(0.0, yaw_.load())};
    if (object == kCamera && property == "RelativeRotation") return {200, rotation(pitch_.load(), 0.0)};
    return refused;
  }
  if (received.target == "/remote/object/call") {
    auto transaction = body.find("generateTransaction");
    // Only the JSON value true passes; a missing flag, false or the string "true" is refused.
    if (object != kCharacter || transaction == body.end() || *transaction != true) return refused;
    const std::string function = text(body, "functionName");
    auto parameters = body.find("parameters");
    const bool withParameters = parameters != body.end() && parameters->is_object();
    if ((function == "updateVelocities" || function == "updateZoomSpeed") && withParameters) return {200, "{}"};
    // The key must be absent altogether: even an empty parameters object is refused here.
    if (function == "returnToHome" && parameters == body.end()) {
      // Loaded once so that the status and the body chosen from it agree if setHomeStatus() runs
      // meanwhile.
      const int status = homeStatus_.load();
      return {status, status == 200 ? "{}" : R"({"errorMessage":"Home failed"})"};
    }
  }
  return refused;
}

}  // namespace tavo::testing
