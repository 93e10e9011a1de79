/*
 * Runs the Sony controller against a fake camera and compares the messages that reach it, together
 * with the state, the log and the connection. Timers follow a virtual clock that the tests
 * advance, while messages travel in real time, which is why some tests also sleep or poll. A
 * typical test starts the controller, clears the records so that the handshake does not count,
 * acts, lets the work settle and then checks. A plain controller with the same state serves where
 * Sony overrides the generic behaviour, and a derived fixture poses as the FR7.
 */
#include "ptz/visca/sony/sony_visca_ptz_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <numbers>
#include <thread>

#include "devices/testing/log_capture.h"
#include "ptz/move_not_sent_error.h"
#include "ptz/sony/sony_values.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/commands/visca_inquiries.h"
#include "ptz/visca/client/testing/vendor_camera_test.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_visca_camera.h"

namespace tavo::ptz::visca::sony {
namespace {

using namespace std::chrono_literals;
using tavo::testing::FakeViscaCamera;
using ::testing::ElementsAre;

// The stop still carries speed step 01 for both axes; the two 03 bytes are what halt them.
constexpr const char* kPanTiltStop = "81 01 06 01 01 01 03 03 FF";
constexpr const char* kZoomStop = "81 01 04 07 00 FF";
constexpr const char* kPanTiltInquiry = "81 09 06 12 FF";
constexpr const char* kZoomInquiry = "81 09 04 47 FF";

// The generic controller with the Sony state and no set-up of its own, for what Sony overrides.
class PlainViscaController : public ViscaPTZController {
 public:
  PlainViscaController(ViscaAddress address, runtime::ScheduledExecutor& executor, ViscaSocket& socket,
                       core::Stopwatch& clock, bool zoomWithSpeed)
      : ViscaPTZController({.address = std::move(address)},
                           {.executor = executor, .socket = socket, .stopwatch = clock},
                           std::make_shared<SonyViscaPTZState>(clock, executor)),
        zoomWithSpeed_(zoomWithSpeed) {}
  using ViscaPTZController::client;
  using ViscaPTZController::getZoomCommand;

 protected:
  bool supportsZoomPositionWithSpeed() const override { return zoomWithSpeed_; }
  // Nothing is asked of the camera here, so a start of this controller brings in no Sony
  // identification.
  void vendorSetup() override {}

 private:
  bool zoomWithSpeed_;
};

// A fake BRC-X400 (or the model of modelId()) and its controller on virtual time.
class SonyViscaControllerTest : public visca::testing::VendorCameraTest {
 protected:
  FakeViscaCamera::Options cameraOptions() const override { return {.vendorId = 0x0001, .modelId = modelId()}; }
  // 0x051C is 1308, the number the set-up test expects in the log. A derived fixture overrides
  // this to pose as another model.
  virtual int modelId() const { return 0x051C; }

  // The interval is the polling tick in milliseconds; the polling test steps its clock by the
  // default of 100.
  void startSony(int interval = 100) { start(SonyViscaPTZController::create(options(interval), context())); }
  // The cast is unchecked, so this may be called only in tests whose controller is the Sony one,
  // not PlainViscaController.
  std::shared_ptr<SonyViscaPTZController> sony() const {
    return std::static_pointer_cast<SonyViscaPTZController>(controller);
  }
};

TEST_F(SonyViscaControllerTest, SetUpRecognisesTheModelAndSendsTheInitCommandsInOrder) {
  startSony();
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  EXPECT_EQ(controller->getState()->getModelName(), "Sony BRC-X400");
  auto sent = messages();
  // reset is a control message; then clear buffer, the three init commands and the capability inquiry
  EXPECT_THAT(sent, ElementsAre("81 01 00 01 FF", "81 01 06 45 18 FF", "81 09 00 02 FF", "81 01 06 31 08 FF",
                                "81 09 06 11 FF"));
  // 0x18 and 0x17 stand for 24 pan steps and 23 tilt steps.
  EXPECT_EQ(sony()->getSonyState()->getPanTiltCapability(), PanTiltCapability(0x18, 0x17));
  EXPECT_TRUE(
      log.contains("Visca info updated: ViscaInfo[vendorId=1, modelId=1308, romVersion=256, socketNumber=1] "
                   "suspected model: BRC_X400"));
  // The start has already run the set-up, and a second call is refused.
  EXPECT_THROW(controller->setup(), std::logic_error);
}

TEST_F(SonyViscaControllerTest, IdenticalDrivesGoOutFourAndSevenTimes) {
  startSony();
  camera->clearRecords();
  for (int i = 0; i < 10; ++i) controller->setMovement(0, 0, 0);
  settle();
  EXPECT_EQ(count(kPanTiltStop), 4);
  EXPECT_EQ(count(kZoomStop), 7);

  controller->setMovement(0.5, 0, 0);  // a different pan/tilt drive restarts its count only
  controller->setMovement(0, 0, 0);
  settle();
  // The stop after the 0.5 drive counts as new, so 4 + 1 = 5. Zoom was a stop throughout, its
  // repeats are used up, and it stays at 7.
  EXPECT_EQ(count(kPanTiltStop), 5);
  EXPECT_EQ(count(kZoomStop), 7);
  EXPECT_EQ(controller->getState()->getPanSpeed(), 0.0);
}

TEST_F(SonyViscaControllerTest, DrivesKeepTheirOrderAndDoNotWaitForEachOthersAnswers) {
  startSony();
  // With each answer 40 ms late, a drive that waited for the one before it would leave an outgoing
  // reply among the first six records.
  camera->setScript({.lateBy = 40ms});
  camera->clearRecords();
  controller->setMovement(0.5, 0, 0.5);
  controller->setMovement(-0.5, 0, -0.5);
  controller->setMovement(0, 0, 0);
  settle();
  // Only the direction changes between the first two drives: the third-last byte goes from 02 to
  // 01 for pan, and zoom from 23 (tele) to 33 (wide). The zoom step is 0.5 x 7.5 = 3.75, truncated
  // to 3.
  EXPECT_THAT(messages(), ElementsAre("81 01 06 01 17 01 02 03 FF", "81 01 04 07 23 FF", "81 01 06 01 17 01 01 03 FF",
                                      "81 01 04 07 33 FF", kPanTiltStop, kZoomStop));
  // All six were on the wire before the camera's first answer.
  auto records = camera->records();
  // An ASSERT, because the loop below would index past the end with fewer than six records.
  ASSERT_GE(records.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(records[i].incoming) << i;
}

TEST_F(SonyViscaControllerTest, DrivesLeaveFromTheirCallerUnlessAnotherCommandHoldsTheCamera) {
  // The plain controller makes client() public, which the test needs to occupy the camera with an
  // inquiry of its own.
  auto plain = std::make_shared<PlainViscaController>(address(), scheduler, socket, scheduler.clock(), false);
  start(plain);
  auto messagesWithin = [this](std::size_t count) {
    // At most 200 naps of 5 ms, about a second of real time. What has arrived by then is returned,
    // so a shortfall shows in the caller's comparison.
    for (int i = 0; i < 200 && messages().size() < count; ++i) std::this_thread::sleep_for(5ms);
    return messages();
  };
  // No task has run: the caller sent both drives itself.
  camera->clearRecords();
  controller->setMovement(0.5, 0, 0.5);
  EXPECT_THAT(messagesWithin(2), ElementsAre("81 01 06 01 17 01 02 03 FF", "81 01 04 07 23 FF"));

  // An inquiry awaiting its late answer holds the camera: the drives wait for it on the executor, in order.
  camera->setScript({.lateBy = 30ms});
  camera->clearRecords();
  // This call blocks until the answer comes, hence its own thread; the 500 ms limit leaves ample
  // room for an answer 30 ms late.
  std::thread inquiry([&] { plain->client().sendCommand(std::make_shared<GetPanTiltPositionCommand>(), 0, 500); });
  // Once the inquiry has arrived the camera is known to be occupied. Calling setMovement earlier
  // could let the drives go first.
  ASSERT_THAT(messagesWithin(1), ElementsAre(kPanTiltInquiry));
  controller->setMovement(-0.5, 0, -0.5);
  // Short enough to fall within the 30 ms delay, so the answer is still outstanding when the
  // messages are compared.
  std::this_thread::sleep_for(10ms);
  EXPECT_THAT(messages(), ElementsAre(kPanTiltInquiry));
  settle();
  inquiry.join();
  EXPECT_THAT(messagesWithin(3), ElementsAre(kPanTiltInquiry, "81 01 06 01 17 01 01 03 FF", "81 01 04 07 33 FF"));
}

TEST_F(SonyViscaControllerTest, TheStateTellsItsFollowersOfNewSpeedsOnceTheDrivesAreSent) {
  startSony();
  camera->clearRecords();
  // Told on the caller's thread: the drives the camera gets while it is told were sent before it.
  const auto caller = std::this_thread::get_id();
  std::vector<std::size_t> drivesWhenTold;
  auto following = controller->getState()->getUpdateStream().subscribe(
      [&](const std::shared_ptr<ptz::PTZState>& state) {
        // Updates told on other threads say nothing about the order inside setMovement and are
        // left out.
        if (std::this_thread::get_id() != caller) return;
        // A message already sent may not be recorded yet, so the camera gets up to a second to
        // show both drives.
        for (int i = 0; i < 200 && messages().size() < 2; ++i) std::this_thread::sleep_for(5ms);
        drivesWhenTold.push_back(messages().size());
        EXPECT_EQ(state->getPanSpeed(), 0.5);
      },
      runtime::Delivery::queued());
  controller->setMovement(0.5, 0, 0.5);
  // Cancelled before drivesWhenTold is read, so the callback does not go on adding to it.
  following.cancel();
  // A single entry of 2: the follower was told once, with the pan/tilt and the zoom drive both at
  // the camera.
  EXPECT_THAT(drivesWhenTold, ElementsAre(2));
  EXPECT_THAT(messages(), ElementsAre("81 01 06 01 17 01 02 03 FF", "81 01 04 07 23 FF"));
}

// A speed is a share of the view per second, so 0.001 of 70 degrees is 0.07, under the 0.4 limit.
// Pan then goes out as step 01 with direction 03, the stop, beside a tilt at step 17. The
// comparison allows further messages, since zoom stops are sent too.
TEST_F(SonyViscaControllerTest, DriveSpeedsFollowTheFieldOfViewAndTheSlowestStep) {
  startSony();
  camera->clearRecords();
  // At 70 degrees a full pan speed turns 70 degrees a second: above the top step (60), so step 24.
  controller->setMovement(1.0, -1.0, 0);
  // Far below 0.8 x 0.5 degrees a second: pan stops while the tilt still moves.
  controller->setMovement(0.001, 1.0, 0);
  settle();
  // Tilt over the 43 degree vertical view: step 23 (26.4) is closer than 24 (60).
  EXPECT_THAT(messages(), ::testing::IsSupersetOf({"81 01 06 01 18 17 02 02 FF", "81 01 06 01 01 17 03 01 FF"}));
}

TEST_F(SonyViscaControllerTest, ZoomCommandsFollowTheModelAndTheFactor) {
  startSony();
  struct Case {
    double factor;
    double zoom;
    std::string expected;
  };
  // Tele drives are coded 2p and wide ones 3p, where p is the scaled speed times 7.5, truncated.
  // 0.1 gives 0.75 and so 20, a tele drive at step 0 and not the stop 00; 2.0 x 0.8 is held to 1.0
  // and gives 27.
  for (const auto& c : std::vector<Case>{{1.0, 0.5, "81 01 04 07 23 FF"},
                                         {1.0, -1.0, "81 01 04 07 37 FF"},
                                         {1.0, 0.1, "81 01 04 07 20 FF"},
                                         {1.0, 0.0, kZoomStop},
                                         {2.0, 0.8, "81 01 04 07 27 FF"}}) {
    // The factor is read when the drive command is built, so it has to be set before setMovement.
    sony()->setZoomSpeedFactor(c.factor);
    camera->clearRecords();
    controller->setMovement(0.3, 0, c.zoom);
    settle();
    EXPECT_EQ(count(c.expected), 1) << c.zoom << " x " << c.factor;
    controller->setMovement(0.2, 0, 0.9);  // something else, so the next case is no repeat
    settle();
  }
  // A stored zero would turn each zoom drive into a stop; 0.01 keeps the direction.
  sony()->setZoomSpeedFactor(0);
  EXPECT_EQ(sony()->getZoomSpeedFactor(), 0.01);
}

TEST_F(SonyViscaControllerTest, PollingAsksForOneAxisPerTickAdaptingToMotion) {
  startSony();
  camera->clearRecords();
  std::vector<std::string> perTick;
  // Tick 1 falls at 200 ms, too early for both axes. Tick 2 at 300 ms is past 250, and tick 4 at
  // 500 ms is past 450. Each reading restarts the age of its axis, so pan/tilt returns at 600 and
  // 900 ms and zoom at 1000 ms.
  for (int tick = 1; tick <= 10; ++tick) {
    scheduler.advanceBy(100ms);
    auto sent = messages();
    perTick.push_back(sent.empty() ? "-" : sent.back() == kPanTiltInquiry ? "pt" : "z");
    camera->clearRecords();
  }
  // Still: pan/tilt once its age passes 250 ms, zoom once past 450 ms (ages count from time 0; set-up ends at
  // 100 ms, after the handshake's pause).
  EXPECT_THAT(perTick, ElementsAre("-", "pt", "-", "z", "pt", "-", "-", "pt", "z", "-"));

  controller->setMovement(0.5, 0, 0.5);
  settle();
  // Removes the two drives, so that the last message of a tick is an inquiry.
  camera->clearRecords();
  perTick.clear();
  // Pan/tilt was last asked at 900 ms and zoom at 1000 ms, so pan/tilt goes first at 1200 ms. That
  // makes zoom the older reading, and the two alternate from there.
  for (int tick = 1; tick <= 4; ++tick) {
    scheduler.advanceBy(100ms);
    auto sent = messages();
    perTick.push_back(sent.empty()                     ? "-"
                      : sent.back() == kPanTiltInquiry ? "pt"
                      : sent.back() == kZoomInquiry    ? "z"
                                                       : "?");
    camera->clearRecords();
  }
  // Moving, both are due every tick; the one waiting longer goes first.
  EXPECT_THAT(perTick, ElementsAre("pt", "z", "pt", "z"));
}

TEST_F(SonyViscaControllerTest, AbsoluteMovesGoOutAQuarterSecondLater) {
  startSony();
  camera->clearRecords();
  auto values = controller->getViscaState()->getModelValues();
  // half of the top step 24, the widest zoom
  auto expected = FakeViscaCamera::hex(
      SetPanTiltPositionCommand(values->panToRawPosition(0.2), 12, values->tiltToRawPosition(-0.1), 12, false, false)
          .getPayload());
  auto move = controller->moveToPosition(0.2, -0.1, 70.0 * std::numbers::pi / 180.0, 0.5);
  EXPECT_TRUE(controller->isBusyWithAction());
  scheduler.advanceBy(249ms);
  // Real time for a message sent too early to arrive; without it the count of zero would prove
  // little.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(count(expected), 0);
  scheduler.advanceBy(1ms);
  settle();
  EXPECT_EQ(count(expected), 1);
  // The 70 degree view is the widest, raw position 0000. The zoom goes out as a command of its own
  // without a speed byte, as supportsZoomPositionWithSpeed is false for Sony.
  EXPECT_EQ(count("81 01 04 47 00 00 00 00 FF"), 1);
  EXPECT_TRUE(controller->isBusyWithAction());

  // The second move takes over and cancels the first one's future. A speed of -1 is accepted here,
  // unlike the -0.5 in the next test.
  auto second = controller->moveToPosition(0.1, 0, 1.0, -1);
  EXPECT_TRUE(move.isCancelled());
  scheduler.advanceBy(6s);
  EXPECT_TRUE(second.isDone());
  EXPECT_FALSE(controller->isBusyWithAction());
}

// Any speed outside the move range would go out as the fastest step: it is refused and nothing is sent.
TEST_F(SonyViscaControllerTest, AMoveAtASpeedNoCameraTakesIsRefusedAndSendsNothing) {
  startSony();
  camera->clearRecords();
  // NaN is in the list because it fails every ordered comparison, so a check that merely looks for
  // values too low or too high would let it through.
  for (double speed : {5.0, 1e308, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(controller->moveToPosition(0.2, -0.1, 1.0, speed), std::invalid_argument) << speed;
  }
  EXPECT_FALSE(controller->isBusyWithAction());
  // Longer than the quarter second a move is held back, so one that was scheduled despite the
  // exception would show up.
  scheduler.advanceBy(300ms);
  settle();
  // rfind from position 0 is a prefix test: absolute pan/tilt moves begin with these bytes
  // whatever their target. Polling inquiries may be in the list, so it is not required to be
  // empty.
  for (const auto& message : messages()) EXPECT_NE(message.rfind("81 01 06 02", 0), 0u) << message;
}

TEST_F(SonyViscaControllerTest, ASilentCameraIsLostAfterFiveSecondsAndReconnectsWhenBack) {
  startSony(500);
  ASSERT_EQ(connection(), ConnectionState::CONNECTED);
  auto connectedAt = scheduler.nanoTime();
  camera->setScript({.silent = true});
  // The cap of 8 s ends the loop even if the loss is never noticed; the range check below then
  // fails.
  while (connection() == ConnectionState::CONNECTED && scheduler.nanoTime() - connectedAt < 8'000'000'000) {
    scheduler.advanceBy(500ms);
  }
  auto lostAfter = scheduler.nanoTime() - connectedAt;
  // The clock moves in steps of 500 ms, so the loss is expected within a band above five seconds
  // and not at an exact time.
  EXPECT_GE(lostAfter, 5'000'000'000);
  EXPECT_LE(lostAfter, 6'000'000'000);
  EXPECT_TRUE(log.contains("Lost VISCA connection to /" + block.host(2)));

  scheduler.advanceBy(1ms);  // the first attempt at once: silent, so no response
  EXPECT_TRUE(log.contains("VISCA reconnect attempt for /" + block.host(2) + " received no response") ||
              log.contains("VISCA reconnect attempt failed for /" + block.host(2) + ": "));
  EXPECT_EQ(connection(), ConnectionState::DISCONNECTED);

  camera->setScript({});
  scheduler.advanceBy(2s);
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  EXPECT_TRUE(log.contains("Reconnected VISCA controller at /" + block.host(2)));
}

TEST_F(SonyViscaControllerTest, ASilentCameraFailsTheSetUpAndCloseEndsAReconnectInTheHandshake) {
  camera->setScript({.silent = true});
  startSony();
  EXPECT_EQ(connection(), ConnectionState::DISCONNECTED);
  EXPECT_TRUE(log.contains("Failed to connect: Camera is not responding"));

  // The reconnect runs on another thread, blocked in the handshake's wait for the reset reply.
  std::thread runner([this] { scheduler.advanceBy(1ms); });
  // Gives the runner time to get into the handshake's wait; an earlier close() would test
  // something else.
  std::this_thread::sleep_for(200ms);
  auto closing = std::chrono::steady_clock::now();
  controller->close();
  runner.join();
  // The bound includes the join, so close() has to release the blocked reconnect as well as return
  // quickly itself.
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 900ms);
  // No reconnect or polling task may stay scheduled after the close.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  controller.reset();
}

// A move then says it was not sent, so its caller does not take the camera as on its way.
TEST_F(SonyViscaControllerTest, CommandsAreIgnoredWhileNotConnected) {
  // Created but not started, so no handshake has taken place.
  controller = SonyViscaPTZController::create(options(), context());
  controller->setMovement(1, 1, 1);
  auto refusal = MoveNotSentError::of(controller->moveToPosition(0, 0, 1, 1));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->reason(), MoveNotSentError::Reason::kNotConnected);
  EXPECT_STREQ(refusal->what(), "Camera is not connected");
  EXPECT_TRUE(MoveNotSentError::of(controller->returnToDefaultPosition()));
  EXPECT_FALSE(controller->isBusyWithAction());
  // Long enough for a delayed move or a polling tick to show itself, had either been scheduled.
  scheduler.advanceBy(1s);
  EXPECT_TRUE(camera->received().empty());
  // An ignored drive must not be recorded as the current speed either.
  EXPECT_EQ(controller->getState()->getPanSpeed(), 0.0);
}

TEST_F(SonyViscaControllerTest, GainLevelsAndTheGainReading) {
  auto plain = std::make_shared<PlainViscaController>(address(), scheduler, socket, scheduler.clock(), false);
  start(plain);
  camera->clearRecords();
  // The levels fit steps of 3: 7.4 gives 2, -3.0 is held at 0 and 60.0 at 15 (0F). The reading
  // below goes the other way, from level 4 to 12.0.
  for (double gain : {7.4, -3.0, 60.0}) {
    controller->setGain(gain).subscribe([](const std::monostate&) {}).release();
  }
  // Automatic gain has no VISCA command here: nothing is sent, and the request completes at once.
  auto automatic = controller->setGain(std::nullopt).first();
  EXPECT_TRUE(automatic.isDone());
  EXPECT_TRUE(log.contains("Automatic gain is not supported over VISCA"));
  settle();
  EXPECT_THAT(messages(),
              ElementsAre("81 01 04 4C 00 00 00 02 FF", "81 01 04 4C 00 00 00 00 FF", "81 01 04 4C 00 00 00 0F FF"));

  camera->setState({.gain = 4});
  std::optional<double> gain;
  auto reading = controller->getGain().subscribe([&](const double& value) { gain = value; });
  settle();
  // The first reading is due two seconds after the subscription: nothing at 1999 ms, the value one
  // millisecond later.
  scheduler.advanceBy(1999ms);
  EXPECT_FALSE(gain);
  scheduler.advanceBy(1ms);
  EXPECT_EQ(gain, 12.0);

  EXPECT_EQ(plain->getZoomCommand(1.0)->toString(), SetZoomSpeedCommand(ZoomDirection::TELE, 7).toString());
  EXPECT_EQ(plain->getZoomCommand(-0.5)->toString(), SetZoomSpeedCommand(ZoomDirection::WIDE, 3).toString());
  // The generic command clamps as well: 3.0 gives the same step 7 as 1.0.
  EXPECT_EQ(plain->getZoomCommand(3.0)->toString(), SetZoomSpeedCommand(ZoomDirection::TELE, 7).toString());
}

TEST_F(SonyViscaControllerTest, SonyGainIsNeverSent) {
  startSony();
  camera->clearRecords();
  controller->setGain(9).subscribe([](const std::monostate&) {}).release();
  std::optional<double> gain;
  auto reading = controller->getGain().subscribe([&](const double& value) { gain = value; });
  settle();
  // The fixed 0.0 arrives without any advance of the clock, whereas the generic reading takes two
  // seconds.
  EXPECT_EQ(gain, 0.0);
  EXPECT_TRUE(messages().empty());
}

TEST_F(SonyViscaControllerTest, ReadWaitsFollowThePolling) {
  startSony();
  std::optional<std::shared_ptr<PTZState>> next;
  auto refresh =
      controller->refreshPtzState(3s).subscribe([&](const std::shared_ptr<PTZState>& state) { next = state; });
  // The set-up ended at 100 ms, so this reaches 400 ms: pan/tilt was asked at 300, and zoom is not
  // due until 500.
  scheduler.advanceBy(300ms);  // pan/tilt
  std::this_thread::sleep_for(20ms);
  // One axis alone does not complete the refresh; it takes a new zoom reading as well.
  EXPECT_FALSE(next);
  scheduler.advanceBy(200ms);  // zoom
  std::this_thread::sleep_for(20ms);
  scheduler.advanceBy(10ms);
  EXPECT_TRUE(next);

  bool failed = false;
  camera->setScript({.silent = true});
  auto timedOut = controller->refreshPtzState(100ms).subscribe(
      runtime::Observer<std::shared_ptr<PTZState>>{.onError = [&](std::exception_ptr) { failed = true; }});
  // Just past the 100 ms limit: with the camera silent, the wait ends in an error and not in an
  // old state.
  scheduler.advanceBy(110ms);
  EXPECT_TRUE(failed);
}

// --- The ILME-FR7 ---

class Fr7ViscaControllerTest : public SonyViscaControllerTest {
 protected:
  // The fake reports this number in its identification, so the FR7 is recognised through the
  // normal set-up.
  int modelId() const override { return 0x051E; }
};

TEST_F(Fr7ViscaControllerTest, RecognisedWithTheStoredFocalRangeAndFineZoom) {
  startSony();
  auto state = sony()->getSonyState();
  EXPECT_EQ(state->getModel(), SonyModel::ILME_FR7);
  EXPECT_EQ(state->getModelName(), "Sony ILME-FR7/FR7K");
  auto values = std::dynamic_pointer_cast<const ptz::sony::ILMEFR7Values>(state->getModelValues());
  ASSERT_TRUE(values);
  // The view is 2 x atan(width / (2 x focal length)): 35.6 over 2 x 28 = 56.
  EXPECT_NEAR(values->fovFromRawPosition(0), 2 * std::atan(35.6 / 56), 1e-12);  // 28 mm

  state->setFr7FocalLengths(35, 128);
  // The same formula with the new shortest length of 35: 2 x atan(35.6 / 70).
  EXPECT_NEAR(state->getModelValues()->fovFromRawPosition(0), 0.9409624312210898, 1e-12);
  EXPECT_THROW(state->setFr7FocalLengths(50, 50), std::invalid_argument);
  // The refused range leaves the tables of 35 to 128 in use.
  EXPECT_NEAR(state->getModelValues()->fovFromRawPosition(0), 0.9409624312210898, 1e-12);

  camera->clearRecords();
  controller->setMovement(0, 0, 0.5);
  controller->setMovement(0, 0, 1.0);
  settle();
  // The speed travels as four half-bytes: 0.5 x 32766 = 16383 is 0x3FFF, sent as 03 0F 0F 0F, and
  // full speed is 0x7FFE.
  EXPECT_EQ(count("81 01 7E 04 17 02 03 0F 0F 0F FF"), 1);  // 16383
  EXPECT_EQ(count("81 01 7E 04 17 02 07 0F 0F 0E FF"), 1);  // 32766
}

}  // namespace
}  // namespace tavo::ptz::visca::sony
