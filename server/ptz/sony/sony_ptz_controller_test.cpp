/*
 * Drives the controller against a fake HTTP camera and checks the requests it receives, the
 * resulting state and the log. Requests travel on real threads in real time, hence the bounded
 * waits, while polls and refresh time-outs move with the virtual scheduler. Most tests call
 * setUp() first, which leaves one system inquiry in the camera's record, then script the camera's
 * answers and trigger moves or polls. The last test checks the client's host rule without a
 * camera.
 */
#include "ptz/sony/sony_ptz_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numbers>
#include <thread>

#include "devices/testing/log_capture.h"
#include "ptz/move_not_sent_error.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/eventually.h"
#include "testing/fake_sony_cgi_camera.h"

namespace tavo::ptz::sony {
namespace {

using namespace std::chrono_literals;
using tavo::testing::FakeSonyCgiCamera;
using Query = std::map<std::string, std::string>;

using tavo::testing::eventually;

// A controller of the fake camera: real HTTP and a real clock (moves are spaced by it), the polling on virtual
// time so each poll is the test's to trigger.
class SonyCgiControllerTest : public ::testing::Test {
 protected:
  // Closing also asks for the return home, so a connected fake camera may receive one more command
  // after the test body.
  void TearDown() override {
    if (controller) controller->close();
  }
  void build(const std::string& user = "admin", const std::string& pass = "secret") {
    controller = std::make_shared<SonyPTZController>(camera.host(), scheduler, clock, std::nullopt, user, pass);
  }
  // Not the framework's SetUp(): a test calls it itself, after scripting the camera if the
  // inquiry's answer matters. It returns once the system inquiry has ended, whether or not it
  // succeeded.
  void setUp() {
    build();
    setupSubscription =
        controller->setup().subscribe(runtime::Observer<std::monostate>{.onComplete = [this] { setupDone = true; }});
    ASSERT_TRUE(eventually([&] { return setupDone.load(); }));
  }
  void poll() {
    auto before = camera.requests().size();
    // One second is the poll period, so this runs one scheduled poll.
    scheduler.advanceBy(1s);
    ASSERT_TRUE(eventually([&] { return camera.requests().size() > before; }));
    // The camera records the request before the controller has dealt with the answer, so seeing
    // the request is not enough.
    std::this_thread::sleep_for(30ms);  // the answer's handling
  }
  // Leaves out the inquiries, so counts and indexes refer to move commands alone.
  std::vector<Query> commands() const {
    std::vector<Query> found;
    for (const auto& request : camera.requests()) {
      if (request.path == "/command/ptzf.cgi") found.push_back(request.query);
    }
    return found;
  }
  bool waitForCommands(std::size_t count) {
    return eventually([&] { return commands().size() >= count; });
  }
  ConnectionState connection() const { return controller->getState()->getConnectionState(); }

  // The order of these members matters: the controller refers to the clock and scheduler and is
  // declared after them, so it is destroyed first.
  FakeSonyCgiCamera camera;
  core::Stopwatch clock;
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<SonyPTZController> controller;
  runtime::Subscription setupSubscription;
  std::atomic<bool> setupDone{false};
  devices::testing::LogCapture log;
};

TEST_F(SonyCgiControllerTest, SetUpIdentifiesTheCameraAndPollingReadsItsPosition) {
  camera.setModelName("ILME-FR7");
  camera.setState({.pan = -40103, .tilt = 0, .zoom = 16384});
  build();
  EXPECT_EQ(controller->getState()->getModelName(), "Unknown");
  // Without a reading there is no zoom to judge, so the answer is false.
  EXPECT_FALSE(controller->getState()->isCloseToZoomLimit(true));
  setupSubscription =
      controller->setup().subscribe(runtime::Observer<std::monostate>{.onComplete = [this] { setupDone = true; }});
  ASSERT_TRUE(eventually([&] { return setupDone.load(); }));
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  EXPECT_EQ(controller->getState()->getModelName(), "ILME-FR7");
  EXPECT_EQ(controller->getSonyState()->getModel(), SonyModel::ILME_FR7);
  // The first setup() has already scheduled the poll, so the second is refused.
  EXPECT_THROW(controller->setup(), std::logic_error);

  poll();
  auto position = controller->getState()->getCurrentPosition();
  ASSERT_TRUE(position);
  EXPECT_NEAR(position->pan(), 170 * std::numbers::pi / 180, 1e-9);  // the FR7's own pan table
  EXPECT_NEAR(position->fov(), 0.27635269027533876, 1e-9);
  EXPECT_EQ(controller->getState()->getPanTiltFov(), *position);
  EXPECT_EQ(controller->getSonyState()->getReadCount(), 1);
  auto request = camera.requests().back();
  EXPECT_EQ(request.query, (Query{{"inq", "ptzf"}}));
  // The root is the referer at first; a later test finds "/index.html" after a 403.
  EXPECT_EQ(request.referer, "http://" + camera.host() + "/");
}

TEST_F(SonyCgiControllerTest, ContinuousMovesAreOneRequestWithSpeedsFromTheModelTable) {
  setUp();
  controller->setMovement(0.5, 0, 0);
  ASSERT_TRUE(waitForCommands(1));
  auto values = controller->getSonyState()->getModelValues();
  double fov = SonyPTZState::kInitialFov;
  // Taken from the table with the same scaling by the view, so the test follows the model's
  // numbers instead of repeating one.
  auto step = values->panToRawSpeed(0.5 * fov);
  // The tilt part is still 1 although nothing tilts, because 1 is the lowest raw speed.
  EXPECT_EQ(commands()[0], (Query{{"PanTiltMove", "right," + std::to_string(step) + ",1"},
                                  {"PanTiltSpeedStep", "extended"},
                                  {"ZoomMove", "stop,0"}}));
  EXPECT_NEAR(controller->getState()->getPanSpeed(), 0.5 * fov, 1e-12);

  struct Case {
    double zoom;
    std::string expected;
  };
  for (const auto& c : std::vector<Case>{{-1.0, "wide,32766"}, {0.25, "tele,12288"}}) {
    // Longer than the 100 ms spacing, or the next move would be skipped and the wait below would
    // fail.
    std::this_thread::sleep_for(120ms);
    auto before = commands().size();
    controller->setMovement(0, 0, c.zoom);
    ASSERT_TRUE(waitForCommands(before + 1));
    EXPECT_EQ(commands().back().at("ZoomMove"), c.expected);
    // With both axes at rest, the stop lies in the direction word while the speeds stay at 1.
    EXPECT_EQ(commands().back().at("PanTiltMove"), "stop,1,1");
  }
}

TEST_F(SonyCgiControllerTest, MovesAreThinnedToOnePer100MillisecondsAfterTheAnswer) {
  setUp();
  controller->setMovement(0.2, 0, 0);
  ASSERT_TRUE(waitForCommands(1));
  // This line is logged after the time is stamped and the permit released, so the next move meets
  // the spacing rule and not the permit.
  ASSERT_TRUE(eventually([&] { return log.contains("Camera responded: ''"); }));
  controller->setMovement(0.3, 0.1, 0);
  EXPECT_TRUE(log.contains("Skipping; not enough time"));
  EXPECT_GT(controller->getState()->getTiltSpeed(), 0.0);  // the speeds are kept all the same
  std::this_thread::sleep_for(120ms);
  controller->setMovement(0.3, 0.1, 0);
  EXPECT_TRUE(waitForCommands(2));
}

TEST_F(SonyCgiControllerTest, OneCommandIsInFlightAtATime) {
  setUp();
  // The camera takes requests but does not answer, which keeps the permit held until the client's
  // time-out.
  camera.setScript({.silent = true});
  controller->setMovement(0.2, 0, 0);
  // Two requests: the system inquiry from setUp() and the move.
  ASSERT_TRUE(eventually([&] { return camera.requests().size() == 2; }));
  controller->setMovement(0.2, 0, 0.5);
  EXPECT_TRUE(log.contains("Skipping") || log.contains("lock is still being held"));
  // The dropped move says so: its caller must not take the camera as on its way.
  auto refusal = MoveNotSentError::of(controller->moveToPosition(0.1, 0.1, 1.0, 1.0));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->reason(), MoveNotSentError::Reason::kBusy);
  EXPECT_TRUE(log.contains("Skipping absolute movement command because lock is still being held"));
  // Still two: neither of the dropped moves reached the camera.
  EXPECT_EQ(camera.requests().size(), 2u);
  // The request fails after its 2 s; the lock is free again.
  EXPECT_TRUE(eventually([&] { return log.contains("Error while sending camera movement request"); }, 4s));
  camera.setScript({});
  // The call waits for the permit, so its return shows that the permit is free. It is false
  // because the one absolute move was refused before it was tracked.
  EXPECT_FALSE(controller->isBusyWithAction());
}

// A move the camera refuses is over when its answer comes, and a camera the poll has lost is sent none: neither
// is waited for (nor holds cuts) as if the camera were on its way.
TEST_F(SonyCgiControllerTest, AMoveRefusedOrToALostCameraIsNotWaitedFor) {
  setUp();
  camera.setScript({.status = 403});
  auto refused = controller->moveToPosition(0.1, 0.1, 1.0, 1.0);
  ASSERT_TRUE(eventually([&] { return refused.isDone(); }));
  EXPECT_TRUE(refused.hasError());
  // An error and a cancellation mean different things here: the camera refused this move, whereas
  // a cancelled one was replaced by another.
  EXPECT_FALSE(refused.isCancelled());
  EXPECT_FALSE(controller->isBusyWithAction());

  // The 403 is still scripted, so this poll fails too and marks the camera as lost.
  poll();
  ASSERT_EQ(connection(), ConnectionState::DISCONNECTED);
  const auto sent = commands().size();
  // Going home takes the same path as any absolute move, so it is refused in the same way.
  for (auto move : {controller->moveToPosition(0.1, 0.1, 1.0, 1.0), controller->returnToDefaultPosition()}) {
    auto refusal = MoveNotSentError::of(move);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason(), MoveNotSentError::Reason::kNotConnected);
    EXPECT_STREQ(refusal->what(), "Camera is not connected");
  }
  EXPECT_FALSE(controller->isBusyWithAction());
  EXPECT_EQ(commands().size(), sent);
  camera.setScript({});
}

TEST_F(SonyCgiControllerTest, ReturnHomeWithoutAHomeGoesToTheWidestViewAhead) {
  setUp();
  auto move = controller->returnToDefaultPosition();
  ASSERT_TRUE(waitForCommands(1));
  EXPECT_TRUE(log.contains("No home position set, moving to 0, 0, Math.PI"));
  // The 1 is the lowest speed, from a requested -1, and the zoom 0000 is what a view of pi radians
  // maps to.
  EXPECT_EQ(commands()[0], (Query{{"AbsolutePanTilt", "00000,00000,1"}, {"AbsolutePTZF", "00000,00000,0000,0000"}}));
  EXPECT_TRUE(eventually([&] { return log.contains("Camera responded to abs movement: ''"); }));
  // No virtual time has passed, so no poll has reported a position and the move is still open
  // although the camera has answered.
  EXPECT_TRUE(controller->isBusyWithAction());  // until the polled position settles
  EXPECT_FALSE(move.isDone());
  // Answers to absolute moves do not stamp the spacing time, so this goes through at once. Zero
  // speeds still form a command and cancel the wait.
  controller->setMovement(0, 0, 0);  // a continuous move ends the wait
  EXPECT_TRUE(move.isCancelled());
}

TEST_F(SonyCgiControllerTest, ADigestCameraAuthenticatesOnTheFirstPollAndIsThenIdentified) {
  camera.setScript({.digestUser = std::pair{std::string("admin"), std::string("secret")}});
  camera.setModelName("ILME-FR7K");
  // The inquiry ends in a 401, yet set-up completes: its stream reports that the attempt is over,
  // and the connection state tells how it went.
  setUp();
  EXPECT_EQ(connection(), ConnectionState::DISCONNECTED);
  EXPECT_TRUE(log.contains("System inquiry failed"));
  // This request can carry a digest because the first answer brought the challenge it needs.
  poll();
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  auto requests = camera.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].status, 401);
  EXPECT_EQ(requests[1].status, 200);
  EXPECT_THAT(*requests[1].authorization, ::testing::StartsWith("Digest "));
  // The system inquiry follows the first answered poll, so the model is known after all.
  EXPECT_TRUE(eventually([&] { return controller->getSonyState()->getModel() == SonyModel::ILME_FR7; }));
  // Goes through the whole captured log, as the password must not appear in any message, including
  // those about failures.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(SonyCgiControllerTest, UnauthorizedKeepsTheStateAndForbiddenDisconnects) {
  setUp();
  camera.setScript({.status = 401});
  poll();
  EXPECT_TRUE(log.contains("Got Unauthorized response"));
  // A 401 on a poll is logged but does not change the connection, unlike the 403 below.
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);

  camera.setScript({.status = 403});
  poll();
  EXPECT_TRUE(log.contains("PTZF inquiry failed"));
  EXPECT_EQ(connection(), ConnectionState::DISCONNECTED);
  camera.setScript({});
  poll();
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  EXPECT_EQ(camera.requests().back().referer, "http://" + camera.host() + "/index.html");

  // Three numbers do not make a full position. The camera did answer, so the connection stays up
  // and just this reading is lost.
  camera.setScript({.body = std::string("AbsolutePTZF=1,2,3")});
  poll();
  EXPECT_TRUE(log.contains("Failed to parse PTZF response: AbsolutePTZF=1,2,3"));
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
}

TEST_F(SonyCgiControllerTest, RefreshWaitsForANewReadOrTimesOut) {
  setUp();
  std::atomic<bool> refreshed{false};  // set on the client's thread
  // Subscribing sends the inquiry itself, so no scheduled poll is needed, and the 3 s cannot run
  // out while virtual time stands still.
  auto refresh = controller->refreshPtzState(3s).subscribe([&](const std::shared_ptr<PTZState>&) { refreshed = true; });
  EXPECT_TRUE(eventually([&] { return refreshed.load(); }));
  EXPECT_EQ(controller->getSonyState()->getReadCount(), 1);

  camera.setScript({.silent = true});
  std::atomic<bool> failed{false};
  auto timedOut = controller->refreshPtzState(100ms).subscribe(
      runtime::Observer<std::shared_ptr<PTZState>>{.onError = [&](std::exception_ptr) { failed = true; }});
  // Steps past the 100 ms limit in virtual time, so the time-out fires without real waiting.
  scheduler.advanceBy(110ms);
  EXPECT_TRUE(failed.load());
  camera.setScript({});
}

TEST(SonyCgiClientTest, OnlyABareHostMayNameTheCamera) {
  // Credentials, a path, a query, a fragment, a space and an empty name are each refused, since
  // the value must be a host with at most a port.
  for (std::string host : {"admin:pw@camera", "camera/path", "camera?x=1", "camera#f", "a b", ""}) {
    try {
      SonyCGIClient client({.host = host});
      ADD_FAILURE() << host;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), "Invalid camera host: " + host);
    }
  }
  // An IPv6 address is accepted in brackets, which keep its colons apart from the port's.
  for (std::string host : {"camera.local", "10.0.0.9:8080", "[fe80::1]:80"}) {
    EXPECT_NO_THROW(SonyCGIClient({.host = host})) << host;
  }
}

}  // namespace
}  // namespace tavo::ptz::sony
