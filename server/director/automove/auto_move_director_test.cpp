/*
 * Drives AutoMoveDirector by hand on a simulated clock, so that delays of a second pass without
 * waiting and the seeded generator gives the same draws on each run. The fixture hands the
 * director a player that forwards a chosen preset to the fake preset service, and a camera that
 * records the movements sent to it. Tests arm a move through a trigger or the preset callback, let
 * ticks pass, then read back the recorded movements, the executed presets, the captured log and
 * the director's schedule. Since time moves only when a test advances it, the last tick before a
 * due time can be told from the one that fires.
 */
#include "director/automove/auto_move_director.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/simulated_stopwatch.h"
#include "db/test_support.h"
#include "devices/testing/log_capture.h"
#include "presets/testing/fake_preset_service.h"
#include "ptz/testing/recording_ptz_controller.h"

namespace tavo::director::automove {
namespace {

using director::AutoMoveDirectorComponentSettings;
using geometry::AutoMoveVariant;
using ptz::PTZMovement;

// Radians in one degree, pi / 180. Angles are written in degrees here, while preset positions hold
// radians; the distance window of the settings stays in degrees.
constexpr double kDegree = 0.017453292519943295;
constexpr std::int64_t kDevice = 5;

// A delay of 1 second, speeds of at most 0.1 per axis, a window of 2 to 20 degrees and presets
// played at speed 0.1. The tick counts, the angles and the speed limits in the tests below are
// derived from these numbers, so a change here shifts their expectations.
AutoMoveDirectorComponentSettings settingsWith(AutoMoveVariant variant, bool repeat = true, std::string key = "") {
  return {1.0, variant, 0.1, 0.1, 0.1, 2.0, 20.0, repeat, 0.1, std::move(key)};
}

// Passing std::nullopt as the device gives a move that names none, which the matching of devices
// has to handle as well.
devices::PresetPosition moveTo(double panDegrees, double tiltDegrees = 0, double zoom = 1.0,
                               std::optional<std::int64_t> device = kDevice) {
  return {device, panDegrees * kDegree, tiltDegrees * kDegree, zoom};
}

// The name follows from the id, 2 giving "P2", and the expected log lines below depend on that.
devices::DirectorPreset preset(std::int64_t id, std::vector<devices::PresetPosition> moves,
                               std::map<std::string, std::string> tags = {}) {
  return {id, "P" + std::to_string(id), std::move(moves), std::move(tags)};
}

// The stored preset a chosen one stands for.
db::PresetEntity storedOf(const devices::DirectorPreset& preset) {
  db::PresetEntity entity(preset.name);
  // The id is needed to recognise the preset among the recorded executions. It is dereferenced
  // unchecked, so a preset passed here must have one, as those made by preset() do.
  db::EntityTestAccess::setId(entity, *preset.id);
  std::vector<db::PresetCommand> commands;
  for (const auto& move : preset.moves) {
    commands.push_back(db::MoveCameraToPositionPresetCommand{move.deviceId, move.pan, move.tilt, move.zoom});
  }
  entity.setCommands(std::move(commands));
  return entity;
}

// A director on a simulated clock, a camera that records its moves and a preset service.
class AutoMoveDirectorTest : public ::testing::Test {
 protected:
  // Calling this again replaces only the director: the clock, the camera, the executed presets and
  // the captured log carry over from the previous one.
  void build(AutoMoveDirectorComponentSettings settings, std::uint64_t seed = 7) {
    director_ = std::make_unique<AutoMoveDirector>(
        [this](const devices::DirectorPreset& chosen, double speed) {
          // The `true` marks the execution as automatic. The tour test depends on it, because a
          // tour without repeat ends at a preset that was applied automatically.
          static_cast<void>(presets_.execute(storedOf(chosen), speed, true, false));
        },
        clock_, std::move(settings), std::mt19937_64(seed));
  }
  void tick() { director_->update(nullptr, &camera_); }
  // Ticks every 100 ms for `millis`.
  void run(int millis) {
    // Time advances before the tick, so run(900) ticks at 100, 200 and so on up to 900 ms from now
    // and never at the starting moment. A move due after 1000 ms thus stays pending through
    // run(900) and fires in the run(100) that follows.
    for (int t = 0; t < millis; t += 100) {
      clock_.sleep(std::chrono::milliseconds(100));
      tick();
    }
  }
  devices::DirectorProject project(std::vector<devices::DirectorPreset> presets) {
    return {std::nullopt, std::move(presets)};
  }

  devices::testing::LogCapture log_;
  core::SimulatedStopwatch clock_;
  presets::testing::FakePresetService presets_;
  ptz::testing::RecordingPTZController camera_;
  // Declared last and so destroyed first: the director refers to the clock, and its player to the
  // preset service, and both must outlive it.
  std::unique_ptr<AutoMoveDirector> director_;
};

TEST_F(AutoMoveDirectorTest, RandomMovesStayWithinHalfTheMaximumAndRedrawSmallSums) {
  build(settingsWith(AutoMoveVariant::RANDOM));
  // With each speed written as 0.1 * u - 0.05 for u in [0, 1), a kept draw has its three u adding
  // up to more than 1, so the speeds add up to more than 0.1 - 0.15 = -0.05. The 1e-12 absorbs
  // rounding.
  for (int i = 0; i < 200; ++i) {
    const auto move = director_->getRandomMove();
    for (double speed : {move.panSpeed, move.tiltSpeed, move.zoomSpeed}) {
      EXPECT_GE(speed, -0.05);
      EXPECT_LT(speed, 0.05);
    }
    // a + b + c > 1 in units of the range.
    EXPECT_GT(move.panSpeed + move.tiltSpeed + move.zoomSpeed, 0.1 - 0.15 - 1e-12);
  }
  EXPECT_EQ((AutoMoveDirector::Move{0.5, -0.25, 0.0}).toString(), "Move[panSpeed=0.5, tiltSpeed=-0.25, zoomSpeed=0.0]");
}

TEST_F(AutoMoveDirectorTest, AnAppliedPresetStartsTheDriftAfterTheDelayReArmedByTheNextOne) {
  build(settingsWith(AutoMoveVariant::RANDOM));
  auto active = presets_.hold(kDevice, 1);
  director_->onPresetCommandApplied(std::nullopt, moveTo(0), active);
  // The first application is due at 1000 ms. The second one, at 500 ms, moves that to 1500 ms, so
  // the run to 1400 ms must stay silent and the next tick must send the drift.
  run(500);
  director_->onPresetCommandApplied(std::nullopt, moveTo(0), active);  // re-arms from now
  run(900);
  EXPECT_TRUE(camera_.movements().empty());
  run(100);
  ASSERT_EQ(camera_.movements().size(), 1u);
  EXPECT_TRUE(log_.contains("Executing random move: Move[panSpeed="));
  // Firing clears the due time; otherwise each later tick would find the move due and send another
  // one.
  EXPECT_EQ(director_->nextRandomMoveAt(), AutoMoveDirector::kNever);
  run(1000);  // the drift goes on: nothing more is sent
  EXPECT_EQ(camera_.movements().size(), 1u);
}

TEST_F(AutoMoveDirectorTest, StopsPausesAndABusyCameraTakePrecedence) {
  build(settingsWith(AutoMoveVariant::RANDOM));
  // The move and the stop are both pending at the first tick. The stop wins and uses up that tick,
  // its flag is cleared, and the drift goes out on the second tick.
  director_->triggerRandomAutoMove(true);
  director_->requestStop();
  tick();
  EXPECT_EQ(camera_.movements(), (std::vector<PTZMovement>{PTZMovement(0, 0, 0)}));
  EXPECT_FALSE(director_->isStopRequested());
  tick();  // the armed move was not dropped by the stop
  EXPECT_EQ(camera_.movements().size(), 2u);

  // While paused every tick stops the camera; while busy nothing is sent at all.
  director_->setPaused(true, false);
  tick();
  tick();
  // Two movements from before and one stop for each of the two paused ticks.
  EXPECT_EQ(camera_.movements().size(), 4u);
  // A move to a position makes the camera busy but is not counted in movements(), so the count
  // stays at 4.
  static_cast<void>(camera_.moveToPosition(0, 0, 1, 0.5));
  ASSERT_TRUE(camera_.isBusyWithAction());
  director_->requestStop();
  tick();
  EXPECT_EQ(camera_.movements().size(), 4u);
  // The request survives a busy camera and waits for a tick that finds it free.
  EXPECT_TRUE(director_->isStopRequested());
  // Has no expectation: without a controller the call only has to return.
  director_->update(nullptr, nullptr);
}

TEST_F(AutoMoveDirectorTest, OnlyPresetsWithinTheWindowOfOneCameraMoveOfTheDeviceQualify) {
  build(settingsWith(AutoMoveVariant::PRESET_TRANSITION));
  const auto applied = moveTo(0);
  struct Case {
    const char* name;
    devices::DirectorPreset candidate;
    bool valid;
  };
  // Each rejected case breaks one rule against the applied position 0/0. 1 degree lies below the
  // window and 25 degrees above it, while 6 and 8 degrees combine to about 10 and fit.
  const Case cases[] = {
      {"10 degrees", preset(2, {moveTo(10)}), true},
      {"6 and 8 degrees", preset(2, {moveTo(6, 8)}), true},
      {"1 degree", preset(2, {moveTo(1)}), false},
      {"25 degrees", preset(2, {moveTo(25)}), false},
      {"same place", preset(2, {moveTo(0)}), false},
      {"other device", preset(2, {moveTo(10, 0, 1.0, 9)}), false},
      {"two moves", preset(2, {moveTo(10), moveTo(12)}), false},
      {"no move", preset(2, {}), false},
      // An axis a move leaves out is where the camera goes for it: the centre, the widest view.
      {"no tilt", preset(2, {devices::PresetPosition{kDevice, 10 * kDegree, std::nullopt, 1.0}}), true},
      {"no pan, at the centre", preset(2, {devices::PresetPosition{kDevice, std::nullopt, 0.0, 1.0}}), false},
  };
  for (const auto& [name, candidate, valid] : cases) {
    EXPECT_EQ(director_->isTransitionToPresetValid(candidate, applied, std::nullopt), valid) << name;
  }
  // A zoom-only move is the centre, as the applied move or as the next one.
  const devices::PresetPosition zoomOnly{kDevice, std::nullopt, std::nullopt, 1.0};
  // The pan left out counts as 0, which puts the two positions 10 degrees apart in either
  // direction.
  EXPECT_TRUE(director_->isTransitionToPresetValid(preset(2, {moveTo(10)}), zoomOnly, std::nullopt));
  EXPECT_TRUE(director_->isTransitionToPresetValid(preset(2, {zoomOnly}), moveTo(10), std::nullopt));

  // Judged where the camera goes: a camera that pans 5 degrees at most takes 10 and 25 degrees to the same place.
  director_ = std::make_unique<AutoMoveDirector>(
      [](const devices::DirectorPreset&, double) {}, clock_, settingsWith(AutoMoveVariant::PRESET_TRANSITION),
      std::mt19937_64(7),
      [](const geometry::PTZPosition& target) {
        return geometry::PTZPosition(std::clamp(target.pan(), -5 * kDegree, 5 * kDegree), target.tilt(), target.fov());
      });
  EXPECT_FALSE(director_->isTransitionToPresetValid(preset(2, {moveTo(25)}), moveTo(10), std::nullopt));
  // 0 stays where it is and 25 is limited to 5, so the distance judged is 5 degrees and fits the
  // window, although the raw 25 would be too far.
  EXPECT_TRUE(director_->isTransitionToPresetValid(preset(2, {moveTo(25)}), moveTo(0), std::nullopt));
  // Neither device named counts as the same device.
  EXPECT_TRUE(director_->isTransitionToPresetValid(preset(2, {moveTo(10, 0, 1.0, std::nullopt)}),
                                                   moveTo(0, 0, 1.0, std::nullopt), std::nullopt));
}

TEST_F(AutoMoveDirectorTest, TheFilterKeyKeepsPresetsWithTheAppliedPresetsValue) {
  struct Case {
    std::string key;
    std::map<std::string, std::string> applied;
    std::map<std::string, std::string> candidate;
    bool chosen;
  };
  // The candidate's value must equal that of the applied preset, and a missing value equals only
  // another missing one: two presets without "stage" match, while one without it and one with
  // "left" do not.
  const Case cases[] = {
      {"stage", {{"stage", "left"}}, {{"stage", "left"}}, true},
      {"stage", {{"stage", "left"}}, {{"stage", "right"}}, false},
      {"stage", {{"stage", "left"}}, {}, false},
      {"stage", {}, {}, true},
      {"stage", {}, {{"stage", "left"}}, false},
      {"", {}, {{"other", "x"}}, true},
      {"", {}, {{"", "x"}}, false},
  };
  for (const auto& [key, appliedMetadata, candidateMetadata, chosen] : cases) {
    build(settingsWith(AutoMoveVariant::PRESET_TRANSITION, true, key));
    auto active = presets_.hold(kDevice, 1);
    // Preset 1 is the applied one and supplies the value to match. Preset 2 lies 10 degrees away,
    // well inside the window, so only the filter can turn it down.
    const std::vector<devices::DirectorPreset> presets{preset(1, {moveTo(0)}, appliedMetadata),
                                                       preset(2, {moveTo(10)}, candidateMetadata)};
    EXPECT_EQ(director_->triggerRandomClosePresetMove(presets, moveTo(0), active, false), chosen) << key;
  }
  EXPECT_TRUE(log_.contains("Filtering presets by metadata key stage with value left"));
  EXPECT_TRUE(log_.contains("Filtering presets by metadata key stage with value null"));
}

TEST_F(AutoMoveDirectorTest, ATourRunsPresetsAfterTheDelayAndStopsAtAnAutomaticOneWithoutRepeat) {
  build(settingsWith(AutoMoveVariant::PRESET_TRANSITION, false));
  // From preset 1 only preset 2 qualifies, since preset 1 is the same place. The random choice
  // therefore has one possible outcome.
  const auto tour = project({preset(1, {moveTo(0)}), preset(2, {moveTo(10)})});
  auto active = presets_.hold(kDevice, 1);
  director_->onPresetCommandApplied(tour, moveTo(0), active);
  EXPECT_EQ(director_->pendingPresetId(), 2);
  EXPECT_TRUE(log_.contains("Selected preset for auto-transitioning in 1.0 seconds: Preset[id=2, name=P2]"));
  run(900);
  EXPECT_TRUE(presets_.executions().empty());
  run(100);
  ASSERT_EQ(presets_.executions().size(), 1u);
  EXPECT_EQ(presets_.executions()[0], (presets::testing::FakePresetService::Execution{2, 0.1, true, false}));
  EXPECT_TRUE(log_.contains("Auto-activating preset: Preset[id=2, name=P2]"));
  EXPECT_EQ(director_->pendingPresetId(), std::nullopt);

  // The preset the tour applied was automatic: no further transition.
  director_->onPresetCommandApplied(tour, moveTo(10), presets_.getActivePresets()->at(kDevice));
  EXPECT_TRUE(log_.contains("Preset applied automatically, skipping auto-transition"));
  EXPECT_EQ(director_->pendingPresetId(), std::nullopt);

  // `active` is still the held preset 1, not the automatic one, so it is the missing project that
  // ends this call.
  director_->onPresetCommandApplied(std::nullopt, moveTo(0), active);
  EXPECT_TRUE(log_.contains("Active project is null, cannot auto-transition to another preset"));
  auto unknown = presets_.hold(kDevice, 99);
  // Preset 2 would lie 10 degrees from the command, but the applied preset 99 is not in the list,
  // and that alone makes the call return false.
  EXPECT_FALSE(director_->triggerRandomClosePresetMove(tour.presets, moveTo(0), unknown, false));
  EXPECT_TRUE(log_.contains("Applied preset not found in available presets"));
}

TEST_F(AutoMoveDirectorTest, AnImmediateTriggerIsDueAtTheNextTickAndAHugeDelayNever) {
  build(settingsWith(AutoMoveVariant::PRESET_TRANSITION));
  auto active = presets_.hold(kDevice, 1);
  ASSERT_TRUE(director_->triggerRandomClosePresetMove({preset(1, {moveTo(0)}), preset(2, {moveTo(10)})}, moveTo(0),
                                                      active, true));
  // The clock has not moved since the trigger: a due time equal to the present counts as reached.
  tick();
  EXPECT_EQ(presets_.executions().size(), 1u);

  // 1e12 seconds are 1e21 nanoseconds, more than the roughly 9.22e18 an int64 holds, and the clock
  // is then advanced by all but one second of that range. Now plus delay cannot be represented, so
  // the due time has to end at kNever instead of wrapping to a moment in the past.
  build({1e12, AutoMoveVariant::RANDOM, 0.1, 0.1, 0.1, 2, 20, true, 0.1, ""});
  clock_.sleep(std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::max() - 1'000'000'000));
  director_->triggerRandomAutoMove(false);
  EXPECT_EQ(director_->nextRandomMoveAt(), AutoMoveDirector::kNever);
  tick();
  EXPECT_TRUE(camera_.movements().empty());
}

}  // namespace
}  // namespace tavo::director::automove
