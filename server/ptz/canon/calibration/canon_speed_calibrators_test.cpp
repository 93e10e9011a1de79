#include "ptz/canon/calibration/canon_speed_calibrators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/simulated_stopwatch.h"
#include "ptz/canon/scripted_canon_client.h"

namespace tavo::ptz::canon {
namespace {

using Parameters = std::map<std::string, std::string>;

class CanonCalibratorTest : public ::testing::Test {
 protected:
  core::SimulatedStopwatch clock;
  std::shared_ptr<test_support::ScriptedCanonClient> client = std::make_shared<test_support::ScriptedCanonClient>();
};

TEST_F(CanonCalibratorTest, SpeedsStartsAndRequests) {
  CanonPanSpeedCalibrator pan(clock, "cam", client, newCanonCalibratorExecutor());
  CanonZoomSpeedCalibrator zoom(clock, "cam", client, newCanonCalibratorExecutor());
  EXPECT_EQ(pan.getSpeedValues().size(), 10u);
  auto steps = zoom.getSpeedValues();
  ASSERT_EQ(steps.size(), 32u);
  EXPECT_EQ(steps[15], INT32_MIN);
  EXPECT_EQ(steps[16], 0);
  EXPECT_EQ(zoom.getStartingPosition(INT32_MIN), 570);
  EXPECT_EQ(zoom.getStartingPosition(0), 7300);
  EXPECT_EQ(pan.getStartingPosition(10), -16900);
  EXPECT_NE(pan.getExecutor(), zoom.getExecutor());

  pan.sendSpeedCommand(5000);
  pan.sendStopCommand();
  zoom.sendSpeedCommand(INT32_MIN);
  zoom.sendSpeedCommand(0);
  zoom.sendSpeedCommand(-7);
  zoom.sendStopCommand();
  auto sent = client->sent();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0],
            (Parameters{{"c.1.pan", "right"}, {"c.1.pan.speed.ratio", "1000"}, {"c.1.pan.speed.mode", "auto1"}}));
  EXPECT_EQ(sent[1], (Parameters{{"c.1.pan", "stop"}, {"c.1.pan.speed.ratio", "1"}, {"c.1.pan.speed.mode", "auto1"}}));
  EXPECT_EQ(sent[2], (Parameters{{"c.1.zoom", "wide"}, {"c.1.zoom.speed", "0"}}));
  EXPECT_EQ(sent[3], (Parameters{{"c.1.zoom", "tele"}, {"c.1.zoom.speed", "0"}}));
  EXPECT_EQ(sent[4], (Parameters{{"c.1.zoom", "wide"}, {"c.1.zoom.speed", "7"}}));
  EXPECT_EQ(sent[5], (Parameters{{"c.1.zoom", "stop"}, {"c.1.zoom.speed", "0"}}));
}

TEST_F(CanonCalibratorTest, PositionsReadBackInHundredthsOfADegree) {
  CanonPanSpeedCalibrator pan(clock, "cam", client, newCanonCalibratorExecutor());
  pan.getState().update({"c.1.pan", "-16900"});
  EXPECT_EQ(pan.queryPosition(), -16900);
  pan.getState().update({"c.1.pan", "-16373"});
  EXPECT_EQ(pan.queryPosition(), -16373);
  pan.getState().update({"c.1.pan", "12345"});
  EXPECT_EQ(pan.queryPosition(), 12345);
}

TEST_F(CanonCalibratorTest, AFailedRequestFailsTheTryAndTheRunClosesTheState) {
  CanonZoomSpeedCalibrator zoom(clock, "cam", client, newCanonCalibratorExecutor());
  client->failReplies(true);
  EXPECT_THROW(zoom.sendStopCommand(), std::runtime_error);
  zoom.tryCloseClient();
  EXPECT_EQ(zoom.getState().getConnectionState(), ConnectionState::DISCONNECTED);
}

}  // namespace
}  // namespace tavo::ptz::canon
