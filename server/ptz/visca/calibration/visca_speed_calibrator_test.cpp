/*
 * Tests the VISCA speed calibrators against fake cameras, checking both the bytes sent and the
 * curves measured. A fixture connects a real client to a fake camera over loopback, and the two
 * share a simulated clock, so whole runs give exact numbers. Expected curves follow from the
 * fake's axis rate: position is relative to the start, and samples are 150 ms apart. The OBSBOT
 * fixture adds a fake HTTP interface that moves the same axes, and the NDI tests do so through a
 * hook on the fake engine. Since a run closes its client, a second run in the same test needs a
 * reconnect.
 */
#include "ptz/visca/calibration/visca_speed_calibrator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/simulated_stopwatch.h"
#include "ptz/visca/calibration/ndi_speed_calibrators.h"
#include "ptz/visca/calibration/obsbot_speed_calibrators.h"
#include "ptz/visca/calibration/vendor_speed_calibrators.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "ptz/visca/obsbot/obsbot_rest_clients.h"
#include "ptz/visca/obsbot/obsbot_visca_ptz_state.h"
#include "ptz/visca/sony/sony_visca_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_ndi_runtime.h"
#include "testing/fake_obsbot_camera.h"
#include "testing/fake_visca_camera.h"

namespace tavo::ptz::visca {
namespace {

using tavo::testing::FakeViscaCamera;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A moving fake camera on .2 and a connected client on the calibrator's virtual clock, which the camera's
// axes read too, so every sample falls at an exact 150 ms step.
class ViscaCalibratorTest : public ::testing::Test {
 protected:
  // The socket is initialized first because the camera's options read its port. The clock is put
  // into the motion before the camera is built, so its axes follow the virtual time. Clearing the
  // records at the end drops the traffic of connecting, and commands() then starts with what the
  // test sends.
  void connect(FakeViscaCamera::Motion motion) {
    socket.init();
    motion.clock = &clock;
    camera = std::make_unique<FakeViscaCamera>(
        FakeViscaCamera::Options{.address = block.host(2), .motion = motion, .port = socket.port()});
    reconnect();
    camera->clearRecords();
  }
  // A run closes its client at the end; the next calibrator gets a new one.
  std::shared_ptr<ViscaClient> reconnect() {
    // A new client gets a new state too, so no position from the previous run is carried over.
    auto state = std::make_shared<sony::SonyViscaPTZState>(clock, scheduler);
    client = ViscaClient::create(state, socket, clock);
    client->connect({boost::asio::ip::make_address(block.host(2)), "camera"});
    return client;
  }
  // The checks for null cover a test that ends before connect() has built either object. The
  // client goes first, while the camera and socket it uses are still open.
  void TearDown() override {
    if (client) client->close();
    if (camera) camera->close();
    socket.close();
  }
  // The VISCA messages the camera received, without headers and without the position inquiries.
  std::vector<std::string> commands() const {
    std::vector<std::string> texts;
    for (const auto& datagram : camera->received()) {
      // The message starts after an 8-byte header, so shorter datagrams have no text to compare,
      // and those with another first byte are left out.
      if (datagram.size() <= 8 || datagram[0] != 0x01) continue;
      auto text = FakeViscaCamera::hex(FakeViscaCamera::Bytes(datagram.begin() + 8, datagram.end()));
      // These are the pan-tilt and zoom position inquiries, whose number depends on how long a run
      // samples. Other inquiries stay in the list, such as the system information one that the
      // Sony test expects first.
      if (text != "81 09 06 12 FF" && text != "81 09 04 47 FF") texts.push_back(text);
    }
    return texts;
  }

  // Declared before the socket because the socket's initializer takes its bind address from it;
  // members are built in the order of declaration.
  ptz::visca::testing::LoopbackBlock block;
  // Port 0 lets the system choose a free port, which connect() then hands to the camera.
  ViscaSocket socket{{.bindAddress = block.host(1), .port = 0}};
  core::SimulatedStopwatch clock;
  runtime::VirtualTimeScheduler scheduler;
  std::unique_ptr<FakeViscaCamera> camera;
  std::shared_ptr<ViscaClient> client;
};

// The client may be null here, since the step lists and start positions are computed without
// touching it.
TEST(ViscaCalibratorValues, SpeedsAndStarts) {
  core::SimulatedStopwatch clock;
  ViscaPanSpeedCalibrator pan(clock, "cam", nullptr, 0);
  ViscaTiltSpeedCalibrator tilt(clock, "cam", nullptr, 0);
  ViscaZoomSpeedCalibrator zoom(clock, "cam", nullptr);
  ZCamViscaPanSpeedCalibrator zcamPan(clock, "cam", nullptr, 0, SpeedMode::SLOW);
  ZCamViscaTiltSpeedCalibrator zcamTilt(clock, "cam", nullptr, 0, SpeedMode::SLOW);
  auto speeds = pan.getSpeedValues();
  ASSERT_EQ(speeds.size(), 48u);
  EXPECT_EQ(speeds.front(), -24);
  EXPECT_EQ(speeds.back(), 24);
  EXPECT_EQ(std::count(speeds.begin(), speeds.end(), 0), 0);
  EXPECT_EQ(tilt.getSpeedValues(), speeds);
  EXPECT_THAT(zoom.getSpeedValues(), ElementsAre(-7, -6, -5, -4, -3, -2, -1, INT32_MIN, 0, 1, 2, 3, 4, 5, 6, 7));
  EXPECT_EQ(zcamPan.getSpeedValues().size(), 60u);
  EXPECT_EQ(zcamTilt.getSpeedValues().size(), 48u);
  struct Case {
    const SpeedCalibrator& calibrator;
    std::int32_t speed;
    std::int32_t start;
  };
  // Includes the borders of the sign tests: step 0 starts pan at 2000 but tilt at -400, and the
  // zoom marker INT32_MIN starts at 16384 like other wide drives, where zoom step 0 starts at 0.
  for (const auto& c : {Case{pan, 1, -2000}, Case{pan, -1, 2000}, Case{pan, 0, 2000}, Case{tilt, 0, -400},
                        Case{tilt, -1, 1000}, Case{zoom, 0, 0}, Case{zoom, INT32_MIN, 16384}, Case{zcamPan, -5, 2048},
                        Case{zcamPan, 5, -2048}, Case{zcamTilt, -3, 9000}, Case{zcamTilt, 3, -2000}}) {
    EXPECT_EQ(c.calibrator.getStartingPosition(c.speed), c.start) << c.speed;
  }
}

// Pins the encoding of each drive. Positions are sent as four nibbles of a 16-bit two's complement
// number: -2000 is F830, so 0F 08 03 00, and zoom 0x1234 becomes 01 02 03 04. Speeds are plain
// hexadecimal bytes, so 24 is 18 and 20 is 14.
TEST_F(ViscaCalibratorTest, DrivesOnTheWire) {
  connect({});
  ViscaPanSpeedCalibrator pan(clock, "cam", client, 0x1234);
  ViscaTiltSpeedCalibrator tilt(clock, "cam", client, 0);
  ViscaZoomSpeedCalibrator zoom(clock, "cam", client);
  ZCamViscaPanSpeedCalibrator zcam(clock, "cam", client, 0x4000, SpeedMode::SLOW);
  pan.sendInitialization(-2000);
  pan.sendSpeedCommand(-24);
  tilt.sendSpeedCommand(24);
  pan.sendStopCommand();
  // The marker and step 0 differ only in direction on the wire: 30 is wide at 0 and 20 is tele at
  // 0, while step -7 gives 37.
  zoom.sendSpeedCommand(INT32_MIN);
  zoom.sendSpeedCommand(0);
  zoom.sendSpeedCommand(-7);
  zoom.sendStopCommand();
  // The expected mode commands show the switch: 02 for FAST ahead of the move, then 00 for SLOW
  // ahead of the drive, although the calibrator was built with SLOW from the start.
  zcam.sendInitialization(2048);
  zcam.sendSpeedCommand(-5);
  EXPECT_THAT(commands(),
              ElementsAre("81 01 06 02 18 14 0F 08 03 00 00 00 00 00 FF", "81 01 04 47 01 02 03 04 FF",
                          "81 01 06 01 18 00 01 03 FF", "81 01 06 01 00 18 03 01 FF", "81 01 06 01 00 00 03 03 FF",
                          "81 01 04 07 30 FF", "81 01 04 07 20 FF", "81 01 04 07 37 FF", "81 01 04 07 00 FF",
                          "81 01 06 44 02 FF", "81 01 06 02 1A 1A 00 08 00 00 00 00 00 00 FF",
                          "81 01 04 47 04 00 00 00 FF", "81 01 06 44 00 FF", "81 01 06 01 05 00 01 03 FF"));
}

TEST_F(ViscaCalibratorTest, AGenericPanRunInVirtualTimeFollowsTheAxis) {
  connect({.pan = {.min = -2000, .max = 2000, .ratePerStep = 100, .sense = 1}});
  ViscaPanSpeedCalibrator pan(clock, "cam", client, 0);
  auto curves = pan.calibrate();
  ASSERT_EQ(curves.size(), 48u);
  std::vector<PositionTimePair> slowest;
  // Step 1 moves 100 units a second, which is 15 per 150 ms sample. The curve stops at 100
  // samples, the last at 14850 ms and position 1485, long before the end stop.
  for (int i = 0; i < 100; ++i) slowest.push_back({15 * i, 150 * i});
  EXPECT_THAT(curves[1], ElementsAreArray(slowest));
  // Step 24 moves 360 a sample, so the 4000 units from -2000 to 2000 take 11.1 samples. Sample 12,
  // at 1800 ms, is the first at the stop, which with the sample at 0 makes 13; the repeats after
  // it are not in the curve.
  ASSERT_EQ(curves[24].size(), 13u);
  EXPECT_EQ(curves[24].back(), (PositionTimePair{4000, 1800}));
  EXPECT_EQ(curves[-24].back(), (PositionTimePair{-4000, 1800}));
}

// Each calibrator's run against axes of 100 raw units a second per step: the curves are the formulas.
TEST_F(ViscaCalibratorTest, TiltZoomAndVendorRunsFollowTheirAxes) {
  connect({.pan = {.min = -3000, .max = 3000, .ratePerStep = 100, .sense = 1},
           .tilt = {.min = -400, .max = 1000, .ratePerStep = 100, .sense = 1},
           .zoom = {.min = 0, .max = 16384, .ratePerStep = 1000, .sense = 1}});
  ViscaTiltSpeedCalibrator tilt(clock, "cam", client, 0);
  auto curves = tilt.calibrate();
  ASSERT_EQ(curves.size(), 48u);
  EXPECT_EQ(curves[24].back(), (PositionTimePair{1400, 600}));  // 360 a sample up to the end stop
  // Down from 1000 at 15 a sample, so two samples give -30; the sign shows that positions are
  // relative to the start.
  EXPECT_EQ(curves[-1][2], (PositionTimePair{-30, 300}));

  ViscaZoomSpeedCalibrator zoom(clock, "cam", reconnect());
  curves = zoom.calibrate();
  ASSERT_EQ(curves.size(), 16u);
  // The zoom axis runs at 1000 units a second per step: 7 steps for 150 ms make 1050.
  EXPECT_EQ(curves[7][1], (PositionTimePair{1050, 150}));
  EXPECT_EQ(curves[-7][1], (PositionTimePair{-1050, 150}));
  // In this fake a drive at step 0 has no rate, so only the first sample remains.
  EXPECT_THAT(curves[ViscaZoomSpeedCalibrator::kWideAtZero], ElementsAre(PositionTimePair{0, 0}));

  MarshallViscaTiltSpeedCalibrator marshall(clock, "cam", reconnect());
  curves = marshall.calibrate();
  ASSERT_EQ(curves.size(), 24u);
  EXPECT_EQ(curves[2][3], (PositionTimePair{90, 450}));
  // Marshall starts at 0, not -400, which leaves 1000 units to the stop. At 360 a sample that is
  // reached in the third one, at 450 ms.
  EXPECT_EQ(curves[24].back(), (PositionTimePair{1000, 450}));

  ZCamViscaPanSpeedCalibrator zcam(clock, "cam", reconnect(), 0, SpeedMode::NORMAL);
  curves = zcam.calibrate();
  ASSERT_EQ(curves.size(), 60u);
  EXPECT_EQ(curves[30][1], (PositionTimePair{450, 150}));
  // The 5048 units at 450 a sample take 11.2 samples, so the stop is first seen in sample 12, at
  // 1800 ms.
  EXPECT_EQ(curves[-30].back(), (PositionTimePair{-5048, 1800}));  // from 2048 to the end at -3000
}

TEST_F(ViscaCalibratorTest, ASonyPanRunDrivesLeftFromItsEnd) {
  // With sense -1 a left drive raises the position, so the run has the full 60000 units ahead of
  // it from -30000.
  connect({.pan = {.min = -30000, .max = 30000, .ratePerStep = 100, .sense = -1}});
  SonyViscaPanSpeedCalibrator pan(clock, "cam", client);
  auto curves = pan.calibrate();
  ASSERT_EQ(curves.size(), 6u);
  EXPECT_EQ(curves[1].size(), 100u);
  EXPECT_EQ(curves[1][99], (PositionTimePair{1485, 14850}));
  // Step 50 moves 750 a sample and covers 60000 in exactly 80 samples, or 12000 ms; the sample at
  // 0 makes 81.
  ASSERT_EQ(curves[50].size(), 81u);
  EXPECT_EQ(curves[50].back(), (PositionTimePair{60000, 12000}));
  auto sent = commands();
  // Checks that the setup commands come in the order of the initialization batch: system
  // information, ramp curve 9, then speed steps.
  EXPECT_EQ(sent[0], "81 09 00 02 FF");
  EXPECT_EQ(sent[1], "81 01 06 31 09 FF");
  EXPECT_EQ(sent[2], "81 01 06 45 18 FF");
  EXPECT_THAT(sent, ::testing::Contains("81 01 06 01 32 01 01 03 FF"));  // LEFT 50
}

TEST_F(ViscaCalibratorTest, NdiCalibratorsDriveThroughMetadataAndStartOverVisca) {
  connect({});
  nlohmann::json scenario = {{"sources", {{{"name", "Studio CAM 1 (PTZ)"}}}}};
  core::Stopwatch realClock;
  auto runtime = std::make_shared<testing_support::FakeNdiRuntime>(scenario, realClock);
  // The padded, lower-case text still finds "Studio CAM 1 (PTZ)", so the name is trimmed and
  // matched as a substring without regard to case.
  ViscaPanSpeedNdiCalibrator pan(clock, "cam", client, 0x0800, runtime, "  cam 1 ");
  ViscaTiltSpeedNdiCalibrator tilt(clock, "cam", client, 0, runtime, "cam 1");
  EXPECT_EQ(pan.getSpeedValues().size(), 96u);
  // The starts are mirrored against the generic pan calibrator, which begins step 1 at -2000,
  // because a positive NDI pan speed lowers the position.
  EXPECT_EQ(pan.getStartingPosition(1), 2000);
  EXPECT_EQ(pan.getStartingPosition(-1), -2000);
  pan.sendInitialization(2000);
  pan.sendSpeedCommand(48);
  pan.sendSpeedCommand(-1);
  pan.sendStopCommand();
  tilt.sendSpeedCommand(24);
  // Steps are scaled to the range -1 to 1: pan divides by 48, so -1 becomes -0.020833, and tilt
  // divides by 24, so 24 becomes 1.
  EXPECT_THAT(runtime->engine().calls("send_metadata"),
              ElementsAre(::testing::HasSubstr(R"(pan_speed="1.000000" tilt_speed="0.000000")"),
                          ::testing::HasSubstr(R"(pan_speed="-0.020833" tilt_speed="0.000000")"),
                          ::testing::HasSubstr(R"(pan_speed="0.000000" tilt_speed="0.000000")"),
                          ::testing::HasSubstr(R"(pan_speed="0.000000" tilt_speed="1.000000")")));
  EXPECT_THAT(commands(), ElementsAre("81 01 06 02 18 14 00 07 0D 00 00 00 00 00 FF", "81 01 04 47 00 08 00 00 FF"));
  // The pan calibrator sent three elements but created one receiver, so a sender keeps its
  // connection between commands.
  EXPECT_EQ(runtime->engine().calls("recv_create").size(), 2u);  // one per sender
  // A name of blanks is refused in the constructor, before a run could begin.
  EXPECT_THROW(ViscaPanSpeedNdiCalibrator(clock, "cam", client, 0, runtime, "   "), std::invalid_argument);
}

// The NDI engine hands the speeds it is sent to the camera's axes, so both calibrators measure the formulas:
// 100 raw units a second per step, pan lowered by a positive NDI speed.
TEST_F(ViscaCalibratorTest, NdiPanAndTiltRunsMeasureTheCurvesOfTheAxesTheyDrive) {
  connect({.pan = {.min = -2000, .max = 2000, .ratePerStep = 100, .sense = 1},
           .tilt = {.min = -400, .max = 1000, .ratePerStep = 100, .sense = 1}});
  nlohmann::json scenario = {{"sources", {{{"name", "Studio CAM 1 (PTZ)"}}}}};
  core::Stopwatch realClock;
  auto runtime = std::make_shared<testing_support::FakeNdiRuntime>(scenario, realClock);
  // Closes the loop between the two fakes: what is sent over NDI moves the axes that the VISCA
  // inquiries read. It has to be in place before the first run.
  runtime->engine().onMetadataSent([this](const std::string& element) { camera->driveByNdiSpeeds(element); });

  ViscaPanSpeedNdiCalibrator pan(clock, "cam", client, 0, runtime, "cam 1");
  auto curves = pan.calibrate();
  ASSERT_EQ(curves.size(), 96u);
  std::vector<PositionTimePair> slowest;
  for (int i = 0; i < 100; ++i) slowest.push_back({-15 * i, 150 * i});
  EXPECT_THAT(curves[1], ElementsAreArray(slowest));  // from 2000 downwards
  EXPECT_EQ(curves[-1][1], (PositionTimePair{15, 150}));
  // Step 48 is full speed, 4800 units a second or 720 a sample, and negative because the pan
  // falls.
  EXPECT_EQ(curves[48][1], (PositionTimePair{-720, 150}));
  EXPECT_EQ(curves[48].back().position, -4000);  // to the end stop at -2000
  EXPECT_EQ(curves[-48].back().position, 4000);

  ViscaTiltSpeedNdiCalibrator tilt(clock, "cam", reconnect(), 0, runtime, "cam 1");
  curves = tilt.calibrate();
  ASSERT_EQ(curves.size(), 48u);
  EXPECT_EQ(curves[1][2], (PositionTimePair{30, 300}));
  EXPECT_EQ(curves[24].back(), (PositionTimePair{1400, 600}));  // -400 up to 1000, 360 a sample
  EXPECT_EQ(curves[-24].back().position, -1400);
}

// The Tail 2 on both fakes: positions over VISCA from an OBSBOT state, speeds posted to its HTTP interface,
// which drives the VISCA fake's axes.
class ObsbotCalibratorTest : public ViscaCalibratorTest {
 protected:
  // The base fixture connects with a Sony state, so that client is replaced at once by one with an
  // OBSBOT state. The camera must exist before the HTTP fake is given its axes, and the records
  // are cleared again because the second connection added to them.
  void connectObsbot(FakeViscaCamera::Motion motion) {
    connect(motion);
    reconnectObsbot();
    http.moveAxesOf(camera.get());
    camera->clearRecords();
  }
  // A run closes its client; the next calibrator gets a new one.
  void reconnectObsbot() {
    client->close();
    auto state = std::make_shared<obsbot::ObsbotViscaPTZState>(clock, scheduler, false, false);
    client = ViscaClient::create(state, socket, clock);
    client->connect({boost::asio::ip::make_address(block.host(2)), "camera"});
  }
  template <class Calibrator>
  std::unique_ptr<Calibrator> make(std::int32_t zoom = 0) {
    // The factory notes the host it was asked for but connects to the fake's own address, as "cam"
    // is not a reachable host. The notes let a test count how many HTTP clients were built.
    return std::make_unique<Calibrator>(clock, "cam", client, zoom, [this](const std::string& host) {
      hosts.push_back(host);
      return std::make_shared<obsbot::ObsbotRestMovementClient>(
          std::make_shared<obsbot::ObsbotRestPTZClient>(http.baseUri()));
    });
  }
  std::vector<std::string> gimbal() const {
    std::vector<std::string> bodies;
    for (const auto& request : http.requests()) bodies.push_back(request.body);
    return bodies;
  }

  tavo::testing::FakeObsbotCamera http;
  std::vector<std::string> hosts;
};

TEST_F(ObsbotCalibratorTest, SpeedsStartsAndTheWire) {
  connectObsbot({});
  auto pan = make<ObsbotViscaPanSpeedCalibrator>(0x1234);
  auto tilt = make<ObsbotViscaTiltSpeedCalibrator>(0);
  auto speeds = pan->getSpeedValues();
  // From -95 to 95 in steps of 5 there are 19 values on each side of 0, which makes 38.
  ASSERT_EQ(speeds.size(), 38u);
  EXPECT_EQ(speeds.front(), -95);
  EXPECT_EQ(speeds.back(), 95);
  for (int excluded : {0, -100, 100}) EXPECT_EQ(std::count(speeds.begin(), speeds.end(), excluded), 0);
  EXPECT_TRUE(std::all_of(speeds.begin(), speeds.end(), [](int speed) { return speed % 5 == 0; }));
  EXPECT_EQ(tilt->getSpeedValues(), speeds);
  struct Case {
    const SpeedCalibrator& calibrator;
    std::int32_t speed;
    std::int32_t start;
  };
  // Pan step 5 starts high because a positive speed lowers the reported value. The tilt starts are
  // in negated tilt, so 768 stands for camera tilt -768.
  for (const auto& c : {Case{*pan, -5, -1792}, Case{*pan, 5, 1792}, Case{*tilt, -5, -592}, Case{*tilt, 5, 768}}) {
    EXPECT_EQ(c.calibrator.getStartingPosition(c.speed), c.start) << c.speed;
  }

  pan->sendInitialization(-1792);
  tilt->sendInitialization(768);  // camera tilt -768
  // Pan -1792 is F900 and goes out as 0F 09 00 00. For tilt, 768 is negated first, and -768 is
  // FD00, so 0F 0D 00 00. The move speed 17 is 23 for both axes.
  EXPECT_THAT(commands(), ElementsAre("81 01 06 02 18 17 0F 09 00 00 00 00 00 00 FF", "81 01 04 47 01 02 03 04 FF",
                                      "81 01 06 02 18 17 00 00 00 00 0F 0D 00 00 FF", "81 01 04 47 00 00 00 00 FF"));
  EXPECT_TRUE(http.requests().empty());  // the HTTP client comes with the first drive

  pan->sendSpeedCommand(-95);
  tilt->sendSpeedCommand(5);
  pan->sendStopCommand();
  // Pan drives set yaw and tilt drives set pitch, with the sign of the step unchanged; only
  // positions are negated for tilt. A stop is marked by its flag, with the angles at 0.
  EXPECT_THAT(gimbal(), ElementsAre(R"({"stop":false,"pitch":0.0,"roll":0.0,"yaw":-95.0})",
                                    R"({"stop":false,"pitch":5.0,"roll":0.0,"yaw":0.0})",
                                    R"({"stop":true,"pitch":0.0,"roll":0.0,"yaw":0.0})"));
  EXPECT_EQ(pan->getRestMovementClient(), pan->getRestMovementClient());
  EXPECT_THAT(hosts, ElementsAre("cam", "cam"));  // one client per calibrator

  camera->setState({.tilt = -300});
  // The reading is negated in the same way as the start position, so both are on one scale.
  EXPECT_EQ(tilt->queryPosition(), 300);
}

TEST_F(ObsbotCalibratorTest, AFailedOrUnansweredDriveFailsTheTry) {
  // Drive errors are not swallowed here, in contrast to the Sony and Marshall calibrators. An HTTP
  // status of 500 raises an error, and an answer delayed by 1500 ms exceeds the one second of
  // kMovementWait.
  connectObsbot({});
  auto pan = make<ObsbotViscaPanSpeedCalibrator>();
  http.setMovement({.status = 500});
  EXPECT_THROW(pan->sendSpeedCommand(5), std::runtime_error);
  http.setMovement({.status = 204, .delay = 1500ms});
  EXPECT_THROW(pan->sendStopCommand(), runtime::TimeoutError);
}

// 100 raw units a second per step: a pan step of 5 moves 75 a sample, down for positive speeds (yaw lowers
// pan); the tilt calibrator reports negated camera tilt, which pitch raises, so it falls the same way.
TEST_F(ObsbotCalibratorTest, PanAndTiltRunsInVirtualTimeFollowTheGimbal) {
  connectObsbot({.pan = {.min = -2000, .max = 2000, .ratePerStep = 100, .sense = 1},
                 .tilt = {.min = -1000, .max = 1000, .ratePerStep = 100, .sense = 1}});
  auto curves = make<ObsbotViscaPanSpeedCalibrator>()->calibrate();
  ASSERT_EQ(curves.size(), 38u);
  // Step 5 moves 500 units a second, which is 75 per 150 ms, so ten samples give -750.
  EXPECT_EQ(curves[5][1], (PositionTimePair{-75, 150}));
  EXPECT_EQ(curves[5][10], (PositionTimePair{-750, 1500}));
  EXPECT_EQ(curves[-5][1], (PositionTimePair{75, 150}));
  EXPECT_EQ(curves[95].back().position, -3792);  // from 1792 to the end stop at -2000
  EXPECT_EQ(curves[-95].back().position, 3792);

  // The pan run closed the shared client, and the tilt calibrator captures the current one when
  // make() builds it, so this must come first.
  reconnectObsbot();
  curves = make<ObsbotViscaTiltSpeedCalibrator>()->calibrate();
  ASSERT_EQ(curves.size(), 38u);
  EXPECT_EQ(curves[5][1], (PositionTimePair{-75, 150}));
  EXPECT_EQ(curves[-5][2], (PositionTimePair{150, 300}));
  EXPECT_EQ(curves[95].back().position, -1768);  // camera tilt from -768 up to 1000
  EXPECT_EQ(curves[-95].back().position, 1592);  // camera tilt from 592 down to -1000
}

TEST(NdiPtzSpeedSender, FindsExactlyOneSource) {
  core::Stopwatch clock;
  nlohmann::json scenario = {{"sources", {{{"name", "Studio CAM 1 (PTZ)"}}, {{"name", "CAM 10"}}}}};
  auto runtime = std::make_shared<testing_support::FakeNdiRuntime>(scenario, clock);
  // "cam 1" is also the beginning of "CAM 10", so both sources match and the sender must refuse to
  // pick one.
  NdiPtzSpeedSender ambiguous(runtime, std::string("cam 1"));
  // A try block is used instead of EXPECT_THROW because the whole message is compared, including
  // the list of matches; FAIL covers the case where nothing is thrown.
  try {
    ambiguous.send(0, 0);
    FAIL() << "no error";
  } catch (const CalibrationException& error) {
    EXPECT_STREQ(error.what(), "NDI source substring 'cam 1' is ambiguous. Matches: [Studio CAM 1 (PTZ), CAM 10]");
  }
  // The finder is released on the error path too, not only after a successful search.
  EXPECT_EQ(runtime->engine().liveFinders(), 0);
  // The last argument makes the fake runtime unavailable. The error appears at the first send, not
  // when the sender is constructed.
  auto unavailable = std::make_shared<testing_support::FakeNdiRuntime>(scenario, clock, false);
  NdiPtzSpeedSender missing(unavailable, std::string("cam"));
  EXPECT_THROW(missing.send(0, 0), ndi::NdiUnavailableError);
  // Speeds are written with six decimals and keep their sign, pan before tilt.
  EXPECT_EQ(NdiPtzSpeedSender::element(0.25, -1),
            R"(<ntk_ptz_pan_tilt_speed pan_speed="0.250000" tilt_speed="-1.000000"/>)");
}

}  // namespace
}  // namespace tavo::ptz::visca
