/*
 * Exercises the calibration routes end to end: requests go through a live test server into a real
 * calibration service, whose jobs talk to fake cameras on loopback addresses. A test queues a job
 * by POST, takes its index from the answer, polls the job's JSON until a final status shows, then
 * checks the curve, the log or what the fake received. The fixture's socket, clock and timer are
 * shared by the vendors, so they have to outlive the service. The NDI test with a runtime builds a
 * service of its own and calls it directly.
 */
#include "rest/ptz/calibration/calibration_resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "calibration/canon_calibration.h"
#include "calibration/panasonic_calibration.h"
#include "calibration/visca_calibration.h"
#include "core/simulated_stopwatch.h"
#include "http/test_server.h"
#include "input/testing/captured_log.h"
#include "ndi/ndi_library.h"
#include "net/host_resolver.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "ptz/visca/client/visca_socket.h"
#include "rest/testing/rest_answers.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/eventually.h"
#include "testing/fake_obsbot_camera.h"
#include "testing/fake_visca_camera.h"
#include "testing/free_port.h"

namespace tavo::rest {
namespace {

using http::testing::bhttp::verb;
using namespace std::chrono_literals;
using tavo::testing::FakeViscaCamera;

// Resolves without DNS: the one camera name and the literal address both lead to the given
// address. Any other host throws, which is how a job for "cam" comes to fail.
class NamedHosts final : public net::HostResolver {
 public:
  explicit NamedHosts(std::string address) : address_(std::move(address)) {}
  std::vector<boost::asio::ip::address> resolve(const std::string& host) override {
    // The literal address has to pass too, since the OBSBOT test gives the camera by address and
    // not by name.
    if (host != "sony-cam" && host != address_) throw std::runtime_error("Unknown host " + host);
    return {boost::asio::ip::make_address(address_)};
  }

 private:
  std::string address_;
};

// The resource over the real service, its files in the test's folder; every job runs on one virtual clock.
class CalibrationResourceTest : public http::testing::ServerTest {
 protected:
  // The order matters: the socket is ready before the vendors take it, the service exists before
  // the resource refers to it, and the routes are registered before the server starts and the
  // client connects.
  void SetUp() override {
    socket_.init();
    service_ = makeService();
    auto resource = std::make_shared<CalibrationResource>(*service_);
    resource->registerRoutes(api_);
    client_.emplace(start());
  }
  void TearDown() override {
    // The base class goes first, while the service that the routes refer to still exists. The
    // service then goes before the socket its vendors send through.
    http::testing::ServerTest::TearDown();
    service_.reset();
    socket_.close();
  }
  // Every family's vendors, each address naming the fake camera's host.
  calibration::CalibrationVendors vendors(std::shared_ptr<ndi::NdiRuntime> ndi = nullptr) {
    // A null `ndi` stands for a machine without the NDI runtime. The fixture's own service is
    // built that way, and only the test that loads the fake library passes one.
    calibration::CalibrationVendors vendors;
    calibration::registerCanonCalibration(vendors, clock_);
    calibration::registerPanasonicCalibration(vendors, clock_);
    calibration::registerViscaCalibration(vendors, {.clock = clock_,
                                                    .timer = timer_,
                                                    .socket = socket_,
                                                    .resolver = std::make_shared<NamedHosts>(block_.host(2)),
                                                    .ndi = std::move(ndi)});
    return vendors;
  }
  std::unique_ptr<calibration::CalibrationService> makeService() {
    // The wall clock is frozen at one instant with odd milliseconds, so the saved file's name and
    // createdAt can be compared as exact text. Every service made here uses the same folder, so a
    // second one finds the first one's files.
    return std::make_unique<calibration::CalibrationService>(
        clock_, [] { return calibration::Instant{std::chrono::milliseconds(1'718'200'000'123)}; }, vendors(),
        calibration::CalibrationService::Options{.folder = dir_.path()});
  }
  testing::Answer call(verb method, const std::string& target) { return testing::call(*client_, method, target); }
  nlohmann::ordered_json job(int index) {
    return call(verb::get, "/api/ptz/calibration/" + std::to_string(index)).parsed();
  }
  // Polls because a job goes on after its POST has answered; false once 30 seconds pass without
  // the status. Wait for final statuses only: a passing one may be gone between two polls.
  bool eventuallyStatus(int index, const std::string& status) {
    return tavo::testing::eventually([&] { return job(index)["status"] == status; }, 30s);
  }

  ptz::visca::testing::LoopbackBlock block_;
  // Port 0 lets the system pick a free port. The fake cameras listen on that same number at
  // another loopback host, hence `socket_.port()` in their options. block_ is declared first
  // because this initializer reads it.
  ptz::visca::ViscaSocket socket_{{.bindAddress = block_.host(1), .port = 0}};
  core::SimulatedStopwatch clock_;
  runtime::VirtualTimeScheduler timer_;
  // Declared after the socket, clock and timer, so that it would also be destroyed before them.
  std::unique_ptr<calibration::CalibrationService> service_;
  RestApi api_{router(), "/api"};
  // Optional because the port to connect to is known only once the server has started.
  std::optional<http::testing::TestClient> client_;
};

TEST_F(CalibrationResourceTest, RefusalsAnswerTheirMessages) {
  struct Case {
    verb method;
    std::string target;
    int status;
    std::string body;
  };
  const std::string start = "/api/ptz/calibration/start?";
  // Each row has a single thing wrong, so the message tells which check refused it. %20%20 arrives
  // as two spaces and counts as no substring at all. Index 0 is out of bounds in the last rows
  // because no job has been queued yet.
  const Case cases[] = {
      {verb::post, start + "vendor=CANON&ip=cam&dimension=PAN&speedMode=3", 400,
       "Invalid speedMode, must be between 0 and 2."},
      {verb::post, start + "vendor=CANON&ip=cam&dimension=PAN&speedMode=-1", 400,
       "Invalid speedMode, must be between 0 and 2."},
      {verb::post, start + "vendor=VISCA_NDI&ip=cam&dimension=PAN&ndiSourceNameSubstring=%20%20", 400,
       "ndiSourceNameSubstring is required for VISCA_NDI vendor."},
      {verb::post, start + "vendor=SONY&ip=cam&dimension=PAN&ndiSourceNameSubstring=x", 400,
       "ndiSourceNameSubstring is supported only for VISCA_NDI vendor."},
      {verb::post, start + "ip=cam&dimension=PAN", 400, "vendor is required"},
      {verb::post, start + "vendor=SONY&dimension=PAN", 400, "ip is required"},
      {verb::post, start + "vendor=SONY&ip=cam", 400, "dimension is required"},
      {verb::post, start + "vendor=NIKON&ip=cam&dimension=PAN", 400,
       R"(Query parameter vendor names no known constant: "NIKON")"},
      {verb::post, "/api/ptz/calibration/start/dummy?dimension=SIDEWAYS", 400,
       R"(Query parameter dimension names no known constant: "SIDEWAYS")"},
      {verb::get, "/api/ptz/calibration/0", 404, "Calibrator index out of bounds"},
      {verb::post, "/api/ptz/calibration/stop?index=0", 404, "Calibrator index out of bounds"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.method, c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
  }
  // None of the refused starts may leave a job behind. It also makes the next accepted job number
  // 0.
  EXPECT_EQ(call(verb::get, "/api/ptz/calibration").body, "[]");
  // A blank NDI part counts as none for the other kinds: the job is queued (and fails on the unknown host).
  auto accepted = call(verb::post, start + "vendor=SONY&ip=cam&dimension=PAN&ndiSourceNameSubstring=");
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(accepted.body, "0");
  EXPECT_TRUE(eventuallyStatus(0, "FAILED"));
}

TEST_F(CalibrationResourceTest, AnInstantDummyZoomJobCompletesIsSavedAndListedAfterARestart) {
  auto started = call(verb::post, "/api/ptz/calibration/start/dummy?dimension=ZOOM&instant=true");
  ASSERT_EQ(started.status, 200);
  EXPECT_EQ(started.body, "0");
  ASSERT_TRUE(eventuallyStatus(0, "COMPLETED"));
  auto done = job(0);
  // One curve entry for each speed measured.
  EXPECT_EQ(done["curve"].size(), 99u);
  EXPECT_EQ(done["progress"], 1.0);
  EXPECT_EQ(done["estimatedTimeRemainingMillis"], 0);
  EXPECT_EQ(done["vendor"], "DUMMY");
  EXPECT_EQ(done["ip"], "localhost");
  // The name is put together from the job's address, its dimension and the frozen instant in
  // milliseconds.
  const std::string file = "cal_localhost_ZOOM_1718200000123.json";
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / file));
  // Stopping a finished job is accepted and changes nothing: the status stays COMPLETED.
  EXPECT_EQ(call(verb::post, "/api/ptz/calibration/stop?index=0").status, 204);
  EXPECT_EQ(job(0)["status"], "COMPLETED");

  // The new service is built, and reads the folder, before the assignment destroys the old one.
  // The resource still refers to the old service, so from here on the test asks the new one
  // directly and sends no more requests.
  service_ = makeService();
  calibration::CalibrationService& restarted = *service_;
  auto jobs = restarted.getCalibrationJobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].sourceFile, file);
  EXPECT_EQ(restarted.getCurve(0).size(), 99u);
  auto listed = calibrationDto(jobs[0]);
  EXPECT_EQ(listed["sourceFile"], file);
  // The trailing .123 shows that the milliseconds survive saving and loading.
  EXPECT_EQ(listed["createdAt"], "2024-06-12T13:46:40.123Z");
  EXPECT_TRUE(listed["failure"].is_null());
  EXPECT_EQ(listed["curveDropped"], false);
  // Pins the number of members, so that a field added to or dropped from the listing is noticed
  // here.
  EXPECT_EQ(listed.size(), 15u);
}

TEST_F(CalibrationResourceTest, ASonyJobAgainstTheFakeCameraSendsTheSonyBytesAndCompletes) {
  FakeViscaCamera::Motion motion{.pan = {.min = -30000, .max = 30000, .ratePerStep = 100, .sense = -1},
                                 .clock = &clock_};
  // Listens where NamedHosts sends "sony-cam", so the request below can name the camera instead of
  // giving its address.
  FakeViscaCamera camera({.address = block_.host(2), .motion = motion, .port = socket_.port()});
  auto started = call(verb::post, "/api/ptz/calibration/start?vendor=SONY&ip=sony-cam&dimension=PAN");
  ASSERT_EQ(started.status, 200);
  ASSERT_TRUE(eventuallyStatus(0, "COMPLETED"));
  auto done = job(0);
  EXPECT_EQ(done["curve"].size(), 6u);
  // Agrees with the fake's 100 units a second per speed step: speed 1 for 0.15 seconds gives 1 *
  // 100 * 0.15 = 15.
  EXPECT_EQ(done["curve"]["1"][1].dump(), R"({"position":15,"millis":150})");
  std::vector<std::string> messages;
  for (const auto& datagram : camera.received()) {
    // VISCA over IP puts an 8 byte header before the message, and a first byte of 0x01 marks a
    // VISCA payload as opposed to a control message. The size test also keeps `begin() + 8` within
    // the datagram.
    if (datagram.size() > 8 && datagram[0] == 0x01) {
      messages.push_back(FakeViscaCamera::hex(FakeViscaCamera::Bytes(datagram.begin() + 8, datagram.end())));
    }
  }
  // A superset match leaves the order, repeats and further messages open; only these have to
  // occur.
  EXPECT_THAT(messages, ::testing::IsSupersetOf({"81 09 00 02 FF", "81 01 06 31 09 FF", "81 01 06 45 18 FF",
                                                 "81 01 06 01 01 01 01 03 FF", "81 01 06 01 32 01 01 03 FF"}));
}

// The OBSBOT drives over HTTP on port 80 of the camera's address (root only) and reads tilt back over VISCA.
TEST_F(CalibrationResourceTest, AnObsbotTiltJobDrivesTheGimbalAndCompletes) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding port 80 needs root";
  FakeViscaCamera::Motion motion{.tilt = {.min = -1000, .max = 1000, .ratePerStep = 100, .sense = 1}, .clock = &clock_};
  FakeViscaCamera camera({.address = block_.host(2), .motion = motion, .port = socket_.port()});
  tavo::testing::FakeObsbotCamera gimbal(block_.host(2), 80);
  // Ties the two fakes together: what the gimbal is told over HTTP moves the axes that the VISCA
  // camera reports. Without it the job would read back a tilt that never changes.
  gimbal.moveAxesOf(&camera);
  const std::string start = "/api/ptz/calibration/start?vendor=OBSBOT&ip=" + block_.host(2) + "&dimension=";
  ASSERT_EQ(call(verb::post, start + "TILT").status, 200);
  ASSERT_TRUE(eventuallyStatus(0, "COMPLETED"));
  auto done = job(0);
  EXPECT_EQ(done["curve"].size(), 38u);
  // Speed 5 at 100 units a second per step for 150 ms covers 5 * 100 * 0.15 = 75 units, here in
  // the negative direction.
  EXPECT_EQ(done["curve"]["5"][1].dump(), R"({"position":-75,"millis":150})");
  EXPECT_THAT(gimbal.lines(), ::testing::Contains(R"(POST /camera/sdk/ptz/gimbalcontrol {"stop":false,)"
                                                  R"("pitch":-95.0,"roll":0.0,"yaw":0.0})"));

  // Capturing starts only after the tilt job is done, so the single match below belongs to the
  // zoom job.
  input::testing::CapturedLog log;
  ASSERT_EQ(call(verb::post, start + "ZOOM").status, 200);
  // The second job of this service, hence index 1.
  ASSERT_TRUE(eventuallyStatus(1, "FAILED"));
  EXPECT_THAT(log.matching("dimension not supported for OBSBOT"), ::testing::SizeIs(1));
}

// With the scripted NDI library standing in for the runtime, a VISCA_NDI job reaches its camera over VISCA and
// sends its first speed, -48 of 48, as metadata to the one matching source.
TEST_F(CalibrationResourceTest, AViscaNdiPanJobSendsItsSpeedsAsNdiMetadata) {
  // The scenario reaches the fake library through the environment, so it is set before the library
  // is loaded and removed at the end of the test.
  nlohmann::json scenario = {{"sources", {{{"name", "Studio CAM 1 (PTZ)"}}}}};
  ::setenv("TAVO_FAKE_NDI_SCENARIO", scenario.dump().c_str(), 1);
  input::testing::CapturedLog log;
  FakeViscaCamera camera(
      {.address = block_.host(2), .motion = FakeViscaCamera::Motion{.clock = &clock_}, .port = socket_.port()});
  auto ndi = std::make_shared<ndi::NdiLibrary>(std::string(TAVO_FAKE_NDI_RUNTIME_DIR) + "/libndi.so.5");
  // The fixture's service has no NDI runtime, so this test needs its own. As a local declared
  // last, it is destroyed before the camera and the library it uses.
  calibration::CalibrationService service(
      clock_, [] { return calibration::Instant{}; }, vendors(ndi),
      calibration::CalibrationService::Options{.testMode = true});
  // "cam 1" finds "Studio CAM 1 (PTZ)" only if case is ignored.
  auto index = service.startCalibration(
      "VISCA_NDI", {.ip = "sony-cam", .dimension = calibration::PTZDimension::PAN, .ndiSourceNameSubstring = "cam 1"});
  ASSERT_TRUE(tavo::testing::eventually([&] { return !log.matching("Sending <ntk_ptz_pan_tilt_speed").empty(); }, 30s));
  // The speed is sent as a fraction of the top speed: -48 / 48 = -1.000000, with the other axis at
  // rest.
  EXPECT_EQ(log.matching("Sending <ntk_ptz_pan_tilt_speed").front(),
            R"(Sending <ntk_ptz_pan_tilt_speed pan_speed="-1.000000" tilt_speed="0.000000"/>)");
  service.stopCalibration(index);
  // Stopping does not wait for the job to end, so its completion is awaited before the status is
  // read.
  ASSERT_TRUE(
      tavo::testing::eventually([&] { return service.getCalibrationJob(index)->completedAt.has_value(); }, 30s));
  EXPECT_EQ(service.getCalibrationJob(index)->status, calibration::CalibrationStatus::STOPPED);
  ::unsetenv("TAVO_FAKE_NDI_SCENARIO");
}

// Nothing listens at the camera's address: the job fails after its first speed's tries, with the reason, instead of
// trying each of 99 speeds three times.
TEST_F(CalibrationResourceTest, AJobForACameraThatIsNotThereFailsWithTheReason) {
  // The address carries its own port, one that was just found free, so that connecting fails.
  auto ip = "127.0.0.1:" + std::to_string(tavo::testing::freeLoopbackPort());
  ASSERT_EQ(call(verb::post, "/api/ptz/calibration/start?vendor=PANASONIC&ip=" + ip + "&dimension=PAN").status, 200);
  ASSERT_TRUE(eventuallyStatus(0, "FAILED")) << job(0).dump();
  // Only the start is compared, since the rest is the text of the underlying network error.
  EXPECT_THAT(job(0)["failure"].get<std::string>(), ::testing::StartsWith("The camera does not answer: "));
  EXPECT_EQ(job(0)["progress"], 0.0);
}

// Without an NDI runtime a VISCA_NDI job fails at its first speed instead of retrying every step.
TEST_F(CalibrationResourceTest, WithoutTheNdiRuntimeAViscaNdiJobFails) {
  // The camera itself is reachable, which leaves the absent NDI runtime as the reason for the
  // failure.
  FakeViscaCamera camera({.address = block_.host(2), .port = socket_.port()});
  input::testing::CapturedLog log;
  auto started = call(verb::post,
                      "/api/ptz/calibration/start?vendor=VISCA_NDI&ip=sony-cam&dimension=PAN"
                      "&ndiSourceNameSubstring=cam");
  ASSERT_EQ(started.status, 200);
  ASSERT_TRUE(eventuallyStatus(0, "FAILED"));
  EXPECT_THAT(log.matching("Calibration failed: NDI runtime not available"), ::testing::SizeIs(1));
  EXPECT_TRUE(log.matching("Calibration failed (try").empty());
}

}  // namespace
}  // namespace tavo::rest
