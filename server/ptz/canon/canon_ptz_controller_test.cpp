/*
 * Drives CanonPTZController against a scripted client that records each request as a map of
 * parameters, and checks those maps, the state and the log. Camera answers are played in two ways:
 * stream items go straight into the state through item(), and replies can be held, released or
 * made to fail. Holding a reply keeps the controller's single permit taken, which is how the tests
 * reach the busy paths. Arrival waits run on virtual time, while waits for the permit take real
 * time.
 */
#include "ptz/canon/canon_ptz_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>

#include "core/error_text.h"
#include "devices/testing/log_capture.h"
#include "ptz/canon/scripted_canon_client.h"
#include "ptz/move_not_sent_error.h"
#include "ptz/testing/reachable_cases.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::ptz::canon {
namespace {

using devices::testing::LogCapture;
using Parameters = std::map<std::string, std::string>;
using namespace std::chrono_literals;

// Members are destroyed in reverse order, so the controller goes before the scheduler whose clock
// it was given. setup() is not called here, so the state changes only through item().
struct CanonControllerFixture : ::testing::Test {
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<test_support::ScriptedCanonClient> client = std::make_shared<test_support::ScriptedCanonClient>();
  std::unique_ptr<CanonPTZController> controller =
      std::make_unique<CanonPTZController>(client, scheduler, scheduler.clock(), std::nullopt);

  // The camera's stream has delivered an item, so the camera counts as connected.
  CanonControllerFixture() { item("c.1.type", "scripted"); }

  void item(const std::string& key, const std::string& value) { controller->canonState()->onItem({key, value}); }
  // An empty map stands for "nothing sent", so a later at() throws and fails the test instead of
  // reading past the end of an empty list.
  Parameters lastSent() const {
    auto sent = client->sent();
    return sent.empty() ? Parameters{} : sent.back();
  }
};

TEST_F(CanonControllerFixture, MovementsAreShapedIntoOneRequest) {
  struct Case {
    double pan;
    const char* direction;
    const char* ratio;
    const char* ramp;
  };
  // Replies come at once here, so each pass finds the permit free. The whole map is compared
  // because a request names all three axes: an idle axis is sent as a stop, with speed ratio 1 and
  // ramp 0 for pan and tilt.
  for (auto c : {Case{1.0, "right", "118", "2"}, Case{0.6, "right", "66", "2"}, Case{-0.3, "left", "32", "1"},
                 Case{0.1, "right", "10", "0"}, Case{0.0, "stop", "1", "0"}}) {
    controller->setMovement(c.pan, 0, 0);
    Parameters expected = {{"c.1.pan", c.direction},       {"c.1.pan.speed.ratio", c.ratio},
                           {"c.1.pan.speed.mode", "auto1"}, {"c.1.pan.ramp", c.ramp},
                           {"c.1.tilt", "stop"},            {"c.1.tilt.speed.ratio", "1"},
                           {"c.1.tilt.speed.mode", "auto1"}, {"c.1.tilt.ramp", "0"},
                           {"c.1.zoom", "stop"},            {"c.1.zoom.speed", "0"}};
    EXPECT_EQ(lastSent(), expected) << c.pan;
  }
  // The sign picks the direction and the size picks the ratio: 0.6 gives 66 on tilt just as it
  // does on pan.
  controller->setMovement(0, -0.6, 0);
  EXPECT_EQ(lastSent().at("c.1.tilt"), "down");
  EXPECT_EQ(lastSent().at("c.1.tilt.speed.ratio"), "66");
}

TEST_F(CanonControllerFixture, ZoomStepsFollowTheViewAndTheCamerasMaximum) {
  struct Case {
    const char* maximum;
    const char* fov;  // hundredths of a degree
    const char* step;
  };
  // Full speed is not the camera's maximum step. At 10 degrees it is about four fifths of it (12
  // of 15, 102 of 127), and at 5 degrees about three quarters (11 of 15, 95 of 127), so a narrower
  // view zooms more slowly.
  for (auto c : {Case{"15", "1000", "12"}, Case{"15", "500", "11"}, Case{"127", "1000", "102"},
                 Case{"127", "500", "95"}}) {
    item("c.1.zoom.speed.max", c.maximum);
    item("c.1.zoom", c.fov);
    controller->setMovement(0, 0, 1.0);
    EXPECT_EQ(lastSent().at("c.1.zoom"), "tele");
    EXPECT_EQ(lastSent().at("c.1.zoom.speed"), c.step) << c.maximum << " " << c.fov;
  }
  controller->setMovement(0, 0, -1.0);
  EXPECT_EQ(lastSent().at("c.1.zoom"), "wide");
}

TEST_F(CanonControllerFixture, OneMotionRequestAtATimeAndALostStopIsSentLater) {
  client->holdReplies(true);
  controller->setMovement(0.5, 0, 0);
  controller->setMovement(0.8, 0, 0);  // dropped, speeds unchanged
  EXPECT_EQ(client->sent().size(), 1u);
  EXPECT_EQ(controller->getState()->getPanSpeed(), 0.5);

  controller->setMovement(0, 0, 0);  // a stop waits for the permit
  // Replies are switched back on before the held one is released, so the stop sent during the
  // release is answered at once and the permit is free again for the second half.
  client->holdReplies(false);
  client->releaseHeld();
  ASSERT_EQ(client->sent().size(), 2u);
  EXPECT_EQ(lastSent().at("c.1.pan"), "stop");

  // A newer movement after the stop drops it for good.
  client->holdReplies(true);
  controller->setMovement(0.5, 0, 0);
  controller->setMovement(0, 0, 0);
  controller->setMovement(0.4, 0, 0);
  client->holdReplies(false);
  client->releaseHeld();
  // Two requests from the first half plus the 0.5 movement. The 0.4 movement found the permit
  // taken, so it was not sent itself, yet it still cancelled the waiting stop.
  EXPECT_EQ(client->sent().size(), 3u);
}

TEST_F(CanonControllerFixture, PositionMovesSendPositionsInHundredthsOfADegree) {
  // Hundredths are cut off, not rounded: 0.5 rad is 28.648 degrees and becomes 2864, -0.3 rad is
  // -17.189 and becomes -1718. A view of pi is clamped to 73 degrees. The same cut turns 60
  // degrees, a hair below 6000 in floating point, into 5999 further down.
  auto arrival = controller->moveToPosition(0.5, -0.3, std::numbers::pi, 0.2);
  EXPECT_EQ(lastSent(), (Parameters{{"c.1.pan", "2864"}, {"c.1.tilt", "-1718"}, {"c.1.zoom", "7300"},
                                    {"c.1.zoom.speed", "127"}}));
  controller->moveToPosition(0, 0, 60 * std::numbers::pi / 180, -1);
  EXPECT_EQ(lastSent().at("c.1.zoom"), "5999");

  EXPECT_TRUE(controller->isBusyWithAction());
  // A manual movement takes over from the position move, so the controller no longer counts as
  // travelling.
  controller->setMovement(0.1, 0, 0);
  EXPECT_FALSE(controller->isBusyWithAction());
  auto travelling = controller->moveToPosition(0.2, 0, 1.0, 1);
  EXPECT_TRUE(controller->isBusyWithAction());
  // The camera never reports the new position, so only the time limit can end the move: 2 s to
  // settle plus 5 s at most for the arrival, with 100 ms to spare.
  scheduler.advanceBy(7100ms);
  EXPECT_FALSE(controller->isBusyWithAction());
  EXPECT_TRUE(travelling.isDone());
}

// A move beyond the camera's range is clamped in the request: a preset's feedback must say where it ends.
TEST_F(CanonControllerFixture, ReachablePositionsEndAtTheRangeTheRequestIsClampedTo) {
  // Takes degrees and returns radians, the unit of the controller's interface. The cases lie
  // clearly outside the range: -3.1 rad is about -178 degrees, 2.0 rad about 115 and 0.05 rad
  // about 2.9.
  const auto degrees = [](double value) { return value / 57.29577951308232; };
  const ptz::testing::ReachableCase cases[] = {
      {"within the range", 0.5, -0.3, 1.0, 0.5, -0.3, 1.0},
      {"pan beyond 170 degrees", -3.1, 0, 1.0, degrees(-170), 0, 1.0},
      {"tilt below -30 degrees", 0, -1.0, 1.0, 0, degrees(-30), 1.0},
      {"tilt above 90 degrees", 0, 2.0, 1.0, 0, degrees(90), 1.0},
      {"zoom wider than 73 degrees", 0, 0, std::numbers::pi, 0, 0, degrees(73)},
      {"zoom beyond 5.7 degrees", 0, 0, 0.05, 0, 0, degrees(5.7)},
  };
  ptz::testing::expectReachable(
      [&](double p, double t, double f) { return controller->reachablePosition(p, t, f); }, cases);
}

TEST_F(CanonControllerFixture, APositionMoveGivesUpAfterASecondWithoutThePermit) {
  client->holdReplies(true);
  controller->setMovement(0.5, 0, 0);
  // Real time is measured because the wait for the permit blocks the calling thread and virtual
  // time does not move it. The bound of 900 ms leaves some slack below the 1 s wait.
  auto start = std::chrono::steady_clock::now();
  auto arrival = controller->moveToPosition(0.1, 0, 1.0, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
  // Given up, and said so: the caller must not take the camera as on its way.
  auto refusal = MoveNotSentError::of(arrival);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->reason(), MoveNotSentError::Reason::kBusy);
  EXPECT_EQ(client->sent().size(), 1u);
  client->releaseHeld();
}

// Before its stream delivers anything, or once it is lost, the camera is not there: a move is not sent, so it
// neither waits seven seconds for an arrival nor holds cuts meanwhile.
TEST_F(CanonControllerFixture, AMoveWhileDisconnectedIsNotSent) {
  // A second controller over the same client gets no item, unlike the fixture's own, so its state
  // is still disconnected.
  CanonPTZController unconnected(client, scheduler, scheduler.clock(), std::nullopt);
  client->clearSent();
  for (auto move : {unconnected.moveToPosition(0.1, 0, 1.0, 1), unconnected.returnToDefaultPosition()}) {
    auto refusal = MoveNotSentError::of(move);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason(), MoveNotSentError::Reason::kNotConnected);
    EXPECT_STREQ(refusal->what(), "Camera is not connected");
  }
  EXPECT_FALSE(unconnected.isBusyWithAction());
  EXPECT_TRUE(client->sent().empty());
}

TEST_F(CanonControllerFixture, HomeGainFocusAndFailures) {
  LogCapture log;
  // The fixture passes no home position, so the fallback is used, and its view of pi is clamped to
  // 7300.
  controller->returnToDefaultPosition();
  EXPECT_TRUE(log.contains("No home position set, moving to 0, 0, Math.PI"));
  EXPECT_EQ(lastSent(), (Parameters{{"c.1.pan", "0"}, {"c.1.tilt", "0"}, {"c.1.zoom", "7300"},
                                    {"c.1.zoom.speed", "127"}}));
  client->clearSent();
  controller->setGain(std::nullopt).first().get();
  EXPECT_TRUE(client->sent().empty());
  // Gain is sent in tenths of a decibel and limited to -6 to 33 dB: 2.5 becomes 25, 40 becomes 330
  // and -10 becomes -60. The stream uses the same unit, so 250 reads back as 25.0.
  for (auto [gain, sent] : {std::pair{2.5, "25"}, std::pair{40.0, "330"}, std::pair{-10.0, "-60"}}) {
    controller->setGain(gain).first().get();
    EXPECT_EQ(lastSent().at("c.1.me.gain"), sent);
  }
  item("c.1.me.gain", "250");
  EXPECT_EQ(controller->getGain().first().get(), 25.0);

  client->failReplies(true);
  controller->setMovement(0.5, 0, 0);
  EXPECT_TRUE(log.contains("Failed to set movement: refused"));
  controller->setAutoFocusCoordinates(0.5, 0.5);
  EXPECT_TRUE(log.contains("Failed to set focus position: refused"));
  EXPECT_THROW(controller->setAutoFocus(true).first().get(), std::runtime_error);
  EXPECT_TRUE(log.contains("Failed to set auto tracking focus: refused"));
  // A move whose request failed is over: nothing waits for an arrival that cannot come.
  auto refused = controller->moveToPosition(0, 0, 1, 1);
  EXPECT_TRUE(log.contains("Failed to move to position: refused"));
  ASSERT_TRUE(refused.hasError());
  EXPECT_EQ(core::errorMessage(refused.error()), "refused");
  EXPECT_FALSE(controller->isBusyWithAction());
  controller->setMovement(0.2, 0, 0);  // the permit came back after each failure
  EXPECT_EQ(lastSent().at("c.1.pan.speed.ratio"), "21");
}

TEST_F(CanonControllerFixture, CloseSendsAStopEvenBehindARequestUnderWay) {
  LogCapture log;
  client->holdReplies(true);
  controller->setMovement(0.5, 0, 0);
  // The reply has to come from another thread, since close() blocks this one while it waits for
  // the permit. 100 ms is well inside the 1 s that close() allows.
  std::thread answer([&] {
    std::this_thread::sleep_for(100ms);
    client->holdReplies(false);
    client->releaseHeld();
  });
  controller->close();
  answer.join();
  ASSERT_EQ(client->sent().size(), 2u);
  EXPECT_EQ(lastSent().at("c.1.pan"), "stop");
  EXPECT_TRUE(log.contains("Closed"));
  controller->setMovement(0.5, 0, 0);
  EXPECT_EQ(client->sent().size(), 2u);
}

}  // namespace
}  // namespace tavo::ptz::canon
