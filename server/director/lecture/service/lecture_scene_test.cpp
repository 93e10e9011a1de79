// A lecture through the whole road: a scripted lecturer in a room, a real person tracker, the lecture director,
// its service over a test database and the server's preset service, and the crop camera, at 30 frames a second.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "director/lecture/lecture_director.h"
#include "director/lecture/service/preset_lecture_director_service.h"
#include "director/testing/scripted_lecturer.h"
#include "input/ptz_source_modifier.h"
#include "live/testing/recording_gui_update_service.h"
#include "live/testing/recording_state_streaming_service.h"
#include "presets/project_adapters.h"
#include "presets/project_preset_service.h"
#include "presets/testing/fake_preset_collaborators.h"
#include "ptz/simulated/simulated_crop_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"
#include "startup/testing/database_fixture.h"

namespace tavo::director::lecture {
namespace {

using devices::ComponentId;
using devices::testing::FakeControllerComponent;
using geometry::PTZPosition;

// Thirty intervals come to 999,999,990 ns, just short of kSecond, so play(kSecond) runs 31 frames
// and play(3 * kSecond) runs 91.
constexpr std::chrono::nanoseconds kFrameInterval{33'333'333};
constexpr std::int64_t kSecond = 1'000'000'000;
const double kBoardFov = 2 * std::atan(0.5);
const PTZPosition kWholeStage(0, 0, std::numbers::pi / 2);
// The boards sit 0.196 rad to either side of the stage's centre, well beyond the 0.02 tolerance of
// at(), so arriving at one position cannot pass for another. Their views overlap around pan 0,
// since each reaches 0.46 rad to either side.
const PTZPosition kBoardL(-std::numbers::pi / 16, 0, kBoardFov);
const PTZPosition kBoardR(std::numbers::pi / 16, 0, kBoardFov);

// Ties one simulated camera, one virtual clock and one stored project to the service and the
// director. A test moves lecturer_ and then runs frames through frame(), play() or until();
// virtual time stands still in between.
class LectureSceneTest : public core::testing::DatabaseTest {
 protected:
  LectureSceneTest() {
    devices::testing::registerFakeKind<FakeControllerComponent>(bench_.factory, bench_.log,
                                                                ComponentId::CONTROLLER_SIMULATED_CROP);
    device_ = bench_.registry.createDevice();
    device_->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench_.factory);
    // The component gets the same camera_ that frame() hands to the director, so a preset played
    // for the device moves the camera whose position the test reads.
    device_->getComponent<FakeControllerComponent>(devices::getBaseClass(ComponentId::CONTROLLER_SIMULATED_CROP))
        ->setController(camera_);

    db::ProjectEntity project("Lecture hall");
    // The order counts: the ids below are taken from the project by index, 0 for the stage, 1 for
    // the left board and 2 for the right.
    for (const auto& [name, at] : {std::pair{"Whole stage", kWholeStage}, {"Board L", kBoardL}, {"Board R", kBoardR}}) {
      db::PresetEntity preset(name);
      preset.addCommand(db::MoveCameraToPositionPresetCommand{device_->getId(), at.pan(), at.tilt(), at.fov()});
      project.addPreset(std::move(preset));
    }
    // Storing comes first because the ids are dereferenced right after, and the project must be
    // active before the director asks for presets, which the service looks up in the active
    // project alone.
    inTransaction([&] { projects_.persistAndFlush(project); });
    activeProject_->setActiveProject(project);
    stage_ = *project.getPresets()[0].getId();
    boardL_ = *project.getPresets()[1].getId();
    boardR_ = *project.getPresets()[2].getId();
    // Listed right board first: the director orders them by pan.
    director_ = std::make_unique<LectureDirector>(
        device_->getId(),
        std::make_shared<const LectureSettings>(LectureSettings().withPresetIds({boardR_, boardL_}, stage_)), service_);
  }
  // A destructor's body runs before the members go, so the camera is closed while modifier_ and
  // time_, which it was built on, still exist.
  ~LectureSceneTest() override { camera_->close(true); }

  // One step of the scene. The picture passes the modifier at the old time, then the clock moves
  // on, the lecturer is placed at the new time against the camera's state, and the director
  // decides last, on what the tracker holds by then.
  void frame() {
    modifier_.modify(input::makeVideoFrame(picture_, time_.nanoTime()));
    time_.advanceBy(kFrameInterval);
    lecturer_.frame(time_.nanoTime(), camera_->getState().get());
    director_->update(&lecturer_.tracker(), camera_.get());
  }
  void play(std::int64_t nanos) {
    for (std::int64_t t = 0; t < nanos; t += kFrameInterval.count()) frame();
  }
  // Frames until `done` holds, at most `limit`; whether it did.
  template <typename Done>
  bool until(Done done, std::int64_t limit = 20 * kSecond) {
    // The condition is tested before the first frame, so one that already holds costs no time, and
    // once more after the loop, so one that comes true on the last frame still counts. It can run
    // twice for the same frame and must not change anything.
    for (std::int64_t t = 0; t < limit && !done(); t += kFrameInterval.count()) frame();
    return done();
  }
  ::testing::AssertionResult at(const PTZPosition& expected) const {
    const std::optional<PTZPosition> position = camera_->getState()->getCurrentPosition();
    if (position && std::abs(position->pan() - expected.pan()) < 0.02 &&
        std::abs(position->tilt() - expected.tilt()) < 0.02 && std::abs(position->fov() - expected.fov()) < 0.02) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the camera stands at "
                                         << (position ? position->toString() : std::string("nowhere"));
  }
  // The device holds the preset and the window has finished its way there.
  bool arrived(std::int64_t presetId) {
    return service_.isPresetApplied(presetId, device_->getId()) && !modifier_.isMovingToPreset();
  }

  // Members are built in this order and destroyed in reverse: the camera needs modifier_ and
  // time_, the preset service needs the bench and the collaborators above it, and service_ needs
  // the preset service. The director is created in the constructor body, from finished members.
  runtime::VirtualTimeScheduler time_;
  devices::testing::DeviceTestBench bench_;
  std::shared_ptr<devices::Device> device_;
  input::PTZSourceModifier modifier_;
  const cv::Mat picture_{360, 640, CV_8UC3, cv::Scalar(0, 0, 0)};
  std::shared_ptr<ptz::simulated::SimulatedCropPTZController> camera_ =
      std::make_shared<ptz::simulated::SimulatedCropPTZController>(modifier_, std::nullopt, time_, time_.clock());

  live::testing::RecordingGUIUpdateService gui_;
  presets::testing::FakeLiveSwitcher switcher_;
  presets::ActiveProjectPresets project_{*activeProject_, database_->transactions()};
  presets::NoPresetAppliedListener appliedListener_;
  presets::testing::SweepingPanorama panorama_;
  // Clock, timer and workers are all taken from time_, as is the stopwatch of service_, so delays
  // and durations pass with frame() and not with real time.
  presets::ProjectPresetService presetService_{{.devices = bench_.registry,
                                                .switcher = switcher_,
                                                .guiUpdates = gui_,
                                                .project = project_,
                                                .appliedListener = appliedListener_,
                                                .components = bench_.factory,
                                                .clock = time_.clock(),
                                                .preferences = preferences_,
                                                .panorama = panorama_,
                                                .timer = time_,
                                                .workers = time_}};
  live::testing::RecordingStateStreamingService live_;
  PresetLectureDirectorService service_{{.presets = presetService_,
                                         .presetRepository = presets_,
                                         .activeProject = *activeProject_,
                                         .transactions = database_->transactions(),
                                         .stopwatch = time_.clock(),
                                         .stateStreaming = live_}};
  testing::ScriptedLecturer lecturer_;
  std::unique_ptr<LectureDirector> director_;
  std::int64_t stage_ = -1;
  std::int64_t boardL_ = -1;
  std::int64_t boardR_ = -1;
};

TEST_F(LectureSceneTest, StageTrackingBoardNeighbourAndBackToTheStage) {
  devices::testing::LogCapture log;
  // Nobody there: the whole stage.
  ASSERT_TRUE(until([&] { return arrived(stage_); }));
  EXPECT_EQ(director_->getStateName(), "Stage");
  EXPECT_TRUE(at(kWholeStage));

  // The lecturer walks in, facing the audience: tracked.
  lecturer_.standInRoom(-0.15, 0.05, 0.5);
  lecturer_.faceAudience(-0.15);
  ASSERT_TRUE(until([&] { return director_->getStateKind() == LectureStateKind::TRACKING; }));
  play(3 * kSecond);
  EXPECT_EQ(director_->getStateName(), "Tracking");

  // Turned to the left board long enough: the camera travels to it and the window arrives there.
  lecturer_.turnToBoard(-0.15);
  ASSERT_TRUE(until([&] { return director_->getStateKind() == LectureStateKind::BLACKBOARD; }, 10 * kSecond));
  ASSERT_TRUE(until([&] { return arrived(boardL_); }));
  EXPECT_TRUE(at(kBoardL));
  EXPECT_EQ(director_->getStateName(), "Board L");

  // Writing along the board to the right and out of its picture: the right neighbour.
  while (lecturer_.x() < 0.5) {
    lecturer_.moveTo(lecturer_.x() + 0.01);
    frame();
  }
  // The state's name is awaited here, not its kind, because both boards have the kind BLACKBOARD
  // and the condition would hold at once.
  ASSERT_TRUE(until([&] { return director_->getStateName() == "Board R"; }));
  EXPECT_TRUE(log.contains("The lecturer went to the right side"));
  ASSERT_TRUE(until([&] { return arrived(boardR_); }));
  EXPECT_TRUE(at(kBoardR));

  // Gone for good, last seen on the right of the last board: the stage again.
  play(kSecond);
  lecturer_.leave();
  ASSERT_TRUE(until([&] { return director_->getStateKind() == LectureStateKind::STAGE; }));
  ASSERT_TRUE(until([&] { return arrived(stage_); }));
  EXPECT_TRUE(at(kWholeStage));
  // The director was given the right board first but orders them by pan, so left is 0 and right is
  // 1. The neighbour to the right of the last one would be index 2, which does not exist, and the
  // stage follows.
  EXPECT_TRUE(log.contains("The next blackboard with index 2 is out of bounds"));
}

}  // namespace
}  // namespace tavo::director::lecture
