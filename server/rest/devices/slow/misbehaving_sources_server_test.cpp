#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/test_client.h"
#include "http/test_server.h"
#include "testing/fake_mjpeg_camera.h"
#include "testing/sample_jpeg.h"
#include "testing/server_process.h"

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using testing_support::FakeMjpegCamera;
using Clock = std::chrono::steady_clock;

// The built server program on loopback with its user data and preferences in a scratch folder that outlives one
// run, and fake MJPEG cameras in this process.
class MisbehavingSourcesServerTest : public ::testing::Test {
 protected:
  void start() {
    std::string error;
    server_ = tavo::testing::startServerProcess(
        TAVO_RUNNER_PATH, [&](int) { return dir_.path() / "server"; }, (dir_.path() / "assets").string(), error);
    ASSERT_TRUE(server_) << error;
    client_.emplace(server_->httpPort(), 10s);
  }
  json call(verb method, const std::string& target, const json& body = nullptr, unsigned status = 200) {
    auto response =
        client_->request(method, target, body.is_null() ? "" : body.dump(), {{"Content-Type", "application/json"}});
    EXPECT_EQ(response.result_int(), status) << target << ": " << response.body();
    return response.body().empty() || response.result_int() != 200 ? json() : json::parse(response.body());
  }
  // A device of that name watching `url`, its input enabled; its id.
  std::int64_t watch(const std::string& name, const std::string& url) {
    auto id = call(verb::post, "/api/devices/add")["id"].get<std::int64_t>();
    auto device = "/api/devices/" + std::to_string(id);
    call(verb::put, device,
         {{"name", name}, {"patch", {{"mjpegInput", {{"descriptor", {{"ip", url}, {"type", "RAW"}}}}}}}});
    call(verb::post, device + "/INPUT_MJPEG/enable", nullptr, 204);
    return id;
  }
  json feedback(std::int64_t id) {
    return call(verb::get, "/api/devices/" + std::to_string(id))["feedback"]["INPUT_MJPEG"];
  }
  // The log lines that hold `text` (and `level`, when given, as the padded level of the log layout).
  std::vector<std::string> lines(const std::string& text, const std::string& level = "") const {
    std::istringstream log(server_->log());
    std::vector<std::string> found;
    for (std::string line; std::getline(log, line);) {
      if (line.find(text) != std::string::npos && (level.empty() || line.find("] " + level) != std::string::npos))
        found.push_back(line);
    }
    return found;
  }

  http::testing::TempDir dir_;
  std::unique_ptr<tavo::testing::ServerProcess> server_;
  std::optional<http::testing::TestClient> client_;
};

// Every way an MJPEG source can fail before a picture, watched for 11 s: each is retried at the error pace (5 s),
// shows why, and is logged once at WARN; the routine lines of its retries are not repeated. A camera that closes
// after a few pictures is reopened at once and logs no warning.
TEST_F(MisbehavingSourcesServerTest, ASourceThatFailsAtEveryReconnectIsToldOnceAndRetriedAtTheErrorPace) {
  struct Case {
    std::string name;
    std::function<void(FakeMjpegCamera::Options&)> behaviour;
    std::string feedback;  // empty: the camera sends pictures; the camera's address follows it for a 404
    int requestsPerAttempt = 1;
  };
  auto page = [](const std::string& type, const std::string& body = "<html><body>Camera settings</body></html>") {
    return [type, body](FakeMjpegCamera::Options& o) {
      o.page = body;
      o.pageContentType = type;
    };
  };
  std::vector<Case> cases{
      {"Page", page("text/html; charset=utf-8"),
       "An error occurred: The source does not send MJPEG (content type text/html)"},
      {"Snapshot", page("image/jpeg"), "An error occurred: The source sent no picture (content type image/jpeg)"},
      {"Untyped", page(""), "An error occurred: The source sent no picture (no content type)"},
      {"Bytes", page("application/octet-stream", std::string(2048, '\x07')),
       "An error occurred: The source sent no picture (content type application/octet-stream)"},
      {"Parts", [](auto& o) { o.frames = {"\xFF\xD8 not a picture \xFF\xD9"}; },
       "An error occurred: The source sent no picture (content type multipart/x-mixed-replace)"},
      {"Missing", [](auto& o) { o.status = 404; },
       "Failed to open input: Received 'HTTP 404 Not Found' from source. Check if the URL is valid: ", 4},
      {"Closes", [](auto& o) { o.framesBeforeEnd = 3; }, ""},
  };
  std::vector<std::unique_ptr<FakeMjpegCamera>> cameras;
  for (const auto& c : cases) {
    cameras.push_back(std::make_unique<FakeMjpegCamera>(FakeMjpegCamera::with([&](auto& o) {
      o.framesPerSecond = 20;
      c.behaviour(o);
    })));
  }
  start();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < cases.size(); ++i) ids.push_back(watch(cases[i].name, cameras[i]->url()));
  std::this_thread::sleep_for(11s);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    auto device = "device " + c.name + " (" + std::to_string(ids[i]) + ")";
    auto url = cameras[i]->url();
    auto shown = feedback(ids[i]);
    auto requests = static_cast<int>(cameras[i]->requests().size());
    if (c.feedback.empty()) {
      EXPECT_TRUE(shown["state"] == "RUNNING" || shown["message"] == "Input stream ended") << shown;
      EXPECT_GE(cameras[i]->streamsStarted(), 10) << "reopened soon after each end";
      EXPECT_THAT(lines(device, "WARN"), ::testing::IsEmpty());
      continue;
    }
    EXPECT_EQ(shown["state"], "ERROR");
    EXPECT_EQ(shown["message"], c.feedback + (c.requestsPerAttempt == 4 ? url : ""));
    // At 0, 5 and 10 s.
    EXPECT_GE(requests, 2 * c.requestsPerAttempt);
    EXPECT_LE(requests, 3 * c.requestsPerAttempt);
    EXPECT_EQ(lines("Input of " + device, "WARN").size(), 1u) << server_->warnings();
    EXPECT_EQ(lines("Starting camera at " + url).size(), 1u);
    EXPECT_EQ(lines("Component feedback updated for " + device + ": ERROR").size(), 1u);
  }
  // The first failed read of each failing source, and nothing else of the input.
  EXPECT_LE(lines("[tavo.input.mjpeg]", "WARN").size(), cases.size() - 1) << server_->warnings();
  EXPECT_THAT(lines("", "ERROR"), ::testing::IsEmpty()) << server_->warnings();
}

// A start whose inputs watch cameras that take the connection and never answer listens at once, shows those inputs
// LOADING while they still wait, and stops in order at once as well, letting go of every camera.
TEST_F(MisbehavingSourcesServerTest, AStartAnswersWhileThreeSilentCamerasStillWaitAndStopsInOrder) {
  std::vector<std::unique_ptr<FakeMjpegCamera>> cameras;
  for (int i = 0; i < 3; ++i) {
    cameras.push_back(
        std::make_unique<FakeMjpegCamera>(FakeMjpegCamera::with([](auto& o) { o.framesPerSecond = 10; })));
  }
  start();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(watch("Cam " + std::to_string(i), cameras[i]->url()));
  for (auto id : ids) {
    auto deadline = Clock::now() + 10s;
    while (feedback(id)["state"] != "RUNNING" && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(feedback(id)["state"], "RUNNING");
  }
  ASSERT_EQ(server_->stopWithin(10s), 0);
  for (auto& camera : cameras) camera->update([](auto& o) { o.silent = true; });

  auto starting = Clock::now();
  start();
  ASSERT_FALSE(HasFatalFailure());
  auto started = Clock::now() - starting;
  EXPECT_LT(started, 4s) << "the start waited for the cameras";
  auto devices = call(verb::get, "/api/devices");
  ASSERT_TRUE(devices.is_array());
  int loading = 0;
  for (const auto& device : devices) loading += device["feedback"]["INPUT_MJPEG"]["state"] == "LOADING";
  EXPECT_EQ(loading, 3) << devices.dump();
  for (auto& camera : cameras) EXPECT_EQ(camera->openConnections(), 1u) << "each camera holds its request";

  auto stopping = Clock::now();
  EXPECT_EQ(server_->stopWithin(5s), 0) << server_->log();
  EXPECT_LT(Clock::now() - stopping, 3s);
  for (auto& camera : cameras) EXPECT_EQ(camera->openConnections(), 0u);
  EXPECT_THAT(server_->log(), ::testing::HasSubstr("Gracefully shutting down."));
  EXPECT_THAT(server_->log(), ::testing::Not(::testing::HasSubstr("did not terminate in time")));
}

}  // namespace
}  // namespace tavo::rest
