/*
 * Drives the simulated camera through its command texts and checks both replies and positions.
 * Time passes only through clock.sleep on the simulated stopwatch, so positions can be compared
 * exactly. Most expected values follow from 50 raw units per speed step and second for pan and
 * tilt, and 30 for zoom.
 */
#include "ptz/panasonic/simulation/simulated_panasonic_ptz_client.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/simulated_stopwatch.h"

namespace tavo::ptz::panasonic::simulation {
namespace {

using namespace std::chrono_literals;

struct SimulatedCameraTest : ::testing::Test {
  core::SimulatedStopwatch clock;
  // Declared after the clock because it keeps a reference to it.
  SimulatedPanasonicPTZClient camera{clock};

  // Subscribes and waits for the reply; a failed stream throws here, which the malformed-command
  // test relies on.
  std::string ptz(const std::string& cmd) { return camera.sendPtzCommand(cmd, 1).first().get().value(); }
  std::string cam(const std::string& cmd) { return camera.sendCamCommand(cmd, 1).first().get().value(); }
};

TEST_F(SimulatedCameraTest, StartsStandingAtTheCentreAndWideEnd) {
  EXPECT_EQ(ptz("#APC"), "aPC80008000");
  EXPECT_EQ(ptz("#GZ"), "gz555");
}

TEST_F(SimulatedCameraTest, APositionMoveTakesOneSecond) {
  EXPECT_EQ(ptz("#APC2D098000"), "aPC2D098000");
  clock.sleep(500ms);
  EXPECT_EQ(camera.getPan(), 0x8000 + (0x2D09 - 0x8000) / 2);
  clock.sleep(500ms);
  EXPECT_EQ(ptz("#APC"), "aPC2D098000");
  clock.sleep(5s);
  EXPECT_EQ(camera.getPan(), 0x2D09);
}

TEST_F(SimulatedCameraTest, DrivesMoveBySpeedStepsUntilTheRangeEnds) {
  EXPECT_EQ(ptz("#PTS9950"), "pTS9950");
  clock.sleep(1s);
  EXPECT_EQ(camera.getPan(), 0x8000 - 2450);  // above 50 the raw pan falls, as on a real camera
  EXPECT_EQ(camera.getTilt(), 0x8000);
  clock.sleep(100s);
  // At 2450 units a second the 21239 units from the centre to this limit take under nine seconds.
  EXPECT_EQ(camera.getPan(), 0x2D09);

  EXPECT_EQ(ptz("#Z99"), "zS99");
  clock.sleep(1s);
  EXPECT_EQ(camera.getZoom(), 0x555 + 1470);
  clock.sleep(10s);
  EXPECT_EQ(camera.getZoom(), 0xFFF);
  ptz("#Z01");
  clock.sleep(1s);
  EXPECT_EQ(camera.getZoom(), 0xFFF - 1470);
  clock.sleep(10s);
  EXPECT_EQ(camera.getZoom(), 0x555);

  // A stop keeps the place; a move starts from the driven, clamped position.
  ptz("#PTS5050");
  clock.sleep(1s);
  EXPECT_EQ(ptz("#APC"), "aPC2D098000");
  ptz("#APC80008000");
  clock.sleep(500ms);
  // Starts from the limit and not from where 100 seconds of driving would have led: 11529 + 21239
  // / 2 = 22148.
  EXPECT_EQ(camera.getPan(), 0x2D09 + (0x8000 - 0x2D09) / 2);
}

TEST_F(SimulatedCameraTest, TheTiltRangeIsTheNarrowOne) {
  ptz("#PTS5099");
  clock.sleep(100s);
  EXPECT_EQ(camera.getTilt(), 0x5555);
  ptz("#PTS5001");
  clock.sleep(100s);
  EXPECT_EQ(camera.getTilt(), 0x8E38);
}

TEST_F(SimulatedCameraTest, WhatItDoesNotModelIsAnErrorReply) {
  // "#SWZ0" is refused here but echoed on the CAM interface below, since each interface knows its
  // own commands.
  for (const char* text : {"#PTV", "#D1", "#INS", "#SWZ0"}) EXPECT_EQ(ptz(text), std::string("ER1:") + text);
  EXPECT_EQ(cam("QID"), "ER1:QID");
  EXPECT_EQ(cam("#SWZ0"), "sWZ0");
  EXPECT_EQ(cam("#SWZ1"), "sWZ1");
  EXPECT_EQ(cam("OSJ:2D:0"), "OSJ:2D:0");
}

TEST_F(SimulatedCameraTest, MalformedSettingsFailAndChangeNothing) {
  // Longer than the bare query, so it is taken as a move whose first field ends past the text.
  EXPECT_THROW(ptz("#APC12"), std::out_of_range);
  EXPECT_THROW(ptz("#PTS5X50"), std::invalid_argument);
  EXPECT_THROW(ptz("#AXZ"), std::out_of_range);
  EXPECT_EQ(ptz("#APC"), "aPC80008000");
  try {
    // Needs no subscription, as the wrong res throws from the call.
    camera.sendPtzCommand("#APC", 2);
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "res must be 1");
  }
}

}  // namespace
}  // namespace tavo::ptz::panasonic::simulation
