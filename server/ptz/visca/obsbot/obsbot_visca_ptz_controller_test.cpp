/*
 * Drives the controller against a fake VISCA camera and a fake HTTP server and checks which
 * requests reach each of them. The controller's tasks run on a scheduler the tests move by hand,
 * while HTTP answers arrive on threads of their own, so the tests mix virtual time with real
 * waits. Tests that count traffic call connect() first, because it clears what set-up sent over
 * VISCA. The two suites at the end need no camera and check the state and the speed tables
 * directly.
 */
#include "ptz/visca/obsbot/obsbot_visca_ptz_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <numbers>

#include "ptz/testing/reachable_cases.h"
#include "ptz/visca/client/testing/vendor_camera_test.h"
#include "testing/fake_obsbot_camera.h"

namespace tavo::ptz::visca::obsbot {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Both are matched as prefixes, since a recorded line carries the JSON body after the path. Focus
// requests go to other paths, so movementLines() leaves them out.
constexpr const char* kGimbal = "POST /camera/sdk/ptz/gimbalcontrol";
constexpr const char* kZoom = "PUT /camera/sdk/ptz/zoom";

// The Tail 2 on both fakes: VISCA on the loopback block, its HTTP interface on 127.0.0.1.
class ObsbotTest : public testing::VendorCameraTest {
 protected:
  // These ids come back in the model name once set-up has read them: model 1 and rom 0x0105,
  // printed in hex, give "Model 1 V105".
  FakeViscaCamera::Options cameraOptions() const override {
    return {.vendorId = 0x0001, .modelId = 0x0001, .rom = 0x0105};
  }
  // Builds the controller on the first call and returns the same one afterwards. The portrait
  // argument therefore counts only on that first call, which is why the portrait tests pass true
  // at once and keep the result.
  std::shared_ptr<ObsbotViscaPTZController> obsbot(bool portrait = false) {
    if (!built_) {
      auto rest = std::make_shared<ObsbotRestPTZClient>(http.baseUri());
      built_ = std::make_shared<ObsbotViscaPTZController>(
          options(), context(), std::make_shared<ObsbotViscaPTZState>(scheduler.clock(), scheduler, false, portrait),
          std::make_shared<ObsbotRestMovementClient>(rest), std::make_shared<ObsbotRestFocusClient>(rest));
    }
    return built_;
  }
  void connect() {
    start(obsbot());
    ASSERT_EQ(connection(), ConnectionState::CONNECTED);
    camera->clearRecords();
  }
  // Runs the controller's tasks until `done` holds (the HTTP answers arrive on their own threads).
  template <class F>
  bool pump(F done, std::chrono::milliseconds limit = 3000ms) {
    // The limit is real time, because the virtual clock says nothing about how long an HTTP answer
    // takes.
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      scheduler.runDue();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    // One last look, for a condition that came true during the final sleep.
    return done();
  }
  std::vector<std::string> movementLines() const {
    std::vector<std::string> lines;
    for (const auto& line : http.lines()) {
      if (line.starts_with(kGimbal) || line.starts_with(kZoom)) lines.push_back(line);
    }
    return lines;
  }

  tavo::testing::FakeObsbotCamera http;

 private:
  // Declared after http, so the fixture lets go of the controller before the fake server it talks
  // to is destroyed.
  std::shared_ptr<ObsbotViscaPTZController> built_;
};

// The first message is the VISCA interface clear. The other six have 09 as their second byte,
// which marks an inquiry, so nothing sent here sets a value on the camera.
TEST_F(ObsbotTest, SetUpAsksSixInquiriesAndChangesNothing) {
  EXPECT_EQ(obsbot()->getState()->getModelName(), "OBSBOT Tail 2");
  start(obsbot());
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  EXPECT_THAT(messages(), ElementsAre("81 01 00 01 FF", "81 09 00 02 FF", "81 09 06 12 FF", "81 09 04 47 FF",
                                      "81 09 04 38 FF", "81 09 04 39 FF", "81 09 04 35 FF"));
  EXPECT_EQ(obsbot()->getState()->getModelName(), "OBSBOT Tail 2 Model 1 V105");
  EXPECT_FALSE(log.contains("partially responding"));
}

// Of the inquiries the check counts only white balance is answered: set-up warns and goes on.
TEST_F(ObsbotTest, ACameraAnsweringOnlyWhiteBalanceConnectsWithAWarning) {
  camera->setState({.whiteBalance = 0x06});
  // The silent four are the pan and tilt position, zoom, focus mode and exposure mode. The warning
  // prints null for what is missing, and the 0x06 set above reads as CLOUDY.
  camera->setScript({.unanswered = {{0x81, 0x09, 0x06, 0x12, 0xFF},
                                    {0x81, 0x09, 0x04, 0x47, 0xFF},
                                    {0x81, 0x09, 0x04, 0x38, 0xFF},
                                    {0x81, 0x09, 0x04, 0x39, 0xFF}}});
  start(obsbot());
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  EXPECT_TRUE(
      log.contains("Camera is only partially responding. Focus mode: null, Auto exposure mode: null, "
                   "White balance mode: CLOUDY, position: null"));
}

TEST_F(ObsbotTest, ASilentCameraIsNotRespondingAndIsRetried) {
  expectASilentCameraIsRetried(obsbot());
}

TEST_F(ObsbotTest, AStopPostsAStoppedGimbalAndAViscaZoomStop) {
  connect();
  obsbot()->setMovement(0, 0, 0);
  // The two halves of a stop travel over different links and may arrive in either order, so the
  // wait needs both before the lines are compared.
  ASSERT_TRUE(pump([&] { return count("81 01 04 07 00 FF") == 1 && !movementLines().empty(); }));
  EXPECT_THAT(movementLines(),
              ElementsAre(std::string(kGimbal) + R"( {"stop":true,"pitch":0.0,"roll":0.0,"yaw":0.0})"));
  auto gimbal = http.requests().back();
  EXPECT_EQ(gimbal.contentType, "application/json");
}

// The sign picks the end, ratio 12 or ratio 1, and the size picks the speed. The mapping is not
// linear, as half speed gives 8 rather than 5, and the change from a stop to the slowest zoom lies
// between 0.05 and 0.07.
TEST_F(ObsbotTest, ZoomSpeedsBecomeZoomsTowardsAnEndOrAStop) {
  connect();
  struct Case {
    double zoom;
    std::optional<std::string> body;  // none: a VISCA zoom stop
  };
  const Case cases[] = {{1.0, R"({"ratio":12.0,"speed":10})"},
                        {-0.5, R"({"ratio":1.0,"speed":8})"},
                        {0.07, R"({"ratio":12.0,"speed":1})"},
                        {0.05, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    // Both records are emptied so that each case counts from zero. The exchange of the previous
    // case may still be open; the new movement then waits in the slot, and pump() runs until it
    // has gone out.
    http.clearRequests();
    camera->clearRecords();
    obsbot()->setMovement(0.2, 0, c.zoom);
    if (c.body) {
      ASSERT_TRUE(pump([&] { return movementLines().size() == 2; }));
      // Both requests leave together, in either order.
      EXPECT_THAT(movementLines(), ::testing::Contains(std::string(kZoom) + " " + *c.body));
    } else {
      // A zoom stop leaves only the gimbal request on HTTP, hence one movement line here against
      // two in the other cases.
      ASSERT_TRUE(pump([&] { return count("81 01 04 07 00 FF") == 1; }));
      ASSERT_TRUE(pump([&] { return movementLines().size() == 1; }));
    }
  }
}

TEST_F(ObsbotTest, OnlyTheNewestOfTheMovementsDuringAnExchangeIsSent) {
  connect();
  // The slow answer keeps the first exchange open while the next three movements come in.
  http.setMovement({.status = 204, .delay = 300ms});
  obsbot()->setMovement(0.1, 0, 1.0);
  // The first movement must have left before the others are set; while still waiting in the slot
  // it could be replaced by them.
  ASSERT_TRUE(http.waitForRequests(1, 2s));
  obsbot()->setMovement(0.2, 0, 1.0);
  obsbot()->setMovement(0.3, 0, 1.0);
  obsbot()->setMovement(0.4, 0, -1.0);
  // Four lines are two exchanges of a gimbal and a zoom request: the movement at 0.1 and the one
  // at 0.4. Those at 0.2 and 0.3 were replaced in the slot before they could be sent.
  ASSERT_TRUE(pump([&] { return movementLines().size() == 4; }));
  auto lines = movementLines();
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.end()),
              ::testing::UnorderedElementsAre(::testing::StartsWith(kGimbal),
                                              std::string(kZoom) + R"( {"ratio":1.0,"speed":10})"));
  // Longer than the 300 ms answer, so a third exchange would have had time to start and show up.
  std::this_thread::sleep_for(400ms);
  scheduler.runDue();
  EXPECT_EQ(movementLines().size(), 4u);
  // The stored speeds are the newest ones at once.
  EXPECT_EQ(obsbot()->getState()->getPanSpeed(), 0.4);
  EXPECT_EQ(obsbot()->getState()->getZoomSpeed(), -1.0);
}

TEST_F(ObsbotTest, AFailedExchangeIsLoggedAndTheQueueGoesOn) {
  connect();
  // 302 lies below the 400 at which ObsbotRestPTZClient::send() throws, yet the exchange still has
  // to count as failed.
  http.setMovement({.status = 302});
  obsbot()->setMovement(0.1, 0, 1.0);
  ASSERT_TRUE(pump([&] { return log.contains("Failed to send OBSBOT movement command"); }));
  http.setMovement({.status = 204});
  http.clearRequests();
  obsbot()->setMovement(0.2, 0, 1.0);
  // Two new lines show that the failed exchange gave its permit back; otherwise this movement
  // would wait in the slot for good.
  EXPECT_TRUE(pump([&] { return movementLines().size() == 2; }));
}

TEST_F(ObsbotTest, RestSpeedsFollowTheFieldOfViewAndKeepTheSign) {
  auto controller = obsbot();
  double half = controller->calibratedPanSpeedForRest(0.5);
  // The tables end at raw speed 95, so half speed comes out near 46 / 95 = 0.484. The tolerance is
  // one raw step, about 0.0105.
  EXPECT_NEAR(half, 46 / 95.0, 1.0 / 95);
  EXPECT_EQ(controller->calibratedPanSpeedForRest(-0.2), -controller->calibratedPanSpeedForRest(0.2));
  EXPECT_EQ(controller->calibratedPanSpeedForRest(0), 0);
  EXPECT_LE(controller->calibratedTiltSpeedForRest(1.0), 1.0);
}

TEST_F(ObsbotTest, FocusOperationsRunOneAfterAnother) {
  connect();
  auto manual = std::make_shared<ObsbotManualFocus>(0.456);
  // Both operations are started before either is awaited, so the order of the four requests below
  // comes from the queue alone. The position 0.456 is sent as 46 and read back as 0.46, which is
  // also what the state keeps.
  auto set = toFuture(obsbot()->setFocus(manual));
  auto read = obsbot()->getFocus().first();
  ASSERT_TRUE(set.waitFor(3s));
  ASSERT_TRUE(read.waitFor(3s));
  EXPECT_THAT(http.lines(), ElementsAre(R"(PUT /camera/sdk/image/af/mode {"mode":"mf"})",
                                        R"(PUT /camera/sdk/image/af/motorposition {"position":46})",
                                        "GET /camera/sdk/image/af/mode", "GET /camera/sdk/image/af/motorposition"));
  EXPECT_EQ((*read.get())->toString(), "ObsbotManualFocus[position=0.46]");
  EXPECT_EQ(obsbot()->getState()->getLatestFocusUpdate()->focus()->toString(), "ObsbotManualFocus[position=0.46]");

  // A failing operation fails only its own caller.
  http.setFocusAnswer("mode", R"({"mode":"af"})");
  auto failing = obsbot()->getFocus().first();
  http.setFocusAnswer("mode", R"({"mode":"mf"})");
  ASSERT_TRUE(failing.waitFor(3s));
  auto after = obsbot()->getFocus().first();
  ASSERT_TRUE(after.waitFor(3s));
  EXPECT_FALSE(after.hasError());
}

TEST_F(ObsbotTest, TheFocusIsPolledOnlyWhileWatchedAndAtMostEvery500Ms) {
  connect();
  // A focus read begins with the mode, as the test above shows, so counting the mode requests
  // counts the reads.
  auto focusReads = [&] {
    auto lines = http.lines();
    return std::count(lines.begin(), lines.end(), "GET /camera/sdk/image/af/mode");
  };
  scheduler.advanceBy(1s);
  // Real time for a request to reach the fake, so that a count of 0 means none was sent.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(focusReads(), 0);  // nobody asked

  // Marks the focus as watched without going through getFocus(), so the reads counted below are
  // polls.
  obsbot()->getState()->recordFocusRequest(std::chrono::system_clock::now());
  for (int i = 0; i < 10; ++i) {
    scheduler.advanceBy(100ms);
    std::this_thread::sleep_for(20ms);
  }
  // One second of 100 ms ticks: a read at the first tick and one 500 ms later.
  EXPECT_TRUE(pump([&] { return focusReads() == 2; }));
  // Leaves room for a surplus third read to arrive before the final count.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(focusReads(), 2);
}

TEST_F(ObsbotTest, GainIsLeftAlone) {
  connect();
  EXPECT_EQ(obsbot()->getGain().first().get(1s), 0.0);
  // The call completes normally although nothing is sent; the log line is what tells that the
  // value was ignored.
  obsbot()->setGain(9).first().get(1s);
  settle();
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(log.contains("setGain not supported by OBSBOT Tail 2 VISCA"));
}

TEST_F(ObsbotTest, PortraitAbsoluteMovesAimAtTheLandscapeFieldOfView) {
  auto controller = obsbot(true);
  start(controller);
  camera->clearRecords();
  // Portrait at raw zoom 1000 sees 51.3 degrees across; asking for that is asking for the wide end.
  double portraitWide = controller->getState()->getHorizontalFOV();
  // 51.3 degrees in portrait belong to the 81 degrees that the landscape picture has at raw 1000.
  // Taken as a landscape angle, 51.3 would make the camera zoom in.
  controller->moveToPosition(0, 0, portraitWide, 1.0);
  scheduler.advanceBy(300ms);
  settle();
  // The zoom position travels as four half bytes: 0, 3, E and 8 make 0x03E8, which is 1000.
  EXPECT_THAT(messages(), ::testing::Contains("81 01 04 47 00 03 0E 08 FF"));  // raw 1000
}

TEST_F(ObsbotTest, ReachablePositionsStopAtThePanAndZoomRangesAlsoInPortrait) {
  auto controller = obsbot(true);
  const auto& values = controller->getObsbotState()->tail2Values();
  // In portrait the camera sends the landscape field of view, so the reachable one is the portrait view of the
  // landscape end.
  const auto portraitOf = [](double landscape) {
    // Dividing by 16/9 equals the factor 0.5625 in getHorizontalFOV(), so both give the same
    // portrait angle.
    return 2 * std::atan(std::tan(landscape / 2) / ObsbotViscaPTZState::kLandscapeAspectRatio);
  };
  const double pan = values.panFromRawPosition(-1500);
  const double tilt = values.tiltFromRawPosition(400);
  const double fov = controller->getState()->getHorizontalFOV();
  // Each row holds the pan, tilt and field of view asked for, then the ones expected. A pan of 3.0
  // is 171.9 degrees and ends at raw -2133, which is 159.975 degrees; only the value out of range
  // changes, the other two stay.
  const ptz::testing::ReachableCase cases[] = {
      {"read from the camera", pan, tilt, fov, pan, tilt, fov},
      {"pan beyond 160 degrees", 3.0, tilt, fov, values.panFromRawPosition(-2133), tilt, fov},
      {"zoom wider than the lens", pan, tilt, 2.0, pan, tilt, portraitOf(values.fovFromRawPosition(1000))},
      {"zoom beyond 12 times", pan, tilt, 0.01, pan, tilt, portraitOf(values.fovFromRawPosition(12000))},
  };
  ptz::testing::expectReachable([&](double p, double t, double f) { return controller->reachablePosition(p, t, f); },
                                cases, 1e-15);
}

TEST(ObsbotStateTest, WhiteBalanceZoomLimitsPortraitAndMappings) {
  runtime::VirtualTimeScheduler scheduler;
  devices::testing::LogCapture log;
  auto state = std::make_shared<ObsbotViscaPTZState>(scheduler.clock(), scheduler, false, false);
  state->apply(EncodedWhiteBalanceMode(3), 0);
  state->apply(EncodedWhiteBalanceMode(3), 0);
  EXPECT_EQ(state->getWhiteBalanceMode(), ObsbotWhiteBalanceMode::ONE_PUSH);
  state->apply(EncodedWhiteBalanceMode(9), 0);
  EXPECT_EQ(state->getWhiteBalanceMode(), std::nullopt);
  // Three updates give two log lines: the repeated 3 changes nothing, while the unknown 9 clears
  // the mode and counts as a change.
  EXPECT_EQ(log.matching("White balance mode updated").size(), 2u);

  // A zoom below the range is held at 1000 by the values, so the field of view stays at the wide
  // end, 1.4137 radians or 81 degrees.
  state->apply(ZoomPosition(500), 0);
  EXPECT_EQ(state->tail2Values().getRawZoomPosition(), 1000);
  EXPECT_TRUE(state->isCloseToZoomLimit(false));
  EXPECT_DOUBLE_EQ(state->getHorizontalFOV(), 1.413716694115407);
  struct Limit {
    int zoom;
    bool wide, tele;
  };
  // Each limit is tested on both sides: 2100 is still wide and 2101 is not, 10900 is already tele
  // and 10899 is not.
  for (const auto& [zoom, wide, tele] :
       {Limit{2100, true, false}, Limit{2101, false, false}, Limit{10899, false, false}, Limit{10900, false, true}}) {
    state->apply(ZoomPosition(zoom), 0);
    EXPECT_EQ(state->isCloseToZoomLimit(false), wide) << zoom;
    EXPECT_EQ(state->isCloseToZoomLimit(true), tele) << zoom;
  }

  state->apply(ZoomPosition(1000), 0);
  state->setPortrait(true);
  EXPECT_EQ(state->getFrameAspectRatio(), 0.5625);
  EXPECT_NEAR(state->getHorizontalFOV() * 180 / std::numbers::pi, 51.3, 0.1);
  // Upright, the picture's long side is vertical, so the vertical angle equals the horizontal one
  // of landscape.
  EXPECT_NEAR(state->getVerticalFOV(), 1.413716694115407, 1e-9);

  constexpr double kDegree = std::numbers::pi / 180;
  state->apply(PanTiltPosition(-2133, 0), 0);
  // One raw step is 0.075 degrees and the sign turns round: -2133 steps give +159.975 degrees.
  EXPECT_NEAR(state->getPanAngle(), 159.975 * kDegree, 1e-12);
  state->apply(PanTiltPosition(2132, 0), 0);
  EXPECT_NEAR(state->getPanAngle(), -159.9 * kDegree, 1e-12);
  ObsbotViscaPTZState hanging(scheduler.clock(), scheduler, true, false);
  hanging.apply(PanTiltPosition(-2133, 0), 0);
  // Hanging upside down flips the direction. The range is one step shorter on that side, so the
  // angle stops at 2132 steps, 159.9 degrees.
  EXPECT_NEAR(hanging.getPanAngle(), -159.9 * kDegree, 1e-12);
}

TEST(ObsbotValuesTest, GivenTableValuesArePinned) {
  // Samples from inside and from the ends of several curves, so that a shifted or shortened table
  // is noticed.
  EXPECT_EQ(tail2RestPanSpeeds().curves[1].back(), 1.050813);
  EXPECT_EQ(tail2RestTiltSpeeds().curves[3].back(), 0.336448);
  EXPECT_EQ(tail2ViscaPanSpeeds().curves[0][11], 0.875062);
  EXPECT_EQ(tail2ViscaTiltSpeeds().curves[4].back(), 0.252708);
  EXPECT_EQ(tail2ViscaTiltSpeeds().rawValues.size(), 23u);
  ObsbotTail2ValuesWithRESTSpeeds rest;
  // A speed far above the table gives its highest raw speed, not an overflow.
  EXPECT_EQ(rest.panToRawSpeed(std::numeric_limits<double>::max()), 95);
}

}  // namespace
}  // namespace tavo::ptz::visca::obsbot
