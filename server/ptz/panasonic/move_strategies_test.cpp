/*
 * Drives the velocity, position and transition strategies by hand: each update call is one tick
 * with an explicit time in nanoseconds, so no test waits or depends on a running scheduler. The
 * fixture's scripted client records the command texts, and the tests compare their order and
 * number with what the tick times should give. Camera positions enter the state through a separate
 * client, which keeps the poll out of the recorded commands. The record grows until it is cleared,
 * so the tests clear it between steps that are checked on their own.
 */
#include "ptz/panasonic/move_strategies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "devices/testing/log_capture.h"
#include "ptz/panasonic/panasonic_values.h"
#include "ptz/panasonic/scripted_panasonic_client.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::ptz::panasonic {
namespace {

using devices::testing::LogCapture;
using test_support::Answer;
using test_support::ScriptedPanasonicClient;
using test_support::SentCommand;
using Model = PanasonicPTZModel;
using Axis = SetVelocityStrategy::Axis;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Nanoseconds in a millisecond; 40 * kMs is a tick time of 40,000,000 ns.
constexpr std::int64_t kMs = 1'000'000;

struct StrategyFixture : ::testing::Test {
  runtime::VirtualTimeScheduler scheduler;
  ScriptedPanasonicClient client;

  std::shared_ptr<PanasonicPTZState> make(Model model) {
    auto state = std::make_shared<PanasonicPTZState>(model, scheduler.clock(), scheduler);
    return state;
  }
  // Puts the camera at a raw position, through a poll of a model with the combined query.
  static void place(PanasonicPTZState& state, std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    // In-range values give 20 characters and the terminator: three for the prefix, 4 + 4 + 3 hex
    // digits and six zeros. Position 0x8000, 0x7FFF, 0x555 becomes "pTV80007FFF555000000".
    char reply[32];
    std::snprintf(reply, sizeof reply, "pTV%04X%04X%03X000000", pan, tilt, zoom);
    ScriptedPanasonicClient camera([text = std::string(reply)](const SentCommand&) { return Answer::reply(text); });
    // The test's model is put back after the poll, so the strategy under test still sees the model
    // it was made for.
    auto model = state.getModel();
    state.setModel(Model::AW_UE150);
    state.update(camera, true);
    state.setModel(model);
  }
  // Returns only the commands sent since the last clearing, in sending order.
  std::vector<std::string> sentAndCleared() {
    auto texts = client.sentTexts();
    client.clearSent();
    return texts;
  }
};

// The last constructor argument is the time of the latest renewal, here 0. Pan/tilt and zoom take
// the first two ticks in turn. At exactly 500 ms a command still goes out, at 501 ms none does, so
// the limit itself counts as renewed.
TEST_F(StrategyFixture, AVelocityNotRenewedForHalfASecondSendsNothing) {
  auto state = make(Model::AW_HE40);
  SetVelocityStrategy strategy(0, 0, 0, 0);
  strategy.update(state, client, 40 * kMs);
  strategy.update(state, client, 80 * kMs);
  EXPECT_THAT(sentAndCleared(), ElementsAre("#PTS5050", "#Z50"));
  strategy.update(state, client, 500 * kMs);
  EXPECT_EQ(sentAndCleared().size(), 1u);
  strategy.update(state, client, 501 * kMs);
  EXPECT_THAT(sentAndCleared(), IsEmpty());  // not even a stop
}

TEST_F(StrategyFixture, AConstantZoomSpeedIsRepeatedEveryHalfSecondOnly) {
  auto state = make(Model::AW_UE150);
  SetVelocityStrategy strategy(0.2, 0, 0.5, 0);
  std::vector<char> kinds;
  // Fifteen ticks cover 40 to 600 ms. The renewal before each one keeps the strategy from falling
  // silent, so a missing zoom command can only come from the repeat rule. At 560 ms just 480 ms
  // have passed since the zoom at 80 ms; at 600 ms it is 520.
  for (std::int64_t tick = 1; tick <= 15; ++tick) {
    strategy.setMovement(0.2, 0, 0.5, tick * 40 * kMs);
    strategy.update(state, client, tick * 40 * kMs);
  }
  for (const auto& text : client.sentTexts()) kinds.push_back(text.starts_with("#Z") ? 'Z' : 'P');
  // Pan/tilt, zoom at 80 ms, pan/tilt on, the zoom again first at 600 ms (>= 500 ms after 80).
  EXPECT_EQ(std::string(kinds.begin(), kinds.end()), "PZPPPPPPPPPPPPZ");
  client.clearSent();

  // A changing zoom speed alternates.
  SetVelocityStrategy changing(0, 0, 0.1, 0);
  // The speed rises from 0.15 to 0.9 and differs at each tick, so a new zoom command is due again
  // by the time pan/tilt has had its turn.
  for (int tick = 1; tick <= 6; ++tick) {
    changing.setMovement(0, 0, 0.15 * tick, tick * 40 * kMs);
    changing.update(state, client, tick * 40 * kMs);
  }
  kinds.clear();
  for (const auto& text : client.sentTexts()) kinds.push_back(text.starts_with("#Z") ? 'Z' : 'P');
  EXPECT_EQ(std::string(kinds.begin(), kinds.end()), "PZPZPZ");
}

TEST_F(StrategyFixture, TheDeadBandHoldsStandstillUntilClearlyAboveTheSlowestSpeed) {
  double slowest = SetVelocityStrategy::getSmallestNonNeutralSpeed(Model::AW_HE40, Axis::PAN);
  EXPECT_EQ(slowest, 0.001460195719698444);
  SetVelocityStrategy strategy(0, 0, 0, 0);
  struct Step {
    double speed;
    double result;
  };
  // The order matters, because one strategy carries its moving or standing state from step to
  // step. That is why 0.0013 passes after 0.0020 but gives 0 after 0.0012: starting needs more
  // speed than going on.
  const Step steps[] = {
      {0.0019, 0.0},  // below 1.35 x slowest (about 0.0019713)
      {-0.0019, 0.0}, {0.0020, 0.0020},  // moves
      {0.0013, 0.0013},                  // keeps moving above 0.85 x slowest (about 0.0012412)
      {0.0012, 0.0},                     // stands
      {0.0013, 0.0},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(strategy.applyNeutralHysteresis(step.speed, Model::AW_HE40, Axis::PAN), step.result) << step.speed;
  }
  // The tilt axis keeps its own state.
  EXPECT_EQ(strategy.applyNeutralHysteresis(0.0013, Model::AW_HE40, Axis::TILT), 0.0);
}

TEST_F(StrategyFixture, VelocityRecordsTheSpeedsAndTheConnection) {
  LogCapture log;
  auto state = make(Model::AW_UE150);
  SetVelocityStrategy strategy(1.0, -1.0, -1.0, 0);
  // The first tick sends only pan/tilt, yet it already records the zoom speed in the state. Raw
  // speed 50 is standstill, so the signs show as above or below 50.
  strategy.update(state, client, 0);
  EXPECT_GT(state->getRawPanSpeed(), 50);
  EXPECT_LT(state->getRawTiltSpeed(), 50);
  EXPECT_EQ(state->getRawZoomSpeed(), 1);
  EXPECT_EQ(state->getConnectionState(), ConnectionState::CONNECTED);
  // One field of view a second, as near as the table has it.
  double fov = state->getHorizontalFOV();
  EXPECT_EQ(state->getRawPanSpeed(), PanasonicPan::fromRadPerSecond(fov, Model::AW_UE150));

  // From here each request fails. The next tick is the zoom's turn and the one after it
  // pan/tilt's, which gives the two messages in that order.
  client.setResponder([](const SentCommand&) { return Answer::fail("gone"); });
  strategy.update(state, client, 40 * kMs);
  EXPECT_TRUE(log.contains("Failed to send zoom command: gone"));
  EXPECT_EQ(state->getConnectionState(), ConnectionState::DISCONNECTED);
  strategy.update(state, client, 80 * kMs);
  EXPECT_TRUE(log.contains("Failed to send pan/tilt command: gone"));
}

TEST_F(StrategyFixture, ThePositionStrategySendsOnceWithTheFastPresetWhereTheModelTakesIt) {
  LogCapture log;
  for (auto [model, pt] : {std::pair{Model::AW_UE150, "#APS" }, std::pair{Model::AW_HE40, "#APC"}}) {
    auto state = make(model);
    // A field of view of 3 radians ends at zoom 555 on both models, the same raw value the other
    // tests use as their start.
    SetPositionStrategy strategy(-1, 0, 3.0);
    strategy.update(state, client, 0);
    strategy.update(state, client, 40 * kMs);
    auto sent = sentAndCleared();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].starts_with(pt)) << sent[0];
    EXPECT_EQ(sent[1], "#AXZ555");
  }
  auto state = make(Model::AW_UE150);
  SetPositionStrategy(-1, 0, 3.0).update(state, client, 0);
  EXPECT_TRUE(client.sentTexts()[0].ends_with("1D2")) << client.sentTexts()[0];  // speed 29, table FAST
  // Two strategies ticked twice and one ticked once give three lines, so the message comes once
  // per strategy and not once per tick.
  EXPECT_EQ(log.matching("Applying set position strategy").size(), 3u);
}

TEST_F(StrategyFixture, ATransitionZoomsWithThePanTiltProgressAndEndsOnTheTargetZoom) {
  LogCapture log;
  auto state = make(Model::AW_UE150);
  // Derived from a raw zoom, so that the strategy's conversion back must land on exactly 0x955 at
  // the end.
  double fov = PanasonicZoom::toHorizontalFOV(0x955, Model::AW_UE150);
  std::int32_t targetPan = PanasonicPan::fromRad(-0.5, InstallPosition::DESKTOP);
  TransitionToPositionStrategy strategy(-0.5, 0.0, fov, 0.75);
  // The start has to be in the state before the first tick, because progress is measured from
  // there.
  place(*state, 0x8000, 0x7FFF, 0x555);  // tilt already there
  strategy.update(state, client, 0);
  auto start = sentAndCleared();
  ASSERT_EQ(start.size(), 2u);
  char expected[32];
  std::snprintf(expected, sizeof expected, "#APS%04X7FFF132", targetPan);  // FAST table, speed 19
  EXPECT_EQ(start[0], expected);
  EXPECT_EQ(start[1], "#Z51");  // towards tele, slowly
  EXPECT_TRUE(log.contains("Transitioning started to: -0.5, 0.0, "));
  EXPECT_TRUE(log.contains("Zoom speed set"));

  // Half way in pan: half way in zoom.
  std::int32_t halfWay = 0x8000 + (targetPan - 0x8000) / 2;
  // The polled zoom 0x600 is deliberately off the line: the expected value is built from the start
  // zoom 0x555 and the pan progress alone, about 0x755 at one half, with the fraction cut off.
  place(*state, halfWay, 0x7FFF, 0x600);
  strategy.update(state, client, 40 * kMs);
  double progress = double(halfWay - 0x8000) / (targetPan - 0x8000);
  char zoom[16];
  std::snprintf(zoom, sizeof zoom, "#AXZ%03X", static_cast<int>(0x555 + progress * 0x400));
  EXPECT_THAT(sentAndCleared(), ElementsAre(zoom));
  EXPECT_NEAR(progress, 0.5, 0.001);
  EXPECT_EQ(log.matching("Transitioning progress: ").size(), 1u);

  // Within 5 steps of the target: the final zoom, then nothing more.
  place(*state, targetPan + 4, 0x7FFF + 1, 0x900);
  strategy.update(state, client, 80 * kMs);
  EXPECT_THAT(sentAndCleared(), ElementsAre("#AXZ955"));
  EXPECT_TRUE(strategy.isFinished());
  EXPECT_TRUE(log.contains("Setting final zoom"));
  strategy.update(state, client, 120 * kMs);
  EXPECT_THAT(sentAndCleared(), IsEmpty());
}

TEST_F(StrategyFixture, ATransitionThatOnlyZoomsFinishesOnItsSecondTick) {
  auto state = make(Model::AW_UE150);
  TransitionToPositionStrategy zoomOnly(0.0, 0.0, PanasonicZoom::toHorizontalFOV(0x800, Model::AW_UE150), 0.2);
  // Pan and tilt start at the target, so the second tick already finds them arrived and sends the
  // final zoom.
  place(*state, 0x8000, 0x7FFF, 0x555);
  zoomOnly.update(state, client, 0);
  EXPECT_EQ(sentAndCleared().size(), 2u);
  zoomOnly.update(state, client, 40 * kMs);
  EXPECT_THAT(sentAndCleared(), ElementsAre("#AXZ800"));

  // Same zoom: no zoom drive at the start.
  TransitionToPositionStrategy sameZoom(0.3, 0.0, state->getHorizontalFOV(), 0.2);
  sameZoom.update(state, client, 0);
  auto sent = sentAndCleared();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with("#APS"));
}

TEST_F(StrategyFixture, ATransitionOutsideItsBoxForMoreThanASecondFinishes) {
  LogCapture log;
  auto state = make(Model::AW_UE150);
  TransitionToPositionStrategy strategy(-0.5, 0.0, state->getHorizontalFOV(), 1.0);
  std::int32_t targetPan = PanasonicPan::fromRad(-0.5, InstallPosition::DESKTOP);
  strategy.update(state, client, 0);
  client.clearSent();
  // 100 steps are too many to count as arrival.
  place(*state, targetPan + 100, 0x7FFF, 0x555);  // past the target
  strategy.update(state, client, 40 * kMs);
  EXPECT_THAT(sentAndCleared(), IsEmpty());
  EXPECT_EQ(log.matching("Moving in the wrong direction: ").size(), 1u);
  EXPECT_TRUE(log.contains("Moving in the wrong direction: " + std::to_string(targetPan + 100) + ", 32767 (moving from 32768, 32768 to " +
                           std::to_string(targetPan) + ", 32767)"));
  // The time outside the box runs from the tick at 40 ms. Exactly 1000 ms is still tolerated, 1001
  // ms ends the transition, and the final zoom is sent even then.
  strategy.update(state, client, 1040 * kMs);
  EXPECT_FALSE(strategy.isFinished());
  strategy.update(state, client, 1041 * kMs);
  EXPECT_TRUE(strategy.isFinished());
  EXPECT_THAT(sentAndCleared(), ElementsAre("#AXZ555"));
}

TEST_F(StrategyFixture, ATransitionsFailuresAreLoggedWithTheCommandsType) {
  LogCapture log;
  client.setResponder([](const SentCommand&) { return Answer::fail("timeout"); });
  auto state = make(Model::AW_UE150);
  TransitionToPositionStrategy strategy(-0.5, 0.0, 0.3, 1.0);
  strategy.update(state, client, 0);
  EXPECT_TRUE(log.contains(
      "Failed to execute class tavo::ptz::panasonic::commands::SetPanTiltPositionWithSpeedCommand: timeout"));
  EXPECT_EQ(state->getConnectionState(), ConnectionState::DISCONNECTED);
}

}  // namespace
}  // namespace tavo::ptz::panasonic
