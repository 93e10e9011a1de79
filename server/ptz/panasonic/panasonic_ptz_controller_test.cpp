/*
 * Drives PanasonicPTZController against a simulated camera in virtual time and checks the command
 * texts it sends, the state it reports and the futures it returns. A request goes through a
 * scripted client that records it and asks a responder, which tries a table of fixed replies first
 * and hands the rest to the simulation. Time moves when a test advances the scheduler, so polls,
 * strategy ticks and delays fall on exact milliseconds. The usual pattern is to set up a
 * controller, clear the record, act, advance the clock, then read the record and clear it again.
 */
#include "ptz/panasonic/panasonic_ptz_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "devices/testing/log_capture.h"
#include "ptz/move_not_sent_error.h"
#include "ptz/panasonic/panasonic_values.h"
#include "ptz/panasonic/scripted_panasonic_client.h"
#include "ptz/panasonic/simulation/simulated_panasonic_ptz_client.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::ptz::panasonic {
namespace {

using devices::testing::LogCapture;
using simulation::SimulatedPanasonicPTZClient;
using test_support::Answer;
using test_support::ScriptedPanasonicClient;
using test_support::SentCommand;
using Model = PanasonicPTZModel;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;

// The simulated camera's motion behind a recording transport; `answers` adds the replies it does not model
// (model, mounting, focus, gain).
struct ControllerFixture : ::testing::Test {
  // Declared before the camera, which takes this scheduler's clock in its initialiser; members are
  // built in declaration order.
  runtime::VirtualTimeScheduler scheduler;
  SimulatedPanasonicPTZClient camera{scheduler.clock()};
  // Keyed by the exact command text. An empty value means the request is held without a reply.
  // Tests change entries while a controller runs, because the responder looks the table up anew
  // for each request.
  std::map<std::string, std::string> answers = {{"QID", "OID:AW-HE40"}, {"#INS", "iNS0"}};
  std::shared_ptr<ScriptedPanasonicClient> client = std::make_shared<ScriptedPanasonicClient>(
      [this](const SentCommand& sent) {
        if (auto answer = answers.find(sent.cmd); answer != answers.end()) {
          return answer->second.empty() ? Answer::hold() : Answer::reply(answer->second);
        }
        // An exception from the simulation becomes a failed request, so the controller meets it as
        // a transport error and the test itself is not aborted.
        try {
          auto reply = sent.endpoint == PanasonicPTZCommandEndpoint::PTZ ? camera.sendPtzCommand(sent.cmd, 1)
                                                                         : camera.sendCamCommand(sent.cmd, 1);
          return Answer::reply(reply.first().get().value());
        } catch (const std::exception& error) {
          return Answer::fail(error.what());
        }
      });

  std::unique_ptr<PanasonicPTZController> make(PanasonicPTZController::Settings settings = {}) {
    return std::make_unique<PanasonicPTZController>(client, scheduler, scheduler.clock(), settings);
  }
  // Set-up has to finish without any virtual time passing. Its commands are then dropped from the
  // record, so a test counts from its own first action. The check is EXPECT because ASSERT cannot
  // be used in a function that returns a value.
  std::unique_ptr<PanasonicPTZController> connected(PanasonicPTZController::Settings settings = {}) {
    auto controller = make(settings);
    auto done = toFuture(controller->setup());
    EXPECT_TRUE(done.isDone());
    client->clearSent();
    return controller;
  }
  std::vector<std::string> sentAndCleared() {
    auto texts = client->sentTexts();
    client->clearSent();
    return texts;
  }
  // Matches by prefix, so a short one also takes longer commands: "#D1" counts "#D10" and "#D11"
  // too.
  static std::size_t countStarting(const std::vector<std::string>& texts, std::string_view prefix) {
    return std::count_if(texts.begin(), texts.end(), [&](const auto& text) { return text.starts_with(prefix); });
  }
};

TEST_F(ControllerFixture, SetupDetectsTheCameraAndStartsBothTasks) {
  LogCapture log;
  answers["QID"] = "OID:AW-UE150";
  answers["#INS"] = "iNS1";
  auto controller = make();
  // Construction alone sends nothing; the camera is first contacted by setup().
  EXPECT_THAT(client->sentTexts(), IsEmpty());
  EXPECT_EQ(controller->getState()->getConnectionState(), ConnectionState::CONNECTING);
  auto done = toFuture(controller->setup());
  ASSERT_TRUE(done.isDone());
  EXPECT_NO_THROW(done.get());
  EXPECT_THAT(client->sentTexts(), ElementsAre("QID", "#SWZ0", "OSJ:2D:0", "#INS"));
  EXPECT_TRUE(log.contains("Detected PTZ model: AW_UE150"));
  EXPECT_TRUE(log.contains("Detected install position: HANGING"));
  EXPECT_EQ(controller->getState()->getModelName(), "AW_UE150 (hanging)");
  EXPECT_EQ(controller->getState()->getConnectionState(), ConnectionState::CONNECTED);
  EXPECT_EQ(controller->getMinZoomSpeed(), 0.01183847);
  // A second setup() throws from the call itself instead of failing its stream. The count of 4
  // below shows that the refused call sent no command.
  try {
    controller->setup();
    FAIL();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Controller already setup");
  }
  EXPECT_EQ(client->sent().size(), 4u);
}

TEST_F(ControllerFixture, AFailedSetupStartsNoTaskAndMayBeRepeated) {
  LogCapture log;
  answers["#INS"] = "";  // held
  // Only the second set-up command fails. The others get an "ER1:" reply, which set-up tolerates,
  // so the failure asserted below can come only from "#SWZ0".
  client->setResponder([](const SentCommand& sent) {
    return sent.cmd == "#SWZ0" ? Answer::fail("connection refused") : Answer::reply("ER1:" + sent.cmd);
  });
  auto controller = make();
  auto done = toFuture(controller->setup());
  ASSERT_TRUE(done.isDone());
  EXPECT_THROW(done.get(), std::runtime_error);
  EXPECT_TRUE(log.contains("Failed to setup PTZ controller: connection refused"));
  EXPECT_EQ(controller->getState()->getConnectionState(), ConnectionState::DISCONNECTED);
  client->clearSent();
  // A poll or strategy task left running would have sent something within this second.
  scheduler.advanceBy(1s);
  EXPECT_THAT(client->sentTexts(), IsEmpty());

  // With every query answered by "ER1:", set-up still succeeds and falls back to the DEFAULT
  // model. The four commands show that the repeat starts from the beginning and does not resume
  // after the failed step.
  client->setResponder([](const SentCommand& sent) { return Answer::reply("ER1:" + sent.cmd); });
  EXPECT_NO_THROW(toFuture(controller->setup()).get());
  EXPECT_EQ(client->sent().size(), 4u);
  EXPECT_TRUE(log.contains("Detected PTZ model: DEFAULT"));
}

TEST_F(ControllerFixture, TheTasksRunEveryUpdateTimeAndItsTimesTwoPointThree) {
  struct Case {
    std::int32_t updateTimeMillis;
    std::int64_t pollMillis;
  };
  // The poll period is cut to whole milliseconds: 40 * 2.3 = 92, and 25 * 2.3 = 57.5 becomes 57.
  // The second poll is then due at 114, where an uncut period would give 115.
  for (auto [update, poll] : {Case{40, 92}, Case{25, 57}}) {
    SCOPED_TRACE(update);
    auto controller = connected({.updateTimeMillis = update});
    std::vector<std::int64_t> polls;
    std::vector<std::int64_t> ticks;
    auto start = scheduler.nanoTime();
    // Sorts requests by text: "#GZ" and "#APC" are position polls, anything else counts as a
    // strategy tick. The "ER1:" replies are not recognised as positions but still end the poll, so
    // the next one can start.
    client->setResponder([&](const SentCommand& sent) {
      auto at = (scheduler.nanoTime() - start) / 1'000'000;
      (sent.cmd == "#GZ" || sent.cmd == "#APC" ? polls : ticks).push_back(at);
      return Answer::reply("ER1:" + sent.cmd);
    });
    // A velocity kept fresh: every strategy tick sends.
    for (int i = 0; i < 10; ++i) {
      controller->setMovement(0.5, 0, 0);
      scheduler.advanceBy(std::chrono::milliseconds(update));
    }
    // Ten steps cover 400 ms or 250 ms, enough for two polls and three ticks in both cases. It
    // also stays below the second without changes after which polling slows down.
    ASSERT_GE(polls.size(), 2u);
    EXPECT_EQ(polls[0], poll);
    EXPECT_EQ(polls[1], 2 * poll);
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_EQ(ticks[0], update);
    // The third entry falls on the third tick only if each tick sends exactly one command.
    EXPECT_EQ(ticks[2], 3 * update);
    // Closing sends stop commands, so it happens while the responder's vectors still exist. The
    // responder is then replaced because it refers to locals of this pass, and the next pass runs
    // its set-up before installing its own.
    controller->close();
    client->setResponder([](const SentCommand& sent) { return Answer::reply("ER1:" + sent.cmd); });
  }
}

TEST_F(ControllerFixture, MovesChooseTheirStrategyAndBadSpeedsChangeNothing) {
  LogCapture log;
  auto controller = connected();
  // A speed of -1 is accepted although other negative speeds are refused below; it selects the
  // plain position move.
  auto fast = controller->moveToPosition(0.5, 0.1, 0.6, -1);
  scheduler.advanceBy(40ms);
  auto sent = sentAndCleared();
  // A pan/tilt poll is also sent as "#APC", so this count holds only because no poll falls into
  // the first 40 ms.
  EXPECT_EQ(countStarting(sent, "#APC"), 1u) << "AW-HE40 takes no move with speed";
  EXPECT_EQ(countStarting(sent, "#AXZ"), 1u);
  EXPECT_TRUE(log.contains("Applying set position strategy"));

  // NaN needs its own case because it compares false with both ends of a range. All arguments have
  // to be checked before the running move is touched, which the isCancelled() check below
  // confirms.
  for (double bad : {1.5, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    try {
      controller->moveToPosition(0, 0, 0.5, bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& error) {
      EXPECT_THAT(error.what(), ::testing::StartsWith("Invalid speed value: "));
    }
  }
  EXPECT_THROW(controller->moveToPosition(std::numeric_limits<double>::quiet_NaN(), 0, 0.5, 1.0),
               std::invalid_argument);
  EXPECT_FALSE(fast.isCancelled());  // the running move was left alone

  // Speed 0.0 is valid and differs from -1: it leads to the "#APS" command even on this model. An
  // accepted move cancels the one before it.
  auto slow = controller->moveToPosition(-0.2, 0, 0.6, 0.0);
  EXPECT_TRUE(fast.isCancelled());
  scheduler.advanceBy(40ms);
  EXPECT_EQ(countStarting(sentAndCleared(), "#APS"), 1u) << "a transition sends the move with speed to every model";
}

// A move that nothing would carry to the camera says so at once: after a failed set-up, once a failing request
// ended the strategy task, and after close.
TEST_F(ControllerFixture, AMoveNothingWouldSendFailsAtOnce) {
  LogCapture log;
  // Issues a real move and looks at how it ended. When the move is not refused, it stays active in
  // the controller, which the first use below relies on.
  const auto notSent = [](PanasonicPTZController& controller) {
    auto refusal = MoveNotSentError::of(controller.moveToPosition(0.2, 0, 0.6, -1));
    return refusal && refusal->reason() == MoveNotSentError::Reason::kNotConnected;
  };
  auto running = connected();
  client->setResponder([](const SentCommand&) { return Answer::fail("connection refused"); });
  EXPECT_FALSE(notSent(*running));  // taken: the strategy task sends it, and fails
  // Long enough for a strategy tick to send the move and fail; that failure ends the task, so the
  // next move has nothing to carry it.
  scheduler.advanceBy(200ms);
  EXPECT_TRUE(notSent(*running));
  running->close();
  EXPECT_TRUE(notSent(*running));

  // The responder still fails every request, so this set-up fails as well.
  auto failed = make();
  EXPECT_THROW(toFuture(failed->setup()).get(), std::runtime_error);
  EXPECT_TRUE(notSent(*failed));
}

TEST_F(ControllerFixture, BusyFromAMoveUntilItsArrivalWatchEnds) {
  auto controller = connected();
  EXPECT_FALSE(controller->isBusyWithAction());
  auto move = controller->moveToPosition(0.5, 0.1, 0.6, -1);
  EXPECT_TRUE(controller->isBusyWithAction());
  // A movement replaces the strategy but not the move's completion.
  controller->setMovement(0.1, 0, 0);
  EXPECT_FALSE(move.isDone());
  scheduler.advanceBy(6s);
  EXPECT_TRUE(move.isDone());
  EXPECT_FALSE(move.isCancelled());
  EXPECT_FALSE(controller->isBusyWithAction());

  // Cancelling the first move must not clear the busy flag, since the second one is still being
  // watched.
  auto first = controller->moveToPosition(0.2, 0, 0.6, -1);
  auto second = controller->moveToPosition(0.3, 0, 0.6, -1);
  EXPECT_TRUE(first.isCancelled());
  EXPECT_TRUE(controller->isBusyWithAction());
  scheduler.advanceBy(6s);
  EXPECT_FALSE(controller->isBusyWithAction());
}

TEST_F(ControllerFixture, TheSimulatedCameraArrivesAtAnAbsoluteMove) {
  auto controller = connected();
  // Deriving the angle from a raw zoom value gives a target the camera can represent exactly, so
  // the comparison below has no rounding step to allow for.
  double fov = PanasonicZoom::toHorizontalFOV(0x800, Model::AW_HE40);
  auto move = controller->moveToPosition(0.5, 0.2, fov, -1);
  // Has to cover the travel and a later poll of each value, because the state shows what was last
  // read and not what was commanded.
  scheduler.advanceBy(2s);
  ASSERT_TRUE(move.isDone());
  auto state = controller->getState();
  EXPECT_NEAR(state->getPanAngle(), 0.5, 0.001);
  EXPECT_NEAR(state->getTiltAngle(), 0.2, 0.001);
  EXPECT_NEAR(state->getHorizontalFOV(), fov, 0.001);
}

TEST_F(ControllerFixture, HomeIsReachedAtTheClampedReturnSpeed) {
  LogCapture log;
  struct Case {
    double returnToHomeSpeed;
    const char* suffix;  // preset speed and table of the move
  };
  // A speed of 5.0 lies above the range a move accepts, yet it yields a command instead of an
  // error. Pan 0 is 8000 and tilt 0 is 7FFF in the command.
  for (auto [speed, suffix] : {Case{0.0, "010"}, Case{5.0, "1D2"}}) {
    auto controller = connected({.returnToHomeSpeed = speed});
    controller->returnToDefaultPosition();
    scheduler.advanceBy(40ms);
    auto sent = sentAndCleared();
    auto move = std::find_if(sent.begin(), sent.end(), [](const auto& text) { return text.starts_with("#APS"); });
    ASSERT_NE(move, sent.end());
    EXPECT_EQ(*move, std::string("#APS80007FFF") + suffix);
    controller->close();
    client->clearSent();
  }
  EXPECT_TRUE(log.contains("No home position set, moving to 0, 0, Math.PI"));

  // With a home position set, its pan replaces the 8000 used before, while tilt 0.0 remains 7FFF.
  // The default return speed gives the same suffix as 5.0 did.
  auto homed = connected({.home = geometry::PTZPosition(0.3, 0.0, 0.5)});
  ASSERT_TRUE(homed->getHomePosition());
  homed->returnToDefaultPosition();
  scheduler.advanceBy(40ms);
  char expected[32];
  std::snprintf(expected, sizeof expected, "#APS%04X7FFF1D2", PanasonicPan::fromRad(0.3, InstallPosition::DESKTOP));
  EXPECT_THAT(sentAndCleared(), Contains(std::string(expected)));
}

TEST_F(ControllerFixture, AMoveEndsWithARefocusWhenAutofocusIsOn) {
  answers["#D1"] = "d11";
  answers["#D10"] = "d10";
  answers["#D11"] = "d11";
  LogCapture log;
  auto controller = connected({.focusAfterPositionChange = true});
  // Moving to the position the state already reports completes at once, so the refocus starts
  // without a tick and its delay can be measured from here.
  auto here = controller->getState()->getCurrentPosition().value();
  auto move = controller->moveToPosition(here.pan(), here.tilt(), here.fov(), -1);  // already there
  ASSERT_TRUE(move.isDone());
  EXPECT_THAT(sentAndCleared(), ElementsAre("#D1", "#D10"));
  // Stepping to 499 ms and then by 1 ms pins the pause between "#D10" and "#D11" to exactly 500
  // ms.
  scheduler.advanceBy(499ms);
  EXPECT_THAT(countStarting(sentAndCleared(), "#D11"), 0u);
  scheduler.advanceBy(1ms);
  EXPECT_EQ(countStarting(sentAndCleared(), "#D11"), 1u);
  EXPECT_TRUE(log.contains("Performing autofocus maneuver"));
  EXPECT_TRUE(log.contains("Autofocus maneuver performed!"));

  answers["#D1"] = "d10";
  controller->moveToPosition(here.pan(), here.tilt(), here.fov(), -1);
  scheduler.advanceBy(1s);
  auto sent = sentAndCleared();
  // The prefix also matches "#D10" and "#D11", so a count of 1 means that the query was sent and
  // nothing followed it.
  EXPECT_EQ(countStarting(sent, "#D1"), 1u);
}

TEST_F(ControllerFixture, FocusAndGain) {
  answers["QGU"] = "OGU:80";
  answers["OGU:11"] = "OGU:11";
  answers["#D11"] = "d11";
  auto controller = connected();
  EXPECT_EQ(controller->getGain().first().get(), std::nullopt);
  // Gain is a hexadecimal number offset by 8: 0x14 is 20, and 20 - 8 = 12 dB. In the same way 10
  // dB is lowered to 9 below and sent as 9 + 8 = 17, which is 0x11. The value 80 stands apart and
  // maps to no gain number.
  answers["QGU"] = "OGU:14";
  EXPECT_EQ(controller->getGain().first().get(), 12.0);
  answers["QGU"] = "ER1:QGU";
  EXPECT_THROW(controller->getGain().first().get(), std::runtime_error);  // not -8 dB

  EXPECT_NO_THROW(toFuture(controller->setGain(10.0)).get());  // AW-HE40: 9 dB in 3 dB steps
  EXPECT_NO_THROW(toFuture(controller->setAutoFocus(false)).get());
  EXPECT_THAT(sentAndCleared(), ElementsAre("QGU", "QGU", "QGU", "OGU:11", "#D11"));
  controller->setGain(std::nullopt).first().get();
  EXPECT_THAT(sentAndCleared(), ElementsAre("OGU:80"));
}

TEST_F(ControllerFixture, RawCommandsPassUncheckedAndRefreshReadsAnew) {
  auto controller = connected();
  EXPECT_EQ(controller->sendRawCommand("#APC", PanasonicPTZCommandEndpoint::PTZ).first().get(), "aPC80008000");
  EXPECT_EQ(controller->sendRawCommand("QID", PanasonicPTZCommandEndpoint::CAM).first().get(), "OID:AW-HE40");
  auto sent = client->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].endpoint, PanasonicPTZCommandEndpoint::CAM);

  // first() subscribes, which forces a poll immediately. This model reads zoom and pan/tilt in
  // separate polls, so the refresh cannot finish until the periodic task has sent the second one.
  auto refreshed = controller->refreshPtzState(1s).first();
  scheduler.advanceBy(200ms);  // the forced poll reads zoom, the next periodic one pan and tilt
  ASSERT_TRUE(refreshed.isDone());
  EXPECT_EQ(refreshed.get().value(), controller->getState());
}

TEST_F(ControllerFixture, CloseStopsTheCameraAndEveryTick) {
  LogCapture log;
  auto controller = connected();
  controller->setMovement(0.5, 0.5, 0);
  scheduler.advanceBy(100ms);
  client->clearSent();
  bool ended = false;
  // Only the completion callback is given: closing the controller has to end the state's update
  // stream, not just stop sending.
  auto updates = controller->getState()->getUpdateStream().subscribe({nullptr, nullptr, [&] { ended = true; }});
  controller->close();
  // No time passes between clearing the record and closing, so these two commands come from
  // close() itself and not from a tick.
  EXPECT_THAT(sentAndCleared(), ElementsAre("#PTS5050", "#Z50"));
  EXPECT_TRUE(log.contains("Stop commands sent"));
  EXPECT_TRUE(log.contains("Closed"));
  EXPECT_TRUE(ended);
  EXPECT_EQ(controller->getState()->getConnectionState(), ConnectionState::DISCONNECTED);
  // After closing, a movement is ignored silently, while a raw command fails with a logic error.
  controller->setMovement(0.5, 0.5, 0);
  scheduler.advanceBy(1s);
  EXPECT_THAT(sentAndCleared(), IsEmpty());
  EXPECT_THROW(controller->sendRawCommand("#APC", PanasonicPTZCommandEndpoint::PTZ).first().get(), std::logic_error);
}

TEST_F(ControllerFixture, APollThatCannotWorkEndsItsTaskOnly) {
  LogCapture log;
  answers["QID"] = "OID:AK-UB300";
  auto controller = connected();
  // A poll task that survived the error would log the message again at its next run, so one entry
  // after a whole second shows that it ended.
  scheduler.advanceBy(1s);
  EXPECT_EQ(log.matching("Unsupported camera model: AK_UB300").size(), 1u);
  controller->setMovement(0.5, 0, 0);
  scheduler.advanceBy(40ms);
  EXPECT_EQ(countStarting(sentAndCleared(), "#PTS"), 1u);  // the strategy task goes on
}

}  // namespace
}  // namespace tavo::ptz::panasonic
