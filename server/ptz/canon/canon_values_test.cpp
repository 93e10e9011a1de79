/*
 * Checks the limits and scales applied to values before they go to the camera. CanonPTZAction
 * collects parameters from chained setters and is compared as a map, without sending, except for
 * one action that is executed against the scripted client. The remaining tests call the zoom,
 * focus and white-balance conversions directly, including their exact error texts.
 */
#include "ptz/canon/canon_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "ptz/canon/canon_ptz_action.h"
#include "ptz/canon/scripted_canon_client.h"

namespace tavo::ptz::canon {
namespace {

using Parameters = std::map<std::string, std::string>;

TEST(CanonValuesTest, SettersClampAndLaterOnesReplace) {
  auto client = std::make_shared<test_support::ScriptedCanonClient>();
  struct Case {
    std::function<void(CanonPTZAction&)> set;
    Parameters expected;
  };
  // Out-of-range input is pulled to the nearest limit, not refused: pan 20000 becomes 17000 and a
  // speed ratio of 0 becomes 1, even for STOP. Direction and position share the key "c.1.pan", so
  // the later call wins. Frame coordinates are fractions of 9999 with the remainder cut off: 0.5
  // gives 4999.5 and so 4999, while -0.2 and NaN give 0 and 1.3 gives 9999.
  const Case cases[] = {
      {[](auto& a) { a.pan(20000); }, {{"c.1.pan", "17000"}}},
      {[](auto& a) { a.tilt(-5000); }, {{"c.1.tilt", "-3000"}}},
      {[](auto& a) { a.zoom(18000); }, {{"c.1.zoom", "7300"}}},
      {[](auto& a) { a.zoom(0); }, {{"c.1.zoom", "570"}}},
      {[](auto& a) { a.panSpeed(5).tiltSpeed(20000); }, {{"c.1.pan.speed", "10"}, {"c.1.tilt.speed", "10000"}}},
      {[](auto& a) { a.gain(400).panRamp(3).tiltRamp(-1); },
       {{"c.1.me.gain", "330"}, {"c.1.pan.ramp", "2"}, {"c.1.tilt.ramp", "0"}}},
      {[](auto& a) { a.panSpeedRatio(PanDirection::STOP, 0); },
       {{"c.1.pan", "stop"}, {"c.1.pan.speed.ratio", "1"}, {"c.1.pan.speed.mode", "auto1"}}},
      {[](auto& a) { a.tiltSpeedRatio(TiltDirection::DOWN, 2000); },
       {{"c.1.tilt", "down"}, {"c.1.tilt.speed.ratio", "1000"}, {"c.1.tilt.speed.mode", "auto1"}}},
      {[](auto& a) { a.zoomSpeed(ZoomDirection::WIDE, 200); }, {{"c.1.zoom", "wide"}, {"c.1.zoom.speed", "127"}}},
      {[](auto& a) { a.pan(100).panSpeed(PanDirection::LEFT); }, {{"c.1.pan", "left"}}},
      {[](auto& a) { a.autoFocusCoordinates(-0.2, 1.3); },
       {{"c.1.focus", "auto"},
        {"c.1.focus.auto", "continuous"},
        {"c.1.focus.auto.track", "off"},
        {"c.1.focus.auto.track.mode", "mode1"},
        {"c.1.focus.frame", "large"},
        {"c.1.focus.detect", "off"},
        {"c.1.focus.frame.x", "0"},
        {"c.1.focus.frame.y", "9999"}}},
      {[](auto& a) { a.autoFocusCoordinates(0.5, std::numeric_limits<double>::quiet_NaN()); },
       {{"c.1.focus", "auto"},
        {"c.1.focus.auto", "continuous"},
        {"c.1.focus.auto.track", "off"},
        {"c.1.focus.auto.track.mode", "mode1"},
        {"c.1.focus.frame", "large"},
        {"c.1.focus.detect", "off"},
        {"c.1.focus.frame.x", "4999"},
        {"c.1.focus.frame.y", "0"}}},
      {[](auto& a) { a.autoFocus(true); },
       {{"c.1.focus", "auto"},
        {"c.1.focus.auto", "continuous"},
        {"c.1.focus.auto.track", "on"},
        {"c.1.focus.auto.track.mode", "mode1"},
        {"c.1.focus.frame", "auto"},
        {"c.1.focus.detect", "facecatch"}}},
  };
  for (const auto& c : cases) {
    // A new action for each case, since parameters from an earlier one would otherwise stay in the
    // map.
    CanonPTZAction action(client);
    c.set(action);
    EXPECT_EQ(action.parameters(), c.expected);
  }
  CanonPTZAction action(client);
  // The client records a request on subscription, so nothing counts as sent until the stream of
  // execute() is consumed. It replies at once by default, which keeps get() from blocking.
  action.gain(25).execute().first().get();
  EXPECT_EQ(client->sent(), (std::vector<Parameters>{{{"c.1.me.gain", "25"}}}));
}

TEST(CanonValuesTest, ZoomSpeedSteps) {
  struct Case {
    double speed;
    std::int32_t step;
    // The step expected from a camera whose fastest step is 15.
    std::int32_t ofFifteen;
  };
  // Speed 0.5 is step 102 of 127, and 15 / 127 * 102 = 12.05 gives 12. Speeds above 1 stay at the
  // fastest step.
  const Case cases[] = {{0.0, 0, 0}, {0.05, 34, 4}, {0.5, 102, 12}, {1.0, 127, 15}, {2.0, 127, 15}};
  for (const auto& c : cases) {
    EXPECT_EQ(CanonZoom::toRawZoomSpeed(c.speed), c.step) << c.speed;
    // A maximum of 127 must give the same step as the call without one, as it skips the scaling.
    EXPECT_EQ(CanonZoom::toRawZoomSpeed(127, c.speed), c.step) << c.speed;
    EXPECT_EQ(CanonZoom::toRawZoomSpeed(15, c.speed), c.ofFifteen) << c.speed;
  }
}

TEST(CanonValuesTest, FocusAndWhiteBalance) {
  EXPECT_EQ(CanonFocus::toNormalizedPosition(2048), 1.0);
  EXPECT_EQ(CanonFocus::toNormalizedPosition(512), 0.25);
  // The nearest whole numbers outside the range on either side.
  for (int bad : {2049, -1}) {
    try {
      CanonFocus::toNormalizedPosition(bad);
      // Reached when nothing was thrown; unlike FAIL() it lets the loop go on to the next value.
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Canon focus position must be in the range of 0 to 2048");
    }
  }
  EXPECT_EQ(wbModeFromValue("Daylight"), WBMode::DAYLIGHT);
  EXPECT_EQ(wbModeFromValue("WB_B"), WBMode::WB_B);
  EXPECT_EQ(valueOf(WBMode::TUNGSTEN), "tungsten");
  try {
    wbModeFromValue("cloudy");
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Unknown WBMode value: cloudy");
  }
}

}  // namespace
}  // namespace tavo::ptz::canon
