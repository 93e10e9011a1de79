// The Canon controller against a camera on loopback HTTP, with real time and threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>
#include <thread>

#include "core/stopwatch.h"
#include "devices/testing/log_capture.h"
#include "ptz/canon/canon_ptz_controller.h"
#include "runtime/scheduled_thread_pool.h"
#include "testing/fake_canon_camera.h"

namespace tavo::ptz::canon {
namespace {

using devices::testing::LogCapture;
using tavo::testing::FakeCanonCamera;
using ::testing::UnorderedElementsAre;
using namespace std::chrono_literals;
using Pair = std::pair<std::string, std::string>;

// The clock and the pool outlive every controller, as the server's own do.
struct CanonWireFixture : ::testing::Test {
  core::Stopwatch clock;
  runtime::ScheduledThreadPool pool{runtime::PoolOptions{.name = "canon-test", .threads = 2}};
  FakeCanonCamera camera;

  // Returns a controller that has already received a zoom reading, so tests can go on without
  // waiting for the stream themselves. Camera knobs that affect the opening must be set before
  // this call. The check is an EXPECT because ASSERT macros cannot be used in a function that
  // returns a value.
  std::unique_ptr<CanonPTZController> connected() {
    auto controller = std::make_unique<CanonPTZController>(camera.host(), pool, clock, std::nullopt);
    toFuture(controller->setup()).get(5s);
    auto state = controller->canonState();
    EXPECT_TRUE(camera.waitFor([&](const auto&) { return state->getZoomReadCount() > 0; }, 5s));
    return controller;
  }
};

TEST_F(CanonWireFixture, SetupOpensTheInformationStream) {
  LogCapture log;
  // With this separator the lines look like "c.1.pan:=-16900", so the reader has to drop the colon
  // from the key.
  camera.setKnobs({.separator = ":="});
  camera.setState({.pan = -16900, .zoomSpeedMax = 7});
  auto controller = connected();
  auto requests = camera.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/-wvhttp-01-/info.cgi");
  EXPECT_EQ(requests[0].parameters,
            (FakeCanonCamera::Parameters{{"item", "c"}, {"type", "stream"}, {"interval", "33"}}));
  EXPECT_EQ(requests[0].accept, "multipart/x-mixed-replace;boundary=boundary");
  EXPECT_TRUE(log.contains("Connecting (ptz state)"));
  EXPECT_TRUE(log.contains("Connecting completed (ptz state)"));
  EXPECT_TRUE(log.contains("Camera has a maximum zoom speed of 7!"));
  auto state = controller->getState();
  // -16900 hundredths of a degree are -169 degrees, compared in radians.
  EXPECT_NEAR(state->getPanAngle(), -169.0 * std::numbers::pi / 180, 1e-9);
  EXPECT_EQ(state->getConnectionState(), ConnectionState::CONNECTED);
  EXPECT_EQ(state->getModelName(), "VB-H45");
}

TEST_F(CanonWireFixture, AMovementIsOnePostAndASecondOneWaitsForNothing) {
  auto controller = connected();
  // Slowed down after the connection is up, so that the second movement below comes while the
  // first request is still under way.
  camera.setKnobs({.controlDelay = 300ms});
  controller->setMovement(1, 0, 0);
  ASSERT_TRUE(camera.waitFor([](const auto& c) { return !c.controlRequests().empty(); }, 3s));
  controller->setMovement(0.5, 0.5, 0);
  // Longer than the 300 ms delay, so a second movement queued behind the first would have shown up
  // as another POST by now.
  std::this_thread::sleep_for(500ms);
  auto posts = camera.controlRequests();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  // The matcher ignores the order of the fields but allows no extra ones. The axes at rest are
  // sent as well, as an explicit "stop" with the lowest ratio of 1 for tilt and speed 0 for zoom.
  EXPECT_THAT(posts[0].parameters,
              UnorderedElementsAre(Pair{"c.1.pan", "right"}, Pair{"c.1.pan.speed.ratio", "118"},
                                   Pair{"c.1.pan.speed.mode", "auto1"}, Pair{"c.1.pan.ramp", "2"},
                                   Pair{"c.1.tilt", "stop"}, Pair{"c.1.tilt.speed.ratio", "1"},
                                   Pair{"c.1.tilt.speed.mode", "auto1"}, Pair{"c.1.tilt.ramp", "0"},
                                   Pair{"c.1.zoom", "stop"}, Pair{"c.1.zoom.speed", "0"}));
  EXPECT_EQ(posts[0].accept, "text/plain;charset=UTF-8");
}

TEST_F(CanonWireFixture, PositionsAndGainOnTheWire) {
  auto controller = connected();
  controller->moveToPosition(0.5, -0.3, std::numbers::pi, 0.7);
  ASSERT_TRUE(camera.waitFor([](const auto& c) { return c.controlRequests().size() == 1; }, 3s));
  // Radians become hundredths of a degree with the fraction cut off: 0.5 is 28.6479 degrees and
  // gives 2864, -0.3 is -17.1887 degrees and gives -1718. Pi would be 18000 and is held at the
  // zoom limit of 7300.
  EXPECT_THAT(camera.controlRequests()[0].parameters,
              UnorderedElementsAre(Pair{"c.1.pan", "2864"}, Pair{"c.1.tilt", "-1718"}, Pair{"c.1.zoom", "7300"},
                                   Pair{"c.1.zoom.speed", "127"}));
  // Gain is sent at ten times its value, 2.5 as "25".
  toFuture(controller->setGain(2.5)).get(5s);
  EXPECT_THAT(camera.controlRequests().back().parameters, UnorderedElementsAre(Pair{"c.1.me.gain", "25"}));
  // The camera reports the new position on its stream.
  auto state = controller->getState();
  // The 2864 that was sent is 28.64 degrees or 0.49986 radians, a little less than the 0.5 asked
  // for.
  EXPECT_TRUE(camera.waitFor([&](const auto&) { return std::abs(state->getPanAngle() - 0.4999) < 0.001; }, 3s));
}

TEST_F(CanonWireFixture, AnEndedStreamIsReopenedAndBadLinesAreSkipped) {
  LogCapture log;
  // The first extra line has a key with no known meaning, the second a tilt that is not a number.
  // The second makes the item handler throw, which the reader logs before it reads on.
  camera.setKnobs({.extraLines = {"c.1.pan.extra=1", "c.1.tilt=abc"}, .endAfterParts = 3});
  auto controller = connected();
  auto state = controller->canonState();
  // The second stream delivers too: three parts each.
  ASSERT_TRUE(camera.waitFor([&](const auto& c) { return c.streamsOpened() >= 2 && state->getZoomReadCount() > 3; }, 5s));
  // Logged when the transfer ends without close() having been called, as it does here after three
  // parts.
  EXPECT_TRUE(log.contains("EOS"));
  EXPECT_TRUE(log.contains("Input stream closed. Reconnecting..."));
  EXPECT_TRUE(log.contains("Failed to read line: "));
}

TEST_F(CanonWireFixture, ACameraThatHangsUpAtOnceIsNotHammered) {
  LogCapture log;
  camera.setKnobs({.endAfterParts = 0});
  // Built by hand because connected() waits for a zoom reading, and a stream that ends after zero
  // parts brings none. setup() has to complete all the same.
  auto controller = std::make_unique<CanonPTZController>(camera.host(), pool, clock, std::nullopt);
  toFuture(controller->setup()).get(5s);
  std::this_thread::sleep_for(2500ms);
  // At once, then after 1 s and 2 s pauses.
  EXPECT_GE(camera.streamsOpened(), 2);
  // A range, not an exact number, because the pauses run in real time. A loop that reopened
  // without pausing would go far beyond it.
  EXPECT_LE(camera.streamsOpened(), 3);
  EXPECT_EQ(controller->getState()->getConnectionState(), ConnectionState::DISCONNECTED);

  camera.stop();  // refused connections are retried the same way
  std::this_thread::sleep_for(100ms);
  // Closing must also work while the camera is gone and the controller is still trying to reach
  // it.
  controller->close();
}

TEST_F(CanonWireFixture, AfterCloseNothingMoreIsRequested) {
  auto controller = connected();
  controller->close();
  // close() itself sends one last control request. The test waits for it here so that it is part
  // of the count taken below.
  ASSERT_TRUE(camera.waitFor([](const auto& c) { return c.controlRequests().size() == 1; }, 3s));
  EXPECT_EQ(camera.controlRequests()[0].parameters.front().first.substr(0, 4), "c.1.");
  auto count = camera.requests().size();
  controller->setMovement(1, 0, 0);
  controller->moveToPosition(0, 0, 1, 1);
  std::this_thread::sleep_for(300ms);
  // The count covers stream requests as well as control requests, so this also shows that the
  // stream was not opened again.
  EXPECT_EQ(camera.requests().size(), count);
  EXPECT_EQ(controller->getState()->getConnectionState(), ConnectionState::DISCONNECTED);
}

TEST_F(CanonWireFixture, AHostTextCannotAimAnywhereElse) {
  // In a URL a "/" would end the host and begin the path, and "@" would turn the text before it
  // into user information. The constructor refuses such text, and an empty one, before a
  // controller exists.
  for (std::string host : {"", "cam/evil", "a@b"}) {
    try {
      CanonPTZController controller(host, pool, clock, std::nullopt);
      ADD_FAILURE() << host;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), "Invalid camera host: " + host);
    }
  }
}

}  // namespace
}  // namespace tavo::ptz::canon
