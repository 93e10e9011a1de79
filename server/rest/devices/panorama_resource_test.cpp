/*
 * Drives the panorama endpoints over real HTTP and checks status codes, JSON and refusals. A
 * request runs from the test client through the router into the resource and on to a real job
 * service, whose camera, video input and compositor are fakes and whose waits are simulated.
 * Captures therefore finish soon after a start; a test that needs one to stand still closes the
 * compositor's gate first and opens it again before it expects the job to end. Assigning project_
 * changes the project that later requests act in.
 */
#include "rest/devices/panorama_resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/simulated_stopwatch.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "http/test_server.h"
#include "panorama/capture/testing/panorama_fakes.h"
#include "rest/testing/rest_answers.h"

namespace tavo::rest {
namespace {

using devices::BaseKind;
using devices::ComponentId;
using geometry::PTZPosition;
using http::testing::bhttp::verb;
using panorama::testing::ArrivingCamera;
using panorama::testing::InstantVideoInput;
using panorama::testing::ScriptedCompositor;
using rest::testing::Answer;
using json = nlohmann::ordered_json;
using rest::testing::parseJson;
using namespace devices::testing;
using namespace std::chrono_literals;
using panorama::testing::eventually;

// The panorama endpoints over a real job service on virtual waits, a scripted compositor and fake devices.
class PanoramaResourceTest : public http::testing::ServerTest {
 protected:
  // The fakes must be registered before the device installs its components, and the routes before
  // the server starts. What results is an eligible device: a controller with a camera and an
  // enabled input.
  void SetUp() override {
    registerFake<FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP);
    registerFake<InstantVideoInput>(ComponentId::INPUT_DUMMY);
    resource_ = std::make_shared<PanoramaResource>(bench_.registry, service_, [this] { return project_.load(); });
    resource_->registerRoutes(api_);
    client_.emplace(start());

    device_ = bench_.registry.createDevice();
    device_->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench_.factory);
    device_->installNewDeviceComponent(ComponentId::INPUT_DUMMY, bench_.factory);
    camera_->state().setPosition(PTZPosition(0.2, 0.1, 0.9));
    device_->getComponent<FakeControllerComponent>(BaseKind::CONTROLLER)->setController(camera_);
    input_ = device_->getComponent<InstantVideoInput>(BaseKind::INPUT);
    // cv::Mat takes rows first: 90 rows of 160 pixels, a 16:9 picture. The grid expected further
    // down is planned with that same ratio.
    input_->picture = cv::Mat(90, 160, CV_8UC3, cv::Scalar(1, 2, 3));
    input_->setEnabled(true);
  }
  void TearDown() override {
    // Closed while the fakes and the server are still there; members declared after the service,
    // such as camera_, are destroyed before it.
    service_.close();
    ServerTest::TearDown();
  }

  template <typename Fake>
  void registerFake(ComponentId kind) {
    bench_.factory.registerComponent(kind, [kind, log = bench_.log]() -> std::shared_ptr<devices::Component> {
      return std::make_shared<Fake>(kind, log);
    });
    bench_.factory.registerSettingsReader(kind, FakeSettings::reader(kind));
  }

  Answer call(verb method, const std::string& rest = "", std::string body = "", std::int64_t device = -1) {
    auto id = device < 0 ? device_->getId() : device;
    return rest::testing::call(*client_, method, "/api/devices/" + std::to_string(id) + "/panorama" + rest,
                               std::move(body));
  }
  json status() { return call(verb::get).parsed(); }
  // Asks the service and not the phase in the JSON: a cancelled job reads CANCELLED while its
  // worker is still held in the compositor.
  bool jobEnded() {
    return eventually([&] { return !service_.isActive(device_->getId()); });
  }

  DeviceTestBench bench_;
  runtime::VirtualTimeScheduler scheduler_;
  core::SimulatedStopwatch clock_;
  panorama::SimulatedPanoramaWaits waits_{clock_};
  panorama::PanoramaStorageService storage_{dir_.path().string()};
  std::shared_ptr<ScriptedCompositor> compositor_ = std::make_shared<ScriptedCompositor>();
  panorama::PanoramaJobService service_{waits_, storage_, compositor_};
  // Atomic because the test thread writes it while the server reads it. The 4 is also the folder
  // name under recordings/panorama that the image test writes to.
  std::atomic<std::int64_t> project_{4};
  RestApi api_{router(), "/api"};
  std::shared_ptr<PanoramaResource> resource_;
  std::optional<http::testing::TestClient> client_;
  std::shared_ptr<devices::Device> device_;
  std::shared_ptr<ArrivingCamera> camera_ = std::make_shared<ArrivingCamera>(scheduler_);
  std::shared_ptr<InstantVideoInput> input_;
};

TEST_F(PanoramaResourceTest, AStartWithDefaultsAnswers202WithTheNewJob) {
  // With the gate open the job could finish before the second start arrives, and that start would
  // then be accepted instead of refused with 409.
  compositor_->closeGate();
  auto answer = call(verb::post, "", R"({"coverage": "SMALL", "fov": "FAST"})");
  ASSERT_EQ(answer.status, 202) << answer.body;
  auto job = answer.parsed();
  std::vector<std::string> keys;
  for (const auto& [key, value] : job.items()) keys.push_back(key);
  EXPECT_THAT(keys,
              ::testing::ElementsAre("id", "coverage", "fov", "phase", "capturedFrames", "totalFrames", "percentage",
                                     "progressMessage", "startedAt", "endedAt", "coverageClipped", "failureMessage"));
  EXPECT_EQ(job["coverage"], "SMALL");
  EXPECT_EQ(job["fov"], "FAST");
  EXPECT_EQ(job["phase"], "CAPTURING");
  EXPECT_TRUE(job["endedAt"].is_null());
  EXPECT_TRUE(job["failureMessage"].is_null());
  EXPECT_THAT(job["startedAt"].get<std::string>(), ::testing::MatchesRegex("20[0-9-]+T[0-9:.]+Z"));

  // Meanwhile a second start is refused; the sweep ran around the camera's centre 0, 0 (its first move).
  auto second = call(verb::post, "", R"({"coverage": "SMALL", "fov": "FAST"})");
  EXPECT_EQ(second.status, 409);
  EXPECT_THAT(second.body, ::testing::StartsWith("A panorama capture is already active for device "));
  // Once the compositor waits, the capture is over and the phase stays STITCHING until the gate
  // opens.
  ASSERT_TRUE(eventually([&] { return compositor_->waiting(); }));
  EXPECT_EQ(status()["currentJob"]["phase"], "STITCHING");
  compositor_->open();
  ASSERT_TRUE(jobEnded());
  auto ended = status()["currentJob"];
  EXPECT_EQ(ended["phase"], "SUCCEEDED");
  // Compared as text to tell the decimal 100.0 from an integer 100, which compare equal as JSON
  // numbers.
  EXPECT_EQ(ended["percentage"].dump(), "100.0");
  EXPECT_EQ(ended["id"], job["id"]);

  // Once the worker has ended, a new start replaces the job.
  auto next = call(verb::post, "", R"({"coverage": "MEDIUM", "fov": "BALANCED", "overlap": 0.9})");
  EXPECT_EQ(next.status, 202) << next.body;
  ASSERT_TRUE(jobEnded());
  EXPECT_EQ(status()["currentJob"]["id"], next.parsed()["id"]);
}

TEST_F(PanoramaResourceTest, StartBodiesAreCheckedBeforeTheDevice) {
  struct Case {
    std::string body;
    int status;
    std::string message;
  };
  // The device exists and is eligible in all of these, so a 400 comes from the body. Messages are
  // compared in full, number format included: 1e300 reads 1.0E300, and with both angles beyond a
  // full turn pan alone is named.
  const Case cases[] = {
      {"", 400, "coverage and fov are required"},
      {"{}", 400, "coverage and fov are required"},
      {R"({"coverage": "SMALL"})", 400, "coverage and fov are required"},
      {R"({"coverage": "SMALL", "fov": null})", 400, "coverage and fov are required"},
      {R"({"coverage": "HUGE", "fov": "FAST"})", 400, "coverage names no constant: HUGE"},
      {R"({"coverage": 3, "fov": "FAST"})", 400, "coverage must be a text"},
      {R"({"coverage": "SMALL", "fov": "FAST", "overlap": 0.95})", 400, "overlap must be finite and between 0 and 0.9"},
      {R"({"coverage": "SMALL", "fov": "FAST", "overlap": -0.1})", 400, "overlap must be finite and between 0 and 0.9"},
      {R"({"coverage": "SMALL", "fov": "FAST", "centerTilt": "up"})", 400, "centerTilt must be a number"},
      // A centre no camera can point at, as every position is judged.
      {R"({"coverage": "SMALL", "fov": "FAST", "centerPan": 1e300})", 400, "centerPan 1.0E300 is beyond a full turn"},
      {R"({"coverage": "SMALL", "fov": "FAST", "centerPan": 100000, "centerTilt": -5000})", 400,
       "centerPan 100000.0 is beyond a full turn"},
      {R"({"coverage": "SMALL", "fov": "FAST", "centerTilt": -5000})", 400, "centerTilt -5000.0 is beyond a full turn"},
      {R"({"coverage": "SMALL", "fov": "FAST", "centerPan": 370})", 400, "centerPan 370.0 is beyond a full turn"},
      {R"({"coverage": "SMALL", "fov": "FAST", "stitchingEnabled": 1})", 400, "stitchingEnabled must be true or false"},
      {"[1]", 400, "Invalid request body: a panorama start is an object"},
  };
  for (const auto& c : cases) {
    auto answer = call(verb::post, "", c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(answer.body, c.message) << c.body;
  }
  EXPECT_TRUE(status()["currentJob"].is_null());
  // JSON cannot carry an infinite centre, but a document built in code can.
  try {
    PanoramaStartRequest::fromJson(json{{"centerTilt", std::numeric_limits<double>::infinity()}});
    ADD_FAILURE();
  } catch (const BadRequestError& error) {
    EXPECT_STREQ(error.what(), "centerPan and centerTilt must be finite");
  }
}

TEST_F(PanoramaResourceTest, AcceptedBoundsAndCentresReachTheService) {
  // Sits on edges that still pass: 360 degrees is a full turn but not beyond it, and 0 is the
  // lowest overlap.
  auto request = PanoramaStartRequest::fromJson(parseJson(R"({"coverage": "FULL", "fov": "ACCURATE",
      "centerPan": 360, "centerTilt": -90, "overlap": 0, "stitchingEnabled": true})"));
  EXPECT_EQ(request.coverage, panorama::PanoramaCoverage::FULL);
  EXPECT_DOUBLE_EQ(request.centerPanRadians(), 360 * 0.017453292519943295);
  EXPECT_DOUBLE_EQ(request.centerTiltRadians(), -90 * 0.017453292519943295);
  EXPECT_EQ(request.overlap, 0.0);
  EXPECT_TRUE(request.stitchingEnabled);
  // A null counts as absent, so overlap falls back to 0.3 and not to 0.
  auto defaults = PanoramaStartRequest::fromJson(parseJson(R"({"overlap": null})"));
  EXPECT_EQ(defaults, (PanoramaStartRequest{std::nullopt, std::nullopt, 0.0, 0.0, 0.3, false}));

  auto answer = call(verb::post, "", R"({"coverage": "SMALL", "fov": "FAST", "centerPan": 10, "overlap": 0.9})");
  ASSERT_EQ(answer.status, 202) << answer.body;
  ASSERT_TRUE(jobEnded());
  // The grid lies around the centre of 10 degrees.
  auto grid = panorama::PanoramaGridPlanner().plan(panorama::PanoramaCoverage::SMALL, panorama::PanoramaFov::FAST,
                                                   16.0 / 9.0, 10 * 0.017453292519943295, 0, 0.9);
  // Exact equality holds because both sides start from the same numbers: 10 degrees times the same
  // factor, tilt 0, overlap 0.9 and a 16:9 picture.
  EXPECT_EQ(camera_->moves().front().pan, grid.positions().front().position.pan());
}

TEST_F(PanoramaResourceTest, RefusalsOfTheDeviceTheProjectAndTheService) {
  // No such device, on all four operations.
  for (auto [method, rest] : {std::pair{verb::post, ""}, std::pair{verb::get, ""}, std::pair{verb::delete_, ""},
                              std::pair{verb::get, "/latest"}}) {
    // The body is valid, so the 404 stems from the device; the GET and DELETE handlers do not read
    // it.
    EXPECT_EQ(call(method, rest, R"({"coverage": "SMALL", "fov": "FAST"})", 999).status, 404) << rest;
  }
  // No active project: after the device and its eligibility.
  project_ = std::numeric_limits<std::int64_t>::min();
  for (auto [method, rest] : {std::pair{verb::post, ""}, std::pair{verb::get, ""}, std::pair{verb::delete_, ""},
                              std::pair{verb::get, "/latest"}}) {
    auto answer = call(method, rest, R"({"coverage": "SMALL", "fov": "FAST"})");
    EXPECT_EQ(answer.status, 400) << rest;
    EXPECT_EQ(answer.body, "No active project") << rest;
  }
  // The project comes back first because status needs one to answer at all, even to report an
  // ineligible device.
  project_ = 4;
  input_->setEnabled(false);
  auto ineligible = call(verb::post, "", R"({"coverage": "SMALL", "fov": "FAST"})");
  EXPECT_EQ(ineligible.status, 400);
  EXPECT_EQ(ineligible.body, "An enabled video input is required");
  auto view = status();
  EXPECT_EQ(view["eligible"], false);
  EXPECT_EQ(view["ineligibilityReason"], "An enabled video input is required");
  // The input is still disabled here, so both reasons apply and the controller's is the one
  // reported.
  device_->uninstallComponent(BaseKind::CONTROLLER);
  EXPECT_EQ(status()["ineligibilityReason"], "A stateful hardware PTZ controller is required");
}

TEST_F(PanoramaResourceTest, StatusCancelAndTheLatestImage) {
  auto fresh = status();
  EXPECT_EQ(fresh.dump(), R"({"eligible":true,"ineligibilityReason":null,"currentJob":null,"latestImage":null})");
  // Cancelling without a job is no error.
  EXPECT_EQ(call(verb::delete_).status, 204);
  auto missing = call(verb::get, "/latest");
  EXPECT_EQ(missing.status, 404);

  // Puts an image where the storage looks for it: project, device, then the capture instant as
  // file name, with hyphens in place of the colons. The content is 8 bytes, two markers of two
  // bytes around the four letters, which is the sizeBytes expected below.
  dir_.write("recordings/panorama/4/" + std::to_string(device_->getId()) + "/2025-03-14T09-26-53.589Z.jpg",
             "\xFF\xD8jpeg\xFF\xD9");
  auto image = status()["latestImage"];
  EXPECT_EQ(image.dump(), R"({"filename":"2025-03-14T09-26-53.589Z.jpg","capturedAt":"2025-03-14T09:26:53.589Z",)"
                          R"("sizeBytes":8})");
  auto response =
      client_->request(verb::get, "/api/devices/" + std::to_string(device_->getId()) + "/panorama/latest", "", {});
  EXPECT_EQ(response.result_int(), 200);
  EXPECT_EQ(response.body(), "\xFF\xD8jpeg\xFF\xD9");
  EXPECT_EQ(response[http::testing::bhttp::field::content_type], "image/jpeg");
  // Two Cache-Control fields are sent, and a lookup by name would give just one of them, so the
  // test walks all fields.
  std::vector<std::string> cacheControl;
  for (const auto& field : response) {
    if (field.name() == http::testing::bhttp::field::cache_control) cacheControl.emplace_back(field.value());
  }
  EXPECT_THAT(cacheControl, ::testing::ElementsAre("no-cache, no-transform, no-store", "no-store"));

  // Another project sees neither the image nor the job.
  project_ = 5;
  EXPECT_TRUE(status()["latestImage"].is_null());
  EXPECT_EQ(call(verb::get, "/latest").status, 404);
}

TEST_F(PanoramaResourceTest, ACancelEndsTheRunningJobAtOnce) {
  // The closed gate keeps the worker inside the compositor, so the cancel hits a job that is
  // certainly running.
  compositor_->closeGate();
  ASSERT_EQ(call(verb::post, "", R"({"coverage": "SMALL", "fov": "FAST"})").status, 202);
  ASSERT_TRUE(eventually([&] { return compositor_->waiting(); }));
  project_ = 5;
  // The 204 does not tell whether a job was hit: project 5 has none, and the answer is the same.
  EXPECT_EQ(call(verb::delete_).status, 204);
  project_ = 4;
  EXPECT_EQ(status()["currentJob"]["phase"], "STITCHING") << "another project's cancel does not reach it";
  EXPECT_EQ(call(verb::delete_).status, 204);
  // Read before the gate opens: the job shows CANCELLED though its worker has not returned yet.
  auto job = status()["currentJob"];
  EXPECT_EQ(job["phase"], "CANCELLED");
  EXPECT_EQ(job["progressMessage"], "Panorama capture cancelled");
  EXPECT_FALSE(job["endedAt"].is_null());
  // The worker must still be let go; what the compositor then yields is not stored, as latestImage
  // stays null.
  compositor_->open();
  ASSERT_TRUE(jobEnded());
  EXPECT_TRUE(status()["latestImage"].is_null());
}

}  // namespace
}  // namespace tavo::rest
