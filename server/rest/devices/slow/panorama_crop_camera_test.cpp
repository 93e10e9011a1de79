/*
 * Runs panorama jobs end to end over HTTP against a simulated crop camera and checks how they
 * finish. The fixture wires a device, a job service and the REST routes together. The tests then
 * start or cancel a job through the endpoints, poll until the service no longer reports the device
 * as active, and read the outcome from the job JSON, the captured log and the latest-panorama
 * endpoint. The derived fixture swaps in a real compositor and leaves the rest of the setup alone,
 * so capture behaves alike in both and differences show up after the sweep.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <thread>

#include "components/inputs/dummy/dummy_input_component.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "devices/testing/recording_client_socket.h"
#include "devices/video_input_components.h"
#include "http/test_server.h"
#include "panorama/capture/open_cv_grid_panorama_compositor.h"
#include "panorama/capture/panorama_job_service.h"
#include "ptz/simulated/simulated_crop_ptz_controller.h"
#include "rest/devices/controller_resource.h"
#include "rest/devices/panorama_resource.h"
#include "rest/testing/rest_answers.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::rest {
namespace {

using devices::BaseKind;
using devices::ComponentId;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A device of the real dummy input (1280x720) and the crop camera over it, with the panorama and camera-control
// endpoints on loopback, on real time and without composition. The crop camera clamps its window inside the
// picture, so a sweep wider than the picture reaches many of its positions twice.
class PanoramaCropCameraTest : public http::testing::ServerTest {
 protected:
  // The compositor is injected here because service_ receives it while the members are being
  // constructed, before SetUp runs. A derived fixture therefore has to choose it through this
  // constructor.
  explicit PanoramaCropCameraTest(std::shared_ptr<panorama::PanoramaCompositor> compositor =
                                      std::make_shared<panorama::UnavailablePanoramaCompositor>())
      : compositor_(std::move(compositor)) {}

  // The order matters: component types are registered before they are installed, the input exists
  // before the camera that is built on its source modifier, and the routes are in place before the
  // server starts.
  void SetUp() override {
    components::registerDummyInputComponent(bench_.factory, {inputs_, clock_, scheduler_, preview_});
    bench_.factory.registerComponent(ComponentId::CONTROLLER_SIMULATED_CROP,
                                     [log = bench_.log]() -> std::shared_ptr<devices::Component> {
                                       return std::make_shared<devices::testing::FakeControllerComponent>(
                                           ComponentId::CONTROLLER_SIMULATED_CROP, log);
                                     });
    bench_.factory.registerSettingsReader(
        ComponentId::CONTROLLER_SIMULATED_CROP,
        devices::testing::FakeSettings::reader(ComponentId::CONTROLLER_SIMULATED_CROP));
    device_ = bench_.registry.createDevice();
    device_->installNewDeviceComponent(ComponentId::INPUT_DUMMY, bench_.factory);
    input_ = device_->getComponent<devices::VideoInputComponent>(BaseKind::INPUT);
    input_->setEnabled(true);
    device_->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench_.factory);
    camera_ = std::make_shared<ptz::simulated::SimulatedCropPTZController>(input_->getPtzSourceModifier(), std::nullopt,
                                                                           scheduler_, clock_);
    // Hands the simulated camera to the installed controller component, so requests that go
    // through the device act on the same object the tests watch through camera_.
    device_->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER)->setController(camera_);

    // The constant 1 matches the directory in recordings/panorama/1/, where the first test places
    // a picture for the latest endpoint to find.
    std::make_shared<PanoramaResource>(bench_.registry, service_, [] { return std::int64_t{1}; })->registerRoutes(api_);
    std::make_shared<ControllerResource>(bench_.registry, service_, scheduler_)->registerRoutes(api_);
    // The client is optional because it can be built only from what start() returns.
    client_.emplace(start());
    // The camera state is published by its first tick.
    ASSERT_TRUE(within(5s, [&] { return camera_->getState()->getCurrentPosition().has_value(); }));
    // Dereferencing is valid here because the assertion above leaves SetUp when no position has
    // appeared. This position is the reference for backAtStart().
    start_ = *camera_->getState()->getCurrentPosition();
  }
  // Shuts down from the users towards what they use: jobs first, then the server, the camera and
  // the device. The scheduler comes last because the camera and the controller endpoint were both
  // given it.
  void TearDown() override {
    service_.close();
    ServerTest::TearDown();
    camera_->close();
    device_->close();
    scheduler_.close();
  }

  template <typename Condition>
  static bool within(std::chrono::nanoseconds limit, Condition done) {
    // A steady clock keeps the limit independent of changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts. It also means the condition runs at least once, even with a zero limit.
    return done();
  }
  // Prefixes the device's own address, so "/panorama" on device 7 becomes
  // "/api/devices/7/panorama".
  rest::testing::Answer call(verb method, const std::string& path, std::string body = "") {
    return rest::testing::call(*client_, method, "/api/devices/" + std::to_string(device_->getId()) + path,
                               std::move(body));
  }
  // Each call is a new request. Tests that compare several fields keep one result, so that the
  // values belong to the same moment.
  json job() { return call(verb::get, "/panorama").parsed()["currentJob"]; }
  // Polls for up to 5 s, which leaves time for a return move still under way. A missing position
  // counts as not back, and pan, tilt and field of view must all lie within 0.001 of the start.
  bool backAtStart() {
    return within(5s, [&] {
      auto now = camera_->getState()->getCurrentPosition();
      return now && std::abs(now->pan() - start_.pan()) < 1e-3 && std::abs(now->tilt() - start_.tilt()) < 1e-3 &&
             std::abs(now->fov() - start_.fov()) < 1e-3;
    });
  }

  // Members are constructed in this order and destroyed in reverse. clock_ must precede waits_,
  // and waits_, storage_ and compositor_ must precede service_, which is built from them.
  devices::testing::DeviceTestBench bench_;
  devices::InputManager inputs_;
  core::Stopwatch clock_;
  runtime::ScheduledThreadPool scheduler_{{.name = "panorama-crop", .threads = 2}};
  devices::testing::RecordingClientSocket preview_;
  panorama::PanoramaWaits waits_{clock_};
  panorama::PanoramaStorageService storage_{dir_.path().string()};
  std::shared_ptr<panorama::PanoramaCompositor> compositor_;
  panorama::PanoramaJobService service_{waits_, storage_, compositor_};
  RestApi api_{router(), "/api"};
  std::optional<http::testing::TestClient> client_;
  std::shared_ptr<devices::Device> device_;
  std::shared_ptr<devices::VideoInputComponent> input_;
  std::shared_ptr<ptz::simulated::SimulatedCropPTZController> camera_;
  geometry::PTZPosition start_;
};

TEST_F(PanoramaCropCameraTest, ASweepOverTheCropCameraEndsWithoutCompositionAndTheCameraBack) {
  devices::testing::LogCapture logs;
  auto started = call(verb::post, "/panorama", R"({"coverage": "MEDIUM", "fov": "FAST"})");
  ASSERT_EQ(started.status, 202) << started.body;
  EXPECT_EQ(started.parsed()["phase"], "CAPTURING");
  // While the first job holds the device, both a second job and a manual move are refused with a
  // conflict. These requests have to arrive before the sweep ends.
  EXPECT_EQ(call(verb::post, "/panorama", R"({"coverage": "MEDIUM", "fov": "FAST"})").status, 409);
  EXPECT_EQ(call(verb::post, "/controller/control", R"({"panSpeed": 0.2})").status, 409);

  ASSERT_TRUE(within(90s, [&] { return !service_.isActive(device_->getId()); }));
  auto ended = job();
  EXPECT_EQ(ended["totalFrames"], 20);
  // Six distinct positions at the clamps; on a loaded machine a window still settling can add one.
  auto captured = ended["capturedFrames"].get<int>();
  EXPECT_GE(captured, 6) << ended.dump();
  EXPECT_LE(captured, 8) << ended.dump();
  EXPECT_EQ(ended["coverageClipped"], true);
  EXPECT_EQ(ended["phase"], "FAILED");
  // Comparing the dumped text also pins the number format: an integer 90 would print as "90" and
  // fail.
  EXPECT_EQ(ended["percentage"].dump(), "90.0");
  EXPECT_EQ(ended["failureMessage"], "Panorama composition is not available yet.");
  EXPECT_EQ(ended["progressMessage"], "Panorama composition is not available yet.");
  EXPECT_TRUE(backAtStart());
  auto id = ended["id"].get<std::string>();
  EXPECT_TRUE(logs.contains("Panorama job " + id + " started stitching " + std::to_string(captured) +
                            " frames for device " + std::to_string(device_->getId())));
  // The message is matched up to the duration, which differs from run to run.
  EXPECT_TRUE(logs.contains("Panorama job " + id + " finished panorama composition in "));

  // The failed job left no picture, hence 404. Once a file lies in the device's directory, the
  // same endpoint serves it.
  EXPECT_EQ(call(verb::get, "/panorama/latest").status, 404);
  dir_.write("recordings/panorama/1/" + std::to_string(device_->getId()) + "/2026-01-02T03-04-05Z.jpg", "\xFF\xD8");
  // Uses the client directly because the answer is raw bytes to compare. Two bytes are no complete
  // picture, so the check shows the file is passed on as stored.
  auto latest =
      client_->request(verb::get, "/api/devices/" + std::to_string(device_->getId()) + "/panorama/latest", "", {});
  EXPECT_EQ(latest.result_int(), 200);
  EXPECT_EQ(latest.body(), "\xFF\xD8");
}

TEST_F(PanoramaCropCameraTest, ACancelMidSweepEndsTheJobAndTheCameraReturns) {
  ASSERT_EQ(call(verb::post, "/panorama", R"({"coverage": "MEDIUM", "fov": "FAST"})").status, 202);
  // Waiting for the first frame makes the cancel land within the sweep and not before it.
  ASSERT_TRUE(within(30s, [&] { return job()["capturedFrames"].get<int>() >= 1; }));
  EXPECT_EQ(call(verb::delete_, "/panorama").status, 204);
  // The phase is read right after the cancel, without waiting for the job to wind down, and again
  // once it is inactive, so the end of the sweep must not overwrite it.
  EXPECT_EQ(job()["phase"], "CANCELLED");
  ASSERT_TRUE(within(30s, [&] { return !service_.isActive(device_->getId()); }));
  EXPECT_EQ(job()["phase"], "CANCELLED");
  // Six is the fewest frames a full sweep yields in the first test, so a lower count shows that
  // this one was cut short.
  EXPECT_LT(job()["capturedFrames"].get<int>(), 6);
  EXPECT_TRUE(backAtStart());
}

// The same camera with the real compositor. Its pictures do not follow its angles, so registration finds nothing
// to match; the sweep still ends in a panorama.
class PanoramaCropCompositionTest : public PanoramaCropCameraTest {
 protected:
  PanoramaCropCompositionTest() : PanoramaCropCameraTest(std::make_shared<panorama::OpenCvGridPanoramaCompositor>()) {}
};

TEST_F(PanoramaCropCompositionTest, ASweepEndsInAStoredPanoramaWithStitchingOffAndOn) {
  // Both rounds use the same device, so the second also shows that a finished job lets a new one
  // start. The log capture lives inside the loop, which keeps each round's lines apart.
  for (bool stitching : {false, true}) {
    devices::testing::LogCapture logs;
    std::string body = R"({"coverage": "MEDIUM", "fov": "FAST", "stitchingEnabled": )" +
                       std::string(stitching ? "true" : "false") + "}";
    ASSERT_EQ(call(verb::post, "/panorama", body).status, 202);
    ASSERT_TRUE(within(90s, [&] { return !service_.isActive(device_->getId()); }));
    auto ended = job();
    ASSERT_EQ(ended["phase"], "SUCCEEDED") << ended.dump();
    EXPECT_EQ(ended["percentage"].dump(), "100.0");
    EXPECT_EQ(ended["progressMessage"], "Panorama ready");
    EXPECT_TRUE(backAtStart());

    std::vector<std::string> progress;
    // Keeps just the message after the percentage: a line ending in "40%: Encoding final panorama"
    // yields "Encoding final panorama". The lines matched here must contain "%: ".
    for (const auto& line : logs.matching(" stitching progress "))
      progress.push_back(line.substr(line.find("%: ") + 3));
    // The match refers into the string held by progress, so progress must stay unchanged for as
    // long as canvas is read. Its groups are the frame count, the width and the height.
    std::smatch canvas;
    ASSERT_FALSE(progress.empty());
    auto reprojecting = std::find_if(progress.begin(), progress.end(),
                                     [](const std::string& m) { return m.starts_with("Reprojecting "); });
    ASSERT_NE(reprojecting, progress.end());
    ASSERT_TRUE(
        std::regex_search(*reprojecting, canvas, std::regex("Reprojecting (\\d+) frames onto a (\\d+)x(\\d+)")));
    int frames = std::stoi(canvas[1]);
    EXPECT_EQ(frames, ended["capturedFrames"].get<int>());
    auto latest =
        client_->request(verb::get, "/api/devices/" + std::to_string(device_->getId()) + "/panorama/latest", "", {});
    ASSERT_EQ(latest.result_int(), 200);
    std::vector<std::uint8_t> bytes(latest.body().begin(), latest.body().end());
    // Decoding yields an empty matrix with zero columns and rows when it fails, so the size checks
    // below also catch an unreadable picture.
    cv::Mat panorama = cv::imdecode(bytes, cv::IMREAD_COLOR);
    EXPECT_EQ(panorama.cols, std::stoi(canvas[2]));
    EXPECT_EQ(panorama.rows, std::stoi(canvas[3]));

    // Gives the index of the first exact match, or progress.size() when the message is absent. A
    // position below count therefore proves that the message was logged.
    auto at = [&](const std::string& message) {
      return std::find(progress.begin(), progress.end(), message) - progress.begin();
    };
    auto count = static_cast<long>(progress.size());
    // The two comparisons chain: first before second, and second below count, so both messages are
    // present and in order. The remaining checks concern registration and blending, which this
    // round skips.
    if (!stitching) {
      EXPECT_LT(at("Visual stitching disabled; using PTZ-based projection"),
                at("Visual stitching disabled; using positional feather composition"));
      EXPECT_LT(at("Visual stitching disabled; using positional feather composition"), count);
      continue;
    }
    // No captured cell has a grid neighbour.
    auto declined = std::find_if(progress.begin(), progress.end(), [](const std::string& m) {
      return m.starts_with("Residual registration could not connect grid cells [");
    });
    ASSERT_NE(declined, progress.end());
    // The exact cell list holds only for the six-frame sweep, since an extra frame would change
    // the cells. Listed cells such as (2,2) and (3,3) touch only diagonally, which does not make
    // them neighbours.
    if (frames == 6) {
      EXPECT_EQ(*declined,
                "Residual registration could not connect grid cells [(0,2), (2,0), (2,2), (3,3), (3,1)]; using "
                "telemetry-only projection");
    }
    // Each stage must come strictly after the one before, beginning with the declined
    // registration. A missing stage would have index count and pass the first check, so the second
    // check is what catches it.
    long previous = declined - progress.begin();
    for (const char* stage :
         {"Estimating robust exposure compensation across adjacent overlaps",
          "Applied graph-consistent, clamped exposure gains", "Finding minimum-cost color and gradient seams",
          "Selected mutually exclusive full-resolution seam ownership", "Advanced seam-aware multiband blend complete",
          "Encoding final panorama"}) {
      EXPECT_GT(at(stage), previous) << stage;
      EXPECT_LT(at(stage), count) << stage;
      previous = at(stage);
    }
  }
}

}  // namespace
}  // namespace tavo::rest
