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
  // The server of the user data in `folder`, below the scratch folder.
  void start(const std::string& folder = "server") {
    std::string error;
    server_ = tavo::testing::startServerProcess(
        TAVO_RUNNER_PATH, [&](int) { return dir_.path() / folder; }, (dir_.path() / "assets").string(), error);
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

// Every way an MJPEG source can fail before a picture, or soon after its pictures, watched for 11 s: each shows
// why and is logged once at WARN; the routine lines of its retries are not repeated. One that fails before a
// picture is retried at the error pace (5 s); one that closes soon after its pictures a few times at once, then at
// the error pace too.
TEST_F(MisbehavingSourcesServerTest, ASourceThatFailsAtEveryReconnectIsToldOnceAndRetriedAtTheErrorPace) {
  struct Case {
    std::string name;
    std::function<void(FakeMjpegCamera::Options&)> behaviour;
    std::string feedback;  // "@" stands for the camera's "http://127.0.0.1:<port>"
    int minRequests = 2;   // at 0, 5 and 10 s
    int maxRequests = 3;
    bool pictures = false;  // it sends some, so RUNNING shows once or twice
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
      {"Mislabelled", page("image/jpeg"), "An error occurred: The source sent no picture (content type image/jpeg)"},
      {"Untyped", page(""), "An error occurred: The source sent no picture (no content type)"},
      {"Bytes", page("application/octet-stream", std::string(2048, '\x07')),
       "An error occurred: The source sent no picture (content type application/octet-stream)"},
      {"Parts", [](auto& o) { o.frames = {"\xFF\xD8 not a picture \xFF\xD9"}; },
       "An error occurred: The source sent no picture (content type multipart/x-mixed-replace)"},
      {"Missing", [](auto& o) { o.status = 404; },
       "Failed to open input: Received 'HTTP 404 Not Found' from source. Check if the URL is valid: @/stream", 8, 12},
      {"Moved",
       [](auto& o) {
         o.status = 302;
         o.location = "/live";
       },
       "Failed to open input: The source redirects to @/live (HTTP 302): set that address"},
      {"Quiet", [](auto& o) { o.framesBeforeStall = 0; },
       "An error occurred: The source sent no picture and went silent for 5 s (content type "
       "multipart/x-mixed-replace)",
       2, 2},
      {"Trickle", [](auto& o) { o.byteInterval = 1s; },
       "An error occurred: The source sent no picture within 10 s (content type multipart/x-mixed-replace)", 1, 1},
      {"Snapshot", page("image/jpeg", testing_support::sampleJpeg(64, 48)),
       "The source closes its stream after each picture; give the address of its MJPEG stream", 5, 6, true},
      {"Closes", [](auto& o) { o.framesBeforeEnd = 3; }, "The source closes its stream after 3 pictures", 5, 6, true},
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
    auto expected = c.feedback;
    for (auto at = expected.find('@'); at != std::string::npos; at = expected.find('@')) {
      expected.replace(at, 1, cameras[i]->url(""));
    }
    auto shown = feedback(ids[i]);
    auto requests = static_cast<int>(cameras[i]->requests().size());
    EXPECT_EQ(shown["state"], "ERROR");
    EXPECT_EQ(shown["message"], expected);
    EXPECT_GE(requests, c.minRequests);
    EXPECT_LE(requests, c.maxRequests);
    EXPECT_EQ(lines("Input of " + device, "WARN").size(), 1u) << server_->warnings();
    EXPECT_EQ(lines("Starting camera at " + url).size(), 1u);
    EXPECT_EQ(lines("Component feedback updated for " + device + ": ERROR").size(), c.pictures ? 2u : 1u);
    EXPECT_LE(lines("Component feedback updated for " + device + ": RUNNING").size(), c.pictures ? 2u : 0u);
  }
  // The first failed read of each source that sends a stream, and nothing else of the input.
  EXPECT_LE(lines("[tavo.input.mjpeg]", "WARN").size(), cases.size()) << server_->warnings();
  EXPECT_THAT(lines("", "ERROR"), ::testing::IsEmpty()) << server_->warnings();
}

// A start whose inputs watch cameras that take the connection and never answer listens at once, shows those inputs
// LOADING while they still wait, switches one off at once and stops in order at once as well, letting go of every
// camera and starting no connection once the stop has begun. Devices that share a camera share its one wait.
TEST_F(MisbehavingSourcesServerTest, AStartAnswersWhileSilentCamerasStillWaitAndStopsInOrderAtOnce) {
  struct Case {
    const char* what;
    int cameras;
    int devicesPerCamera;
  };
  for (const auto& c : {Case{"three cameras", 3, 1}, Case{"ten devices on one camera", 1, 10}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<FakeMjpegCamera>> cameras;
    for (int i = 0; i < c.cameras; ++i) {
      cameras.push_back(
          std::make_unique<FakeMjpegCamera>(FakeMjpegCamera::with([](auto& o) { o.framesPerSecond = 10; })));
    }
    start(c.what);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::int64_t> ids;
    for (int i = 0; i < c.cameras * c.devicesPerCamera; ++i) {
      ids.push_back(
          watch("Cam " + std::to_string(i), cameras[static_cast<std::size_t>(i / c.devicesPerCamera)]->url()));
    }
    for (auto id : ids) {
      auto deadline = Clock::now() + 10s;
      while (feedback(id)["state"] != "RUNNING" && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
      ASSERT_EQ(feedback(id)["state"], "RUNNING");
    }
    ASSERT_EQ(server_->stopWithin(10s), 0);
    for (auto& camera : cameras) camera->update([](auto& o) { o.silent = true; });

    auto starting = Clock::now();
    start(c.what);
    ASSERT_FALSE(HasFatalFailure());
    auto started = Clock::now() - starting;
    EXPECT_LT(started, 4s) << "the start waited for the cameras";
    auto devices = call(verb::get, "/api/devices");
    ASSERT_TRUE(devices.is_array());
    int loading = 0;
    for (const auto& device : devices) loading += device["feedback"]["INPUT_MJPEG"]["state"] == "LOADING";
    EXPECT_EQ(loading, static_cast<int>(ids.size())) << devices.dump();
    for (auto& camera : cameras) EXPECT_EQ(camera->openConnections(), 1u) << "each camera holds one request";

    auto switching = Clock::now();
    call(verb::post, "/api/devices/" + std::to_string(ids.back()) + "/INPUT_MJPEG/disable", nullptr, 204);
    EXPECT_LT(Clock::now() - switching, 1s) << "the switch-off waited";
    std::vector<std::size_t> asked;
    for (auto& camera : cameras) asked.push_back(camera->requests().size());

    auto stopping = Clock::now();
    EXPECT_EQ(server_->stopWithin(5s), 0) << server_->log();
    EXPECT_LT(Clock::now() - stopping, 3s);
    for (std::size_t i = 0; i < cameras.size(); ++i) {
      EXPECT_EQ(cameras[i]->openConnections(), 0u);
      EXPECT_EQ(cameras[i]->requests().size(), asked[i]) << "a connection started after the stop began";
    }
    EXPECT_THAT(server_->log(), ::testing::HasSubstr("Gracefully shutting down."));
    EXPECT_THAT(server_->log(), ::testing::Not(::testing::HasSubstr("did not terminate in time")));
    EXPECT_THAT(lines("failed to open"), ::testing::IsEmpty()) << "a called-off open is no failure";
  }
}

// An enable of a camera that takes the connection and never answers answers at once and holds nothing of its
// device while the camera keeps it waiting: a rename, a still picture, a new address and a switch-off all answer
// at once, and an input switched off during the wait shows no failure, then or later.
TEST_F(MisbehavingSourcesServerTest, AnEnableOfASilentCameraAnswersAtOnceAndHoldsNothingOfItsDevice) {
  FakeMjpegCamera camera(FakeMjpegCamera::with([](auto& o) { o.silent = true; }));
  FakeMjpegCamera other(FakeMjpegCamera::with([](auto& o) { o.silent = true; }));
  start();
  ASSERT_FALSE(HasFatalFailure());
  auto id = call(verb::post, "/api/devices/add")["id"].get<std::int64_t>();
  auto device = "/api/devices/" + std::to_string(id);
  call(verb::put, device,
       {{"name", "Quiet"}, {"patch", {{"mjpegInput", {{"descriptor", {{"ip", camera.url()}, {"type", "RAW"}}}}}}}});
  auto timed = [&](const std::string& what, const std::function<void()>& request) {
    auto started = Clock::now();
    request();
    EXPECT_LT(Clock::now() - started, 1s) << what << " waited for the camera";
  };
  timed("the enable", [&] { call(verb::post, device + "/INPUT_MJPEG/enable", nullptr, 204); });
  EXPECT_EQ(feedback(id)["state"], "LOADING");
  timed("a rename", [&] { call(verb::put, device, {{"name", "Still quiet"}}); });
  timed("a still picture", [&] {
    auto capture = client_->request(verb::get, device + "/input/capture", "", {});
    EXPECT_EQ(capture.result_int(), 400u);
    EXPECT_EQ(capture.body(), "Input is not open");
  });
  timed("a new address", [&] {
    call(verb::put, device, {{"patch", {{"mjpegInput", {{"descriptor", {{"ip", other.url()}, {"type", "RAW"}}}}}}}});
  });
  EXPECT_EQ(feedback(id)["state"], "LOADING");
  auto deadline = Clock::now() + 2s;
  while ((camera.openConnections() != 0 || other.openConnections() != 1) && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(camera.openConnections(), 0u) << "the old address's wait goes with it";
  EXPECT_EQ(other.openConnections(), 1u);
  timed("the switch-off", [&] { call(verb::post, device + "/INPUT_MJPEG/disable", nullptr, 204); });
  std::this_thread::sleep_for(6s);  // past the camera's time-out
  EXPECT_EQ(feedback(id)["state"], "OFF");
  EXPECT_THAT(lines("failed to open"), ::testing::IsEmpty());
  EXPECT_THAT(lines(": ERROR"), ::testing::IsEmpty()) << "no failure shown for an input switched off";
  auto stopping = Clock::now();
  EXPECT_EQ(server_->stopWithin(5s), 0);
  EXPECT_LT(Clock::now() - stopping, 3s);
}

}  // namespace
}  // namespace tavo::rest
