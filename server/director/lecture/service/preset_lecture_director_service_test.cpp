/*
 * Checks how the lecture director service finds, orders, interpolates, chooses and plays presets,
 * and how it follows one that is under way. A test builds presets with move() and presetOf(),
 * stores them with activate(), and passes the ids it gets back to service_. What the service sends
 * out is read from the fake preset service, the recording stream and the captured log, and time
 * comes from a simulated stopwatch. A null camera means that no limits are applied to positions.
 */
#include "director/lecture/service/preset_lecture_director_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/simulated_stopwatch.h"
#include "devices/testing/log_capture.h"
#include "geometry/preset_target.h"
#include "live/testing/recording_state_streaming_service.h"
#include "presets/testing/fake_preset_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "startup/testing/database_fixture.h"

namespace tavo::director::lecture {
namespace {

using db::MoveCameraToPositionPresetCommand;
using db::PresetCommand;
using geometry::PTZPosition;

// Two device ids, so that one preset can hold moves for both and the service has to tell them
// apart; no device is created for them here.
constexpr std::int64_t kCamera = 7;
constexpr std::int64_t kOtherCamera = 8;
constexpr double kPi = std::numbers::pi;

// Fills all three axes; a test that wants one left out resets that optional afterwards, so the
// number passed for it has no effect.
MoveCameraToPositionPresetCommand move(std::int64_t deviceId, double pan, double tilt, double zoom) {
  return {deviceId, pan, tilt, zoom};
}

// Keeps the commands in the given order, which matters because the first move for a device gives
// the preset's position.
db::PresetEntity presetOf(const std::string& name, std::vector<PresetCommand> commands) {
  db::PresetEntity preset(name);
  for (auto& command : commands) preset.addCommand(std::move(command));
  return preset;
}

// The real active project over a test database; presets are played by a fake preset service.
class PresetLectureDirectorServiceTest : public core::testing::DatabaseTest {
 protected:
  // Stores the presets in a new active project; their ids in the same order.
  std::vector<std::int64_t> activate(std::vector<db::PresetEntity> presets) {
    // The ids are dereferenced below, so the presets must be stored first. A second call makes the
    // new project the active one, and ids from the first are then no longer found.
    db::ProjectEntity project = storeProject("Lecture", {}, std::move(presets));
    activeProject_->setActiveProject(project);
    std::vector<std::int64_t> ids;
    for (const db::PresetEntity& preset : project.getPresets()) ids.push_back(*preset.getId());
    return ids;
  }

  // service_ keeps references to these members, so they are declared before it and outlive it.
  core::SimulatedStopwatch clock_;
  live::testing::RecordingStateStreamingService live_;
  presets::testing::FakePresetService presetService_;
  PresetLectureDirectorService service_{{.presets = presetService_,
                                         .presetRepository = presets_,
                                         .activeProject = *activeProject_,
                                         .transactions = database_->transactions(),
                                         .stopwatch = clock_,
                                         .stateStreaming = live_}};
};

// A move that leaves an axis out still sends the camera there, to its default: it is the preset's position too.
TEST_F(PresetLectureDirectorServiceTest, PositionsComeFromTheFirstMoveOfTheDeviceWithItsDefaults) {
  MoveCameraToPositionPresetCommand noZoom = move(kCamera, 0.1, 0.1, 0);
  noZoom.zoom.reset();
  const std::vector<std::int64_t> ids = activate({
      presetOf("Board", {move(kOtherCamera, 0.9, 0.9, 0.9), move(kCamera, 0.2, -0.1, 0.7), move(kCamera, 0.5, 0, 1)}),
      presetOf("No zoom", {noZoom}),
      presetOf("No zoom, then complete", {noZoom, move(kCamera, -0.4, 0.05, 0.6)}),
      presetOf("Gain only", {db::SetCameraGainPresetCommand{kCamera, 3.0}}),
  });
  struct Case {
    std::int64_t presetId;
    std::optional<PTZPosition> expected;
  };
  const double widest = geometry::kPresetDefaultFov;
  // The first preset skips the other camera's move and takes 0.2, not the later 0.5. The third
  // stays with its first move although a complete one follows. A preset with just a gain command
  // and an id that does not exist both give no position.
  for (const Case& c : std::vector<Case>{{ids[0], PTZPosition(0.2, -0.1, 0.7)},
                                         {ids[1], PTZPosition(0.1, 0.1, widest)},
                                         {ids[2], PTZPosition(0.1, 0.1, widest)},
                                         {ids[3], std::nullopt},
                                         {ids[3] + 100, std::nullopt}}) {
    EXPECT_EQ(service_.getPositionForPreset(c.presetId, kCamera, nullptr), c.expected) << c.presetId;
  }
  EXPECT_EQ(service_.getPositionForPreset(ids[0], kOtherCamera, nullptr), PTZPosition(0.9, 0.9, 0.9));
  EXPECT_EQ(service_.getPresetName(ids[2]), "No zoom, then complete");
  EXPECT_EQ(service_.getPresetName(ids[3] + 100), std::nullopt);
}

// A camera whose widest view is narrower than a zoom left out: the preset's picture is what the camera shows.
class WidestViewCamera final : public ptz::testing::RecordingPTZController {
 public:
  explicit WidestViewCamera(double widest) : widest_(widest) {}
  // Pan and tilt pass through and the view is cut at widest_, so a difference against a null
  // camera comes from the view alone.
  PTZPosition reachablePosition(double pan, double tilt, double fov) const override {
    return PTZPosition(pan, tilt, std::min(fov, widest_));
  }

 private:
  const double widest_;
};

// A board preset without a zoom is judged at the camera's widest view, not at the wider default no camera shows.
TEST_F(PresetLectureDirectorServiceTest, PresetsAreJudgedWithinTheCamerasLimits) {
  MoveCameraToPositionPresetCommand right = move(kCamera, 0.3, 0, 0);
  right.zoom.reset();
  MoveCameraToPositionPresetCommand left = move(kCamera, -0.3, 0, 0);
  left.zoom.reset();
  const std::vector<std::int64_t> ids = activate({presetOf("Right board", {right}), presetOf("Left board", {left})});
  const WidestViewCamera camera(1.0);
  EXPECT_EQ(service_.getPositionForPreset(ids[0], kCamera, &camera), PTZPosition(0.3, 0, 1.0));
  // 0.6 to the side: inside a quarter turn of view, outside the camera's widest (half of it 0.5 wide).
  const PTZPosition lecturer(0.9, 0, 0);
  EXPECT_EQ(service_.selectBlackboard(lecturer, {ids[0]}, kCamera, nullptr), ids[0]) << "the default picture";
  EXPECT_EQ(service_.selectBlackboard(lecturer, {ids[0]}, kCamera, &camera), std::nullopt);
  // This point is 0.2 from the board's centre, inside the half view of 0.5, so the limited camera
  // still holds it.
  EXPECT_EQ(service_.selectBlackboard(PTZPosition(0.5, 0, 0), {ids[0]}, kCamera, &camera), ids[0]);
  // Beyond the right end the right board's picture decides.
  const std::vector<std::int64_t> row = {ids[1], ids[0]};
  // The row goes from left to right, as the interpolation expects, so the left board's id comes
  // first. For pan 0.9 the result stops at the right board at 0.3, and the point is again 0.6 off
  // the centre.
  EXPECT_TRUE(service_.isInContinuousBlackboardRange(lecturer, row, kCamera, nullptr));
  EXPECT_FALSE(service_.isInContinuousBlackboardRange(lecturer, row, kCamera, &camera));
}

TEST_F(PresetLectureDirectorServiceTest, PresetsOfAnotherProjectCountAsAbsent) {
  // This preset stays stored but belongs to a project that is no longer active after the next
  // line.
  const std::vector<std::int64_t> earlier = activate({presetOf("Old board", {move(kCamera, 0.1, 0, 1)})});
  activate({presetOf("New board", {move(kCamera, 0.2, 0, 1)})});
  devices::testing::LogCapture log;
  EXPECT_EQ(service_.getPositionForPreset(earlier[0], kCamera, nullptr), std::nullopt);
  EXPECT_EQ(service_.getPresetName(earlier[0]), std::nullopt);
  EXPECT_TRUE(service_.moveToPreset(earlier[0], 0.5).empty());
  EXPECT_EQ(service_.selectBlackboard(PTZPosition(0.1, 0, 0), {earlier[0]}, kCamera, nullptr), std::nullopt);
  EXPECT_TRUE(log.contains("Preset with id " + std::to_string(earlier[0]) + " not found in active project"));
  // Empty feedback alone would also fit a preset without commands; this shows that nothing was
  // played.
  EXPECT_TRUE(presetService_.executions().empty());
}

TEST_F(PresetLectureDirectorServiceTest, MoveToPresetPlaysForcedAndAutomaticInAReadOnlyTransaction) {
  const std::vector<std::int64_t> ids =
      activate({presetOf("Board", {move(kCamera, 0.2, 0, 1), db::SetCameraGainPresetCommand{kCamera, 2.0}})});
  // Stays empty if the preset is played outside a transaction, so the last check fails in that
  // case too.
  std::optional<db::TransactionMode> mode;
  presetService_.onExecute = [&](const db::PresetEntity&) {
    if (const db::Transaction* current = database_->transactions().current()) mode = current->mode();
  };
  const std::vector<LecturePresetFeedback> feedback = service_.moveToPreset(ids[0], 0.35);
  EXPECT_EQ(feedback, (std::vector<LecturePresetFeedback>(2, {true, "Done"})));
  // The id and the speed arrive unchanged, followed by the two flags the service sets to true.
  EXPECT_EQ(presetService_.executions(),
            (std::vector<presets::testing::FakePresetService::Execution>{{ids[0], 0.35, true, true}}));
  EXPECT_EQ(mode, db::TransactionMode::readOnly);
}

TEST_F(PresetLectureDirectorServiceTest, AppliedAndStillMovingFollowTheDevicesActivePreset) {
  const db::PresetCommand arrived = move(kCamera, 0, 0, 1);
  struct Case {
    const char* name;
    std::optional<std::int64_t> held;  // none: the device holds no preset
    std::optional<bool> appliedNow;    // none: no move recorded yet
    bool applied;
    bool stillMoving;
  };
  const std::vector<Case> cases{
      {"nothing held", std::nullopt, std::nullopt, false, false},
      {"another preset, applied", 2, true, false, false},
      {"on its way", 1, false, false, true},
      {"arrived", 1, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    presets::testing::FakePresetService presetService;
    // Fresh objects for each case, so a preset held in one does not carry over to the next.
    PresetLectureDirectorService service(
        {presetService, presets_, *activeProject_, database_->transactions(), clock_, live_});
    if (c.held) {
      const std::shared_ptr<presets::ActivePreset> active = presetService.hold(kCamera, *c.held);
      if (c.appliedNow) active->setApplied(arrived, *c.appliedNow);
    }
    EXPECT_EQ(service.isPresetApplied(1, kCamera), c.applied);
    EXPECT_EQ(service.isStillMovingToPreset(kCamera, 1), c.stillMoving);
    EXPECT_FALSE(service.isPresetApplied(1, kOtherCamera));
  }
}

TEST_F(PresetLectureDirectorServiceTest, ArrivedOnceIsNoLongerMovingEvenAfterTheCameraLeft) {
  presets::testing::FakePresetService presetService;
  PresetLectureDirectorService service(
      {presetService, presets_, *activeProject_, database_->transactions(), clock_, live_});
  const db::PresetCommand command = move(kCamera, 0, 0, 1);
  const std::shared_ptr<presets::ActivePreset> active = presetService.hold(kCamera, 1);
  // Arriving leaves a mark that moving away does not clear: isApplied() goes back to false while
  // hasBeenApplied() stays true. Judged by isApplied() alone, the camera would count as still on
  // its way.
  active->setApplied(command, true);
  active->setApplied(command, false);
  EXPECT_FALSE(service.isPresetApplied(1, kCamera));
  EXPECT_FALSE(service.isStillMovingToPreset(kCamera, 1));
}

TEST_F(PresetLectureDirectorServiceTest, InterpolationBetweenNeighboursAndAtTheEnds) {
  const std::vector<PTZPosition> row{PTZPosition(-0.4, 0.1, 0.6), PTZPosition(0.0, 0.2, 0.8),
                                     PTZPosition(0.4, 0.0, 1.0)};
  struct Case {
    double pan;
    PTZPosition expected;
  };
  // At -0.2 the pan lies halfway between the first two, so tilt is 0.15 and view 0.7; at 0.3 it is
  // three quarters of the way to the third, so tilt falls from 0.2 to 0.05 and view rises from 0.8
  // to 0.95. Pans -0.4 and 0.0 meet an entry exactly, and -1.0 and 0.5 lie beyond the ends.
  for (const Case& c : std::vector<Case>{{-1.0, row[0]},
                                         {-0.4, row[0]},
                                         {-0.2, PTZPosition(-0.2, 0.15, 0.7)},
                                         {0.0, PTZPosition(0.0, 0.2, 0.8)},
                                         {0.3, PTZPosition(0.3, 0.05, 0.95)},
                                         {0.5, row[2]}}) {
    const PTZPosition got = service_.interpolatePresets(c.pan, row);
    EXPECT_DOUBLE_EQ(got.pan(), c.expected.pan()) << c.pan;
    EXPECT_NEAR(got.tilt(), c.expected.tilt(), 1e-12) << c.pan;
    EXPECT_NEAR(got.fov(), c.expected.fov(), 1e-12) << c.pan;
  }
  for (const std::vector<PTZPosition>& tooFew : {std::vector<PTZPosition>{}, std::vector<PTZPosition>{row[0]}}) {
    try {
      service_.interpolatePresets(0, tooFew);
      // Reached when the call returns without throwing, which the handler below would not notice.
      ADD_FAILURE() << "no error for " << tooFew.size();
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Cannot interpolate less than two presets");
    }
  }
}

// A preset without a move of the camera has no position; one that leaves the tilt out has, at tilt 0.
TEST_F(PresetLectureDirectorServiceTest, OrderingDropsPresetsWithoutPositionAndKeepsTiesAndFirstPlaces) {
  // Pan -2 is left of the other boards of this camera, so finding it first shows that it was kept.
  MoveCameraToPositionPresetCommand noTilt = move(kCamera, -2, 0, 1);
  noTilt.tilt.reset();
  const std::vector<std::int64_t> ids = activate({
      presetOf("Right", {move(kCamera, 0.5, 0, 1)}),
      presetOf("Middle A", {move(kCamera, 0.1, 0, 1)}),
      presetOf("Left", {move(kCamera, -0.5, 0, 1)}),
      presetOf("Middle B", {move(kCamera, 0.1, 0.2, 0.5)}),
      presetOf("Other camera", {move(kOtherCamera, -1, 0, 1)}),
      presetOf("No tilt", {noTilt}),
  });
  const std::int64_t missing = ids.back() + 100;
  // The unknown id and the preset for the other camera drop out. Both middle boards have pan 0.1
  // and stay in the order asked for, B before A, which is not the order they were stored in.
  EXPECT_EQ(service_.orderPresets({ids[0], ids[3], missing, ids[1], ids[2], ids[4], ids[5]}, kCamera, nullptr),
            (std::vector<std::int64_t>{ids[5], ids[2], ids[3], ids[1], ids[0]}));
  // The repeat of Middle A at the end is dropped and its first place counts, so it comes before
  // Middle B.
  EXPECT_EQ(service_.orderPresets({ids[1], ids[0], ids[3], ids[1]}, kCamera, nullptr),
            (std::vector<std::int64_t>{ids[1], ids[3], ids[0]}));
}

TEST_F(PresetLectureDirectorServiceTest, BlackboardIsTheNearestPresetWhosePictureHoldsTheLecturer) {
  const std::vector<std::int64_t> ids = activate({
      // Centred on the lecturer but far too narrow to hold a point 0.1 to the side.
      presetOf("Narrow", {move(kCamera, 0.0, 0, 0.05)}),
      presetOf("Wide left", {move(kCamera, -0.2, 0, 1.0)}),
      presetOf("Wide right", {move(kCamera, 0.45, 0, 1.0)}),
      presetOf("Twin of wide left", {move(kCamera, -0.2, 0, 1.0)}),
      presetOf("Near the seam", {move(kCamera, 179 * kPi / 180, 0, 0.2)}),
      presetOf("Across the seam", {move(kCamera, -170 * kPi / 180, 0, 0.5)}),
  });
  const PTZPosition lecturer(0.1, 0, 0);
  // Narrow is nearest, 0.1 away, but reaches just 0.025 to either side. Wide left is 0.3 away
  // (0.09 squared) and beats Wide right at 0.35 (0.1225); its twin is equally near but listed
  // later.
  EXPECT_EQ(service_.selectBlackboard(lecturer, {ids[0], ids[2], ids[1], ids[3]}, kCamera, nullptr), ids[1]);
  // With the twins swapped the other one wins, so the order of the list settles a tie.
  EXPECT_EQ(service_.selectBlackboard(lecturer, {ids[3], ids[1]}, kCamera, nullptr), ids[3]);
  EXPECT_EQ(service_.selectBlackboard(lecturer, {ids[0]}, kCamera, nullptr), std::nullopt);
  EXPECT_EQ(service_.selectBlackboard(lecturer, {ids[1]}, kOtherCamera, nullptr), std::nullopt);
  // Pans wrap: 179 degrees and -179 degrees are 2 degrees apart.
  EXPECT_EQ(service_.selectBlackboard(PTZPosition(-179 * kPi / 180, 0, 0), {ids[5], ids[4]}, kCamera, nullptr), ids[4]);
  // Two degrees are about 0.035 rad, 0.0012 squared. Without wrapping the pans would be 358
  // degrees apart.
  const double d = PresetLectureDirectorService::commandToPositionDistance(
      move(kCamera, 179 * kPi / 180, 0, 0.2), kCamera, PTZPosition(-179 * kPi / 180, 0, 0), nullptr);
  EXPECT_NEAR(d, std::pow(2 * kPi / 180, 2), 1e-12);
}

TEST_F(PresetLectureDirectorServiceTest, ContinuousRangeNeedsTwoKnownPresetsAndTheInterpolatedPicture) {
  const std::vector<std::int64_t> ids = activate({
      presetOf("Board L", {move(kCamera, -0.4, 0, 0.6)}),
      presetOf("Board R", {move(kCamera, 0.4, 0, 0.6)}),
  });
  devices::testing::LogCapture log;
  // Pan 0.1 is 0.625 of the way from -0.4 to 0.4, giving a picture at tilt 0 with a view of 0.6,
  // and a point 0.05 off its centre in tilt is inside.
  EXPECT_TRUE(service_.isInContinuousBlackboardRange(PTZPosition(0.1, 0.05, 0), ids, kCamera, nullptr));
  EXPECT_TRUE(log.contains("Interpolated preset position: PTZPosition[pan=0.1"));
  // Same pan, so the same picture; 0.6 in tilt is well past its edge.
  EXPECT_FALSE(service_.isInContinuousBlackboardRange(PTZPosition(0.1, 0.6, 0), ids, kCamera, nullptr));
  // Beyond the row's end the last picture decides.
  EXPECT_FALSE(service_.isInContinuousBlackboardRange(PTZPosition(1.0, 0, 0), ids, kCamera, nullptr));
  // A single id gives false and a warning, not the exception interpolatePresets() would throw.
  EXPECT_FALSE(service_.isInContinuousBlackboardRange(PTZPosition(0, 0, 0), {ids[0]}, kCamera, nullptr));
  EXPECT_TRUE(log.contains("Continuous mode enabled but there are less than two (1) preset ids"));
  EXPECT_FALSE(service_.isInContinuousBlackboardRange(PTZPosition(0, 0, 0), {ids[0], ids[1] + 100}, kCamera, nullptr));
  EXPECT_TRUE(log.contains("Cannot find at least one of the presets with id"));
}

TEST_F(PresetLectureDirectorServiceTest, LiveMessagesAndTheClock) {
  // The simulated stopwatch moves when told to, so the reading can be compared exactly.
  clock_.sleep(std::chrono::nanoseconds(1234));
  EXPECT_EQ(service_.nanoTime(), 1234);
  service_.sendAdaptiveShotSizeUpdate(kCamera, 0.25, true);
  service_.sendSteadyUpdate(kCamera, false);
  EXPECT_EQ(live_.states(), (std::vector<live::StateDto>{live::AdaptiveShotSizeStateDto{kCamera, 0.25, true},
                                                         live::SteadyModeStateDto{kCamera, false}}));
  EXPECT_NE(service_.createAreaLimiter(kCamera), nullptr);
}

}  // namespace
}  // namespace tavo::director::lecture
