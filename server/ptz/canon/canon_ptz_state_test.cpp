/*
 * Feeds raw key and value pairs to CanonPTZState and checks the angles, speeds, modes and counts
 * that come out. CanonStateFixture injects the items by hand through onItem, so no stream is
 * opened, and virtual time lets the timeout case run without waiting. Its two counters tell the
 * state's streams apart: the read stream fires again for a repeated pan value, while the update
 * stream stays quiet. The first test covers the line parser that makes such items from the
 * camera's text.
 */
#include "ptz/canon/canon_ptz_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>

#include "devices/testing/log_capture.h"
#include "ptz/canon/scripted_canon_client.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::ptz::canon {
namespace {

using devices::testing::LogCapture;
using KeyValuePair = CanonStreamReader::KeyValuePair;
using namespace std::chrono_literals;

TEST(CanonStreamReaderTest, ParsesTheLineForms) {
  struct Case {
    const char* line;
    std::optional<KeyValuePair> item;
  };
  // The first "=" splits a line, so "c.1.x=a=b" keeps "a=b" as its value; one ":" before that sign
  // or a second "=" right after it is dropped. An empty value still makes an item.
  const Case cases[] = {
      {"c.1.pan:=-16900", KeyValuePair{"c.1.pan", "-16900"}},
      {"c.1.pan=1234", KeyValuePair{"c.1.pan", "1234"}},
      {"c.1.pan==1234", KeyValuePair{"c.1.pan", "1234"}},
      {"  c.1.tilt=100 \r", KeyValuePair{"c.1.tilt", "100"}},
      {"c.1.x=a=b", KeyValuePair{"c.1.x", "a=b"}},
      {"c.1.type=", KeyValuePair{"c.1.type", ""}},
      {"Content-Type: text/plain", std::nullopt},
      {"--boundary", std::nullopt},
      {"", std::nullopt},
      {"c.1.pan", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CanonStreamReader::parseLine(c.line), c.item) << c.line;
  EXPECT_EQ((KeyValuePair{"c.1.pan", "100"}).toString(), "KeyValuePair[key=c.1.pan, value=100]");
}

struct CanonStateFixture : ::testing::Test {
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<CanonPTZState> state = std::make_shared<CanonPTZState>(
      std::make_shared<test_support::ScriptedCanonClient>(), scheduler, scheduler.clock());
  // The counters stand before the subscriptions because members are initialised in this order and
  // the callbacks write to them.
  int announced = 0;
  int reads = 0;
  runtime::Subscription updates = state->getUpdateStream().subscribe([this](const auto&) { ++announced; });
  runtime::Subscription readStream = state->getReadStream().subscribe([this](const auto&) { ++reads; });

  void item(const std::string& key, const std::string& value) { state->onItem({key, value}); }
};

TEST_F(CanonStateFixture, ItemsBecomeAnglesAndValues) {
  LogCapture log;
  item("c.1.pan", "-16900");
  // Angles arrive in hundredths of a degree: -16900 is -169 degrees, kept in radians.
  EXPECT_DOUBLE_EQ(state->getPanAngle(), -169.0 * std::numbers::pi / 180);
  EXPECT_EQ(state->getPanReadCount(), 1);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(state->getConnectionState(), ConnectionState::CONNECTED);
  item("c.1.pan", "-16900");  // unchanged: counted and read, not announced
  EXPECT_EQ(state->getPanReadCount(), 2);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(reads, 2);

  item("c.1.zoom", "6000");
  EXPECT_DOUBLE_EQ(state->getHorizontalFOV(), 60.0 * std::numbers::pi / 180);
  item("c.1.me.gain", "250");
  EXPECT_DOUBLE_EQ(state->getGain(), 25.0);
  item("c.1.type", "VB-H45");
  item("c.1.type", "VB-H45");  // always announced
  EXPECT_EQ(state->getModelName(), "VB-H45");
  // Pan, zoom and gain gave one announcement each and the repeated model name two, which makes
  // five. The maximum zoom speed, the white balance and the unknown key below add none.
  EXPECT_EQ(announced, 5);
  item("c.1.zoom.speed.max", "7");
  EXPECT_EQ(state->getMaxZoomSpeed(), 7);
  EXPECT_TRUE(log.contains("Camera has a maximum zoom speed of 7!"));
  item("c.1.wb", "Daylight");
  EXPECT_EQ(state->getWhiteBalanceMode(), WBMode::DAYLIGHT);
  item("c.1.something", "1");
  EXPECT_EQ(announced, 5);

  // A status item says whether an axis moves, not how fast, so the state reports the speed set
  // here while the status is 1 and zero once it is 0. Zoom gets no status and keeps 0.1.
  state->setSpeeds(0.3, -0.2, 0.1);
  item("c.1.pan.status", "1");
  EXPECT_EQ(state->getPanSpeed(), 0.3);
  item("c.1.pan.status", "0");
  EXPECT_EQ(state->getPanSpeed(), 0.0);
  EXPECT_EQ(announced, 6);
  item("c.1.tilt.status", "0");
  EXPECT_EQ(state->getTiltSpeed(), 0.0);
  EXPECT_EQ(state->getZoomSpeed(), 0.1);
}

TEST_F(CanonStateFixture, ValuesItsKeyCannotTakeAreRefused) {
  // The 4000 is a valid number but lies above the focus limit of 2048; the other values fail as
  // text.
  for (auto [key, value] : {std::pair{"c.1.pan", "abc"}, std::pair{"c.1.tilt", "12x"}, std::pair{"c.1.zoom", ""},
                            std::pair{"c.1.focus.value", "4000"}, std::pair{"c.1.wb", "cloudy"},
                            std::pair{"c.1.me.iris", "x"}}) {
    EXPECT_THROW(item(key, value), std::invalid_argument) << key << "=" << value;
  }
  // A refused value leaves both the read count and the angle as they were.
  EXPECT_EQ(state->getPanReadCount(), 0);
  EXPECT_EQ(state->getPanAngle(), 0.0);
}

TEST_F(CanonStateFixture, ZoomLimitsInHundredthsOfADegree) {
  struct Case {
    const char* fov;
    bool tele;
    bool wide;
  };
  // Both edges are tested from either side: 12.40 degrees is close to the tele end and 12.50 is
  // not, 66.30 is close to the wide end and 66.20 is not.
  for (auto c : {Case{"1240", true, false}, Case{"1250", false, false}, Case{"6620", false, false},
                 Case{"6630", false, true}}) {
    item("c.1.zoom", c.fov);
    EXPECT_EQ(state->isCloseToZoomLimit(true), c.tele) << c.fov;
    EXPECT_EQ(state->isCloseToZoomLimit(false), c.wide) << c.fov;
  }
}

TEST_F(CanonStateFixture, AFreshReadNeedsPanTiltAndZoomAgain) {
  item("c.1.pan", "1");
  item("c.1.tilt", "1");
  item("c.1.zoom", "1000");
  // Readings from before this call do not count. The zoom of 1000 that completes the wait equals
  // the old one, so a new reading is needed, not a new value.
  auto fresh = state->awaitNextSuccessfulPtzRead(200ms).first();
  item("c.1.pan", "2");
  item("c.1.tilt", "2");
  scheduler.advanceBy(50ms);
  EXPECT_FALSE(fresh.isDone());
  item("c.1.zoom", "1000");
  ASSERT_TRUE(fresh.isDone());
  EXPECT_EQ(fresh.get().value().get(), state.get());

  auto late = state->awaitNextSuccessfulPtzRead(200ms).first();
  item("c.1.pan", "3");
  item("c.1.tilt", "3");
  // Pan and tilt alone do not satisfy the wait; without a zoom reading it fails once virtual time
  // has moved 200 ms.
  scheduler.advanceBy(200ms);
  ASSERT_TRUE(late.isDone());
  EXPECT_THROW(late.get(), runtime::TimeoutError);
}

TEST_F(CanonStateFixture, AfterCloseItemsChangeNothing) {
  bool ended = false;
  auto watch = state->getReadStream().subscribe({nullptr, nullptr, [&] { ended = true; }});
  state->close();
  EXPECT_TRUE(ended);
  item("c.1.pan", "500");
  EXPECT_EQ(state->getPanAngle(), 0.0);
  EXPECT_EQ(state->getConnectionState(), ConnectionState::DISCONNECTED);
}

}  // namespace
}  // namespace tavo::ptz::canon
