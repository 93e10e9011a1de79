// The Panasonic controller against a camera on loopback HTTP, with real time and threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/stopwatch.h"
#include "devices/testing/log_capture.h"
#include "ptz/panasonic/panasonic_ptz_controller.h"
#include "runtime/scheduled_thread_pool.h"
#include "testing/fake_panasonic_camera.h"

namespace tavo::ptz::panasonic {
namespace {

using devices::testing::LogCapture;
using testing::FakePanasonicCamera;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;

// The clock and the pool outlive every controller and its late replies, as the server's own do.
struct WireFixture : ::testing::Test {
  // Members are destroyed in reverse order, so the camera goes first, then the pool, and the clock
  // last.
  core::Stopwatch clock;
  runtime::ScheduledThreadPool pool{runtime::PoolOptions{.name = "ptz-test", .threads = 2}};
  FakePanasonicCamera camera;

  // The model id must be set before setup, which asks the camera for it. get blocks until setup is
  // done and rethrows its failure, so a test continues with a working controller or not at all.
  std::unique_ptr<PanasonicPTZController> connected(const std::string& model) {
    camera.setModelId(model);
    auto controller = std::make_unique<PanasonicPTZController>(camera.host(), pool, clock,
                                                               PanasonicPTZController::Settings{});
    toFuture(controller->setup()).get(10s);
    return controller;
  }
  // Requests without a cmd are skipped, and copies are returned, so a later clearRequests does not
  // affect the result.
  std::vector<FakePanasonicCamera::Request> requestsStarting(std::string_view prefix) const {
    std::vector<FakePanasonicCamera::Request> found;
    for (const auto& request : camera.requests()) {
      if (request.cmd && request.cmd->starts_with(prefix)) found.push_back(request);
    }
    return found;
  }
};

TEST_F(WireFixture, SetupSendsFourRequestsAtOnceThenPollsTheCombinedQuery) {
  LogCapture log;
  auto controller = connected("AW-UE150");
  auto requests = camera.requests();
  // At least four, not exactly four, because polling may have begun by the time the list is read.
  ASSERT_GE(requests.size(), 4u);
  std::vector<std::string> setup;
  for (int i = 0; i < 4; ++i) {
    setup.push_back(requests[i].path + "?" + requests[i].rawQuery);
    EXPECT_EQ(requests[i].accept, "text/plain;charset=UTF-8");
    // Waiting for one reply before sending the next would spread the requests out; the bound is
    // loose because threads and sockets are real.
    EXPECT_LT(requests[i].at - requests[0].at, 500ms) << "sent together, not one after another";
  }
  // The order of arrival is open, as the four go out together. The raw query shows the escaping: #
  // must arrive as %23, or it would start a fragment and cut the command off.
  EXPECT_THAT(setup, UnorderedElementsAre("/cgi-bin/aw_cam?cmd=QID&res=1", "/cgi-bin/aw_ptz?cmd=%23SWZ0&res=1",
                                          "/cgi-bin/aw_cam?cmd=OSJ%3A2D%3A0&res=1", "/cgi-bin/aw_ptz?cmd=%23INS&res=1"));
  EXPECT_TRUE(log.contains("Detected PTZ model: AW_UE150"));
  EXPECT_TRUE(log.contains("Detected install position: DESKTOP"));
  EXPECT_EQ(controller->getState()->getConnectionState(), ConnectionState::CONNECTED);
  // Still within the first second, so the idle limit does not yet slow the polls.
  std::this_thread::sleep_for(400ms);
  EXPECT_GE(requestsStarting("#PTV").size(), 2u);
  EXPECT_TRUE(requestsStarting("#GZ").empty());
}

TEST_F(WireFixture, ACameraWithoutTheCombinedQueryIsPolledInTurnsAndRarelyWhenIdle) {
  auto controller = connected("AW-HE40");
  // Long enough for the active first second and several idle intervals after it.
  std::this_thread::sleep_for(2500ms);
  std::vector<FakePanasonicCamera::Request> polls;
  for (const auto& request : camera.requests()) {
    if (request.cmd == "#GZ" || request.cmd == "#APC") polls.push_back(request);
  }
  ASSERT_GE(polls.size(), 4u);
  EXPECT_EQ(polls[0].cmd, "#GZ");
  EXPECT_EQ(polls[1].cmd, "#APC");
  EXPECT_EQ(polls[2].cmd, "#GZ");
  // The camera stands still: after its first second, at most one poll every half second.
  auto idleFrom = polls[0].at + 1200ms;
  // Pairs that begin before the idle time are skipped; the 1200 ms and 450 ms leave room for timer
  // jitter around the nominal 1000 and 500.
  for (std::size_t i = 1; i < polls.size(); ++i) {
    if (polls[i - 1].at < idleFrom) continue;
    EXPECT_GE(polls[i].at - polls[i - 1].at, 450ms) << i;
  }
}

TEST_F(WireFixture, MovementIsSentByTheTicksAndEndsHalfASecondAfterTheLastCall) {
  auto controller = connected("AW-UE150");
  // Drops the setup requests, one of which is a #SWZ0 that has nothing to do with movement.
  camera.clearRequests();
  auto start = FakePanasonicCamera::Clock::now();
  // Calls arrive every 20 ms, so the drive does not run out before the last one.
  while (FakePanasonicCamera::Clock::now() - start < 300ms) {
    controller->setMovement(0.3, 0.1, 0.2);
    std::this_thread::sleep_for(20ms);
  }
  auto lastCall = FakePanasonicCamera::Clock::now();
  std::this_thread::sleep_for(1200ms);
  auto drives = requestsStarting("#PTS");
  auto zooms = requestsStarting("#Z");
  ASSERT_FALSE(drives.empty());
  ASSERT_FALSE(zooms.empty());
  // The first drive has to be a real movement; 50 for both axes would mean standing.
  EXPECT_NE(drives[0].cmd, "#PTS5050");
  // Polls go on regardless and are left out. Whatever came before the last call has a negative
  // difference and passes, so the bound concerns the trailing commands: half a second plus 150 ms
  // of slack.
  for (const auto& request : camera.requests()) {
    if (request.cmd == "#PTV") continue;
    EXPECT_LT(request.at - lastCall, 500ms + 150ms) << *request.cmd;
  }
}

TEST_F(WireFixture, AFastMoveSendsOnePositionAndOneZoomCommand) {
  struct Case {
    const char* model;
    const char* positionPrefix;
    std::size_t length;
    const char* ending;
  };
  // The lengths are 4 characters of command and 8 hex digits, plus the 3 characters of the ending
  // for #APS. An empty ending matches any text.
  for (auto c : {Case{"AW-UE150", "#APS", 15, "1D2"}, Case{"AW-HE40", "#APC", 12, ""}}) {
    SCOPED_TRACE(c.model);
    camera.clearRequests();
    auto controller = connected(c.model);
    auto move = controller->moveToPosition(0.4, 0.1, 0.5, -1);
    std::this_thread::sleep_for(400ms);
    auto positions = requestsStarting(c.positionPrefix);
    // On AW-HE40 the periodic position query is the bare #APC, which shares its prefix with the
    // move command, so it is removed before counting.
    positions.erase(std::remove_if(positions.begin(), positions.end(), [](const auto& r) { return r.cmd == "#APC"; }),
                    positions.end());
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].cmd->size(), c.length);
    EXPECT_TRUE(positions[0].cmd->ends_with(c.ending));
    EXPECT_EQ(requestsStarting("#AXZ").size(), 1u);
    // The move has to finish by itself, well after both commands were sent.
    EXPECT_TRUE(move.waitFor(8s));
    controller->close();
  }
}

TEST_F(WireFixture, CloseStopsTheCameraAndRawCommandsPassAsTheyAre) {
  // The line ending is part of the reply to show that a raw command returns the text untrimmed.
  camera.setOverride("#APC", {.reply = "aPC80008000\r\n"});
  auto controller = connected("AW-UE150");
  EXPECT_EQ(controller->sendRawCommand("#APC", PanasonicPTZCommandEndpoint::PTZ).first().get(5s), "aPC80008000\r\n");
  auto raw = requestsStarting("#APC");
  // This model polls with #PTV, so the single #APC can only be the raw command.
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].path + "?" + raw[0].rawQuery, "/cgi-bin/aw_ptz?cmd=%23APC&res=1");

  camera.clearRequests();
  controller->close();
  ASSERT_TRUE(camera.waitForRequests(2, 3s));
  // Leaves time for a stray poll to arrive; the exact match below would then fail, as it allows
  // just the two stop commands.
  std::this_thread::sleep_for(200ms);
  EXPECT_THAT(camera.commands(), UnorderedElementsAre("#PTS5050", "#Z50"));
}

TEST_F(WireFixture, ACameraThatNeverAnswersFailsSetupAfterTwoSeconds) {
  LogCapture log;
  camera.setOverride("*", {.silent = true});
  // Built directly instead of through connected, whose get would throw when setup fails.
  PanasonicPTZController controller(camera.host(), pool, clock, {});
  auto start = std::chrono::steady_clock::now();
  auto setup = toFuture(controller.setup());
  EXPECT_TRUE(setup.waitFor(10s));
  auto waited = std::chrono::steady_clock::now() - start;
  // Slightly under two seconds, to allow for differences between the timers.
  EXPECT_GE(waited, 1900ms);
  EXPECT_LT(waited, 5s);
  EXPECT_TRUE(setup.hasError());
  // All four requests go unanswered, yet the failure is logged once.
  EXPECT_EQ(log.matching("Failed to setup PTZ controller: ").size(), 1u);
  EXPECT_EQ(controller.getState()->getConnectionState(), ConnectionState::DISCONNECTED);
  std::this_thread::sleep_for(300ms);
  // Just the four setup requests: after a failed setup no polling has started.
  EXPECT_EQ(camera.requests().size(), 4u) << "no task runs";
}

TEST_F(WireFixture, AHostTextCannotAimAnywhereElse) {
  try {
    // The path and query characters are refused in the constructor, before any request could be
    // built from the text.
    PanasonicPTZController controller("cam.local/evil?x=", pool, clock, {});
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Invalid camera host: cam.local/evil?x=");
  }
}

}  // namespace
}  // namespace tavo::ptz::panasonic
