// One head-tracking director step per tracker update, for the point and the rule-of-thirds kinds, while tracking,
// in steady mode and in panic, on a person tracker holding five persons, with border limits set and a camera
// state that moves every step; against a bare proportional step written here on the same inputs (the target read
// under the tracker's lock, -dx / T clamped, one setMovement on the same recording camera). Also one step over
// the crop camera. Reports p50/p99 ns per step, the ratio to the floor and heap allocations per step.
// The lecture director's step on the same five persons and camera in each of its four states, and its
// dizziness score over a full window against a plain sum of the same movements.
// The horse-tracking director's step on a horse tracker holding five horses, with the frame strategy and with a
// course of six points, while tracking and while searching (the frame strategy's panic, the course's sweep);
// and the two course projections of such a step alone, by the full scan and by the search from the hint.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/disabled_analytics_service.h"
#include "core/memory_preference_store.h"
#include "core/simulated_stopwatch.h"
#include "counting_allocations.h"
#include "director/head_tracking_director.h"
#include "director/horse/horse_tracking_director.h"
#include "director/horse_tracking_director_component_settings.h"
#include "director/lecture/dizziness_detector.h"
#include "director/lecture/lecture_director.h"
#include "director/testing/scripted_lecture_service.h"
#include "geometry/course_path.h"
#include "input/ptz_source_modifier.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/simulated/simulated_crop_ptz_controller.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/testing/tracking_fakes.h"

namespace {

using tavo::bench::allocations;

using namespace tavo;
using Clock = std::chrono::steady_clock;
using Settings = director::HeadTrackingDirectorComponentSettings;

constexpr int kWarmUp = 2000;
constexpr int kSamples = 20000;
constexpr std::int64_t kFrameNanos = 33'333'333;
constexpr double kFov = 0.5235987755982988;

// Does not keep what it is sent, so a long run measures the step and not a growing list.
class NullStateStreamingService final : public live::StateStreamingService {
 public:
  void sendStates(std::vector<live::StateDto> states) override { sent_ += states.size(); }
  std::size_t sent() const { return sent_; }

 private:
  std::size_t sent_ = 0;
};

// A camera that only remembers the last movement.
class LastMovementController final : public ptz::testing::RecordingPTZController {
 public:
  using RecordingPTZController::RecordingPTZController;
  void setMovement(double pan, double tilt, double zoom) override { last = ptz::PTZMovement(pan, tilt, zoom); }
  using PTZController::setMovement;
  ptz::PTZMovement last;
};

struct Figures {
  double p50 = 0;
  double p99 = 0;
  double allocationsPerStep = 0;
  double messagesPerStep = 0;
};

Figures measure(const std::function<void()>& step, const NullStateStreamingService& live) {
  for (int i = 0; i < kWarmUp; ++i) step();
  std::vector<double> samples;
  samples.reserve(kSamples);
  const std::size_t allocationsBefore = allocations.load();
  const std::size_t messagesBefore = live.sent();
  for (int i = 0; i < kSamples; ++i) {
    const auto start = Clock::now();
    step();
    samples.push_back(
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()));
  }
  const std::size_t allocated = allocations.load() - allocationsBefore;
  std::sort(samples.begin(), samples.end());
  return {samples[kSamples / 2], samples[kSamples * 99 / 100], static_cast<double>(allocated) / kSamples,
          static_cast<double>(live.sent() - messagesBefore) / kSamples};
}

enum class Phase { TRACKING, STEADY, PANIC };

const char* nameOf(Phase phase) {
  switch (phase) {
    case Phase::TRACKING:
      return "tracking";
    case Phase::STEADY:
      return "steady mode";
    case Phase::PANIC:
      return "panic";
  }
  return "?";
}

// Five persons in a person tracker, the first the target, a camera whose position moves a little every step.
struct Scene {
  explicit Scene(Phase phase, bool targetBackTurned = false) {
    camera->setPosition(geometry::PTZPosition(0, 0, kFov));
    std::vector<tracking::testing::SyntheticPerson> people;
    for (int i = 0; i < 5; ++i) {
      people.push_back({.x = 0.1f + 0.2f * static_cast<float>(i), .top = 0.1f, .scale = 0.5f});
    }
    // The target stands right of the director's target while tracking, on it for steady mode.
    if (phase == Phase::TRACKING) people[2].x = 0.62f;
    for (tracking::testing::SyntheticPerson& person : people) person.backTurned = targetBackTurned;
    const auto poses = tracking::testing::syntheticResult(people);
    for (int i = 0; i < 30; ++i) frame(poses);
    if (phase == Phase::PANIC) {
      // Everyone gone for longer than 100 ms: nothing to track and no poses to fall back on.
      tracker.setTrackingMode(records::TrackingMode::MANUAL);
      const auto empty = tracking::testing::syntheticResult({});
      for (int i = 0; i < 6; ++i) frame(empty);
    }
    const auto target = tracker.getTargetPerson();
    headHeight = target ? target->getHeadHeight().value() : 0.1;
    preferences.saveShotSize(geometry::ShotSize::WIDE, static_cast<float>(headHeight));
    if (target) head = geometry::Point(target->getTrackingPoint().getX(), target->getTrackingPoint().getY());
  }
  void frame(const std::shared_ptr<const detection::pose::PoseEstimatorResult>& poses) {
    clock.sleep(std::chrono::nanoseconds(kFrameNanos));
    tracker.update(poses, tracking::testing::syntheticFrame(clock.nanoTime()), camera.get());
  }
  // The clock and the camera move on; the tracker stays as it was.
  void advance() {
    clock.sleep(std::chrono::nanoseconds(kFrameNanos));
    ++tick;
    if (cameraMoves) camera->setPosition(geometry::PTZPosition(0.0005 * static_cast<double>(tick % 8), 0, kFov));
  }
  std::shared_ptr<const Settings> settings(bool ruleOfThirds, geometry::Point target) const {
    return std::make_shared<const Settings>(
        ruleOfThirds, 0.5f, target, geometry::BorderLimits(1.0, -1.0, 0.8, -0.8), geometry::ShotSize::WIDE,
        geometry::PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT, false, 0.12, 0.5, std::nullopt, false);
  }

  core::MemoryPreferenceStore store;
  core::DisabledAnalyticsService analytics;
  preferences::PreferencesService preferences{store, analytics};
  core::SimulatedStopwatch clock;
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> camera =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  LastMovementController controller{camera};
  NullStateStreamingService live;
  tracking::testing::RecordingFaceRecognitionService faces;
  tracking::testing::RecordingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  tracking::PersonTracker tracker{faces, realPersonCheck, reIds};
  double headHeight = 0.1;
  geometry::Point head{0.5, 0.3};
  std::int64_t tick = 0;
  bool cameraMoves = true;
};

// What a director does at least: read the target, one proportional speed, one command.
void bareStep(Scene& scene, const geometry::Point& target) {
  const std::shared_ptr<tracking::Person> person = scene.tracker.getTargetPerson();
  double pan = 0;
  if (person) pan = std::clamp(-(target.getX() - person->getTrackingPoint().getX()) / 0.63125, -5.0, 5.0);
  scene.controller.setMovement(pan, 0, 0);
}

void report(const std::string& name, const Figures& figures, double floorP50) {
  std::printf("%-44s p50 %7.0f ns  p99 %7.0f ns  x%5.2f of the floor  %.3f allocations/step  %.3f messages/step\n",
              name.c_str(), figures.p50, figures.p99, figures.p50 / floorP50, figures.allocationsPerStep,
              figures.messagesPerStep);
}

const char* nameOf(director::lecture::LectureStateKind kind) {
  using director::lecture::LectureStateKind;
  switch (kind) {
    case LectureStateKind::STAGE:
      return "stage";
    case LectureStateKind::TRACKING:
      return "tracking";
    case LectureStateKind::BLACKBOARD:
      return "blackboard";
    case LectureStateKind::CONTINUOUS_BLACKBOARD:
      return "continuous blackboard";
  }
  return "?";
}

// The lecture director on the scene's tracker and camera; the warm-up carries it into the state (60 s of
// tracking fill the score history), measured only once it stands there.
void lectureRow(director::lecture::LectureStateKind kind, double floorP50, bool cameraStill = false) {
  using director::lecture::LectureSettings;
  using director::lecture::LectureStateKind;
  const bool boards = kind == LectureStateKind::BLACKBOARD || kind == LectureStateKind::CONTINUOUS_BLACKBOARD;
  Scene scene(Phase::TRACKING, boards);
  scene.cameraMoves = !cameraStill;
  director::testing::ScriptedLectureService service(scene.live);
  service.positions = {{1, geometry::PTZPosition(-0.3, 0, 0.8)},
                       {2, geometry::PTZPosition(0.0, 0, 0.8)},
                       {3, geometry::PTZPosition(0.3, 0, 0.8)},
                       {9, geometry::PTZPosition(0, 0.1, 1.2)}};
  service.inContinuousRange = kind == LectureStateKind::CONTINUOUS_BLACKBOARD;
  // Held presets are not played again.
  service.applied = kind == LectureStateKind::STAGE ? 9 : 2;
  LectureSettings base = LectureSettings().withPresetIds({1, 2, 3}, 9);
  if (kind == LectureStateKind::CONTINUOUS_BLACKBOARD) {
    const records::LectureDirectorComponentSettingsPatch patch{.continuousBlackboard = true};
    base = base.patched(patch);
  }
  director::lecture::LectureDirector lecture(1, std::make_shared<const LectureSettings>(base), service);
  // Nobody in the picture for the stage.
  tracking::PersonTracker empty(scene.faces, scene.realPersonCheck, scene.reIds);
  const tracking::PersonTracker* tracker = kind == LectureStateKind::STAGE ? &empty : &scene.tracker;
  const auto step = [&] {
    scene.advance();
    service.clock.sleep(std::chrono::nanoseconds(kFrameNanos));
    lecture.update(tracker, &scene.controller);
  };
  for (int i = 0; i < 30 * 60 || (lecture.getStateKind() != kind && i < 30 * 120); ++i) step();
  // The board it chose is the one the camera holds from now on.
  if (kind != LectureStateKind::STAGE && !service.played.empty()) service.applied = service.played.back().first;
  const Figures figures = measure(step, scene.live);
  const bool there = lecture.getStateKind() == kind;
  report(std::string("lecture, ") + nameOf(kind) + (cameraStill ? ", camera still" : "") +
             (there ? "" : " (NOT IN THE STATE)"),
         figures, floorP50);
}

void lectureRows(double floorP50) {
  using director::lecture::LectureStateKind;
  for (const LectureStateKind kind : {LectureStateKind::TRACKING, LectureStateKind::BLACKBOARD,
                                      LectureStateKind::CONTINUOUS_BLACKBOARD, LectureStateKind::STAGE}) {
    lectureRow(kind, floorP50);
  }
  // No border distance changes: only the score report sends, every 250 ms.
  lectureRow(LectureStateKind::TRACKING, floorP50, true);
}

// The score of a full two-second window against summing the same 60 movements in a plain array.
void dizzinessRows() {
  director::lecture::DizzinessDetector detector;
  std::vector<ptz::PTZMovement> plain;
  std::int64_t now = 0;
  for (int i = 0; i < 60; ++i) {
    now += kFrameNanos;
    const ptz::PTZMovement movement(0.01 * (i % 7) - 0.03, 0.02 * (i % 3) - 0.02, 0);
    detector.push(now, movement);
    plain.push_back(movement);
  }
  NullStateStreamingService none;
  volatile double sink = 0;
  const Figures sum = measure(
      [&] {
        double total = 0;
        for (const ptz::PTZMovement& m : plain) total += std::abs(m.panSpeed()) + std::abs(m.tiltSpeed());
        sink = total / static_cast<double>(plain.size());
      },
      none);
  report("plain sum of 60 movements (floor)", sum, sum.p50);
  const Figures score = measure([&] { sink = detector.getDizzinessScore(now); }, none);
  report("dizziness score over a full window", score, sum.p50);
  static_cast<void>(sink);
}

// Five horses with riders on a line, the fourth the largest and so the target, seen by a camera whose
// position moves a little every step; searching, every horse is lost (missed for longer than 100 ms, not yet
// dropped).
struct HorseScene {
  explicit HorseScene(bool searching) {
    camera->setPosition(geometry::PTZPosition(0, 0, kFov));
    std::vector<detection::horse::HorseAndRiderPose> poses;
    for (int i = 0; i < 5; ++i) {
      const float x = 0.1f + 0.2f * static_cast<float>(i);
      const float half = i == 3 ? 0.06f : 0.04f;
      poses.emplace_back(std::vector<detection::KeyPoint>{},
                         detection::BoundingBox(x - 2 * half, x + 2 * half, 0.5f, 0.8f, 0.95f),
                         detection::BoundingBox(x - half, x + half, 0.3f, 0.6f, 0.95f));
    }
    const detection::horse::HorseEstimatorResult seen({}, poses);
    // The target right of the picture's centre, so the horse lies ahead of the camera on the course.
    for (int i = 0; i < 40; ++i) frame(seen);
    if (searching) {
      const detection::horse::HorseEstimatorResult none({}, {});
      for (int i = 0; i < 4; ++i) frame(none);
    }
  }
  void frame(const detection::horse::HorseEstimatorResult& result) {
    clock.sleep(std::chrono::nanoseconds(kFrameNanos));
    tracker.update(result, *input::makeVideoFrame(picture, clock.nanoTime()), camera.get());
  }
  void advance() {
    clock.sleep(std::chrono::nanoseconds(kFrameNanos));
    ++tick;
    camera->setPosition(geometry::PTZPosition(0.0005 * static_cast<double>(tick % 8), 0, kFov));
  }
  static std::shared_ptr<const director::HorseTrackingDirectorComponentSettings> settings(bool course) {
    std::vector<geometry::CoursePoint> points;
    for (int i = 0; i < 6; ++i) points.emplace_back(-0.5 + 0.2 * i, 0.05 * (i % 2));
    return std::make_shared<const director::HorseTrackingDirectorComponentSettings>(
        0.4f, geometry::Point(0.5, 0.5), geometry::BorderLimits(1.0, -1.0, 0.8, -0.8), 0.15f,
        geometry::PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT, false, geometry::BlockedAxes(), false, true, true, 0.5f,
        records::HorseCourseSettings(course, points, 0.8));
  }

  core::SimulatedStopwatch clock;
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> camera =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  LastMovementController controller{camera};
  NullStateStreamingService live;
  tracking::HorseTracker tracker;
  cv::Mat picture{360, 640, CV_8UC3, cv::Scalar(0, 0, 0)};
  std::int64_t tick = 0;
};

void horseRows(double floorP50) {
  for (const bool course : {false, true}) {
    for (const bool searching : {false, true}) {
      HorseScene scene(searching);
      director::HorseTrackingDirector director(scene.clock, HorseScene::settings(course), 1, scene.live);
      if (searching && course) {
        // The course learns where the horse went before it is lost.
        HorseScene tracked(false);
        director.update(&tracked.tracker, &tracked.controller);
      }
      const Figures figures = measure(
          [&] {
            scene.advance();
            director.update(&scene.tracker, &scene.controller);
          },
          scene.live);
      report(std::string("horse, ") + (course ? "course, " : "frame, ") + (searching ? "searching" : "tracking"),
             figures, floorP50);
    }
  }
}

// The two projections of a course step (the horse's aim and the camera's, each from its previous progress) on
// the six-point course, by scanning every sub-interval and by the search from the hint.
void courseProjectionRows(double floorP50) {
  std::vector<geometry::CoursePoint> points;
  for (int i = 0; i < 6; ++i) points.emplace_back(-0.5 + 0.2 * i, 0.05 * (i % 2));
  const geometry::CoursePath path(points);
  const NullStateStreamingService none;
  for (const bool fullScan : {true, false}) {
    double horseProgress = 0;
    double cameraProgress = 0;
    int tick = 0;
    const auto project = [&](const geometry::CoursePoint& query, double hint) {
      return fullScan ? path.nearestPointByFullScan(query, hint) : path.nearestPoint(query, hint);
    };
    const Figures figures = measure(
        [&] {
          const double camera = 0.0005 * static_cast<double>(++tick % 8);
          horseProgress = project(geometry::CoursePoint(camera + 0.1, 0.02), horseProgress).progress();
          cameraProgress = project(geometry::CoursePoint(camera, 0.0), cameraProgress).progress();
        },
        none);
    report(fullScan ? "course, two projections, full scan" : "course, two projections from the hint", figures,
           floorP50);
  }
}

}  // namespace

int main() {
  core::LogSettings quiet;
  quiet.file.clear();
  quiet.console = false;
  core::configureLogging(quiet);

  double floorP50 = 0;
  {
    Scene scene(Phase::TRACKING);
    const geometry::Point target(0.5, 0.3);
    const Figures floor = measure(
        [&] {
          scene.advance();
          bareStep(scene, target);
        },
        scene.live);
    floorP50 = floor.p50;
    report("bare proportional step (floor)", floor, floorP50);
  }
  for (const bool ruleOfThirds : {false, true}) {
    for (const Phase phase : {Phase::TRACKING, Phase::STEADY, Phase::PANIC}) {
      // The thirds kind holds the head on a third, where none of the scene's persons stands still.
      if (ruleOfThirds && phase == Phase::STEADY) continue;
      Scene scene(phase);
      const geometry::Point target = phase == Phase::STEADY ? scene.head : geometry::Point(0.5, 0.3);
      const auto director = director::HeadTrackingDirector::create(scene.preferences, scene.clock,
                                                                   scene.settings(ruleOfThirds, target), 1, scene.live);
      const Figures figures = measure(
          [&] {
            scene.advance();
            director->update(&scene.tracker, &scene.controller);
          },
          scene.live);
      const bool steady = director->isSteady();
      report(std::string(ruleOfThirds ? "rule of thirds, " : "point, ") + nameOf(phase) +
                 (phase == Phase::STEADY && !steady ? " (NOT STEADY)" : ""),
             figures, floorP50);
    }
  }
  {
    // A camera that stands still: the border brake has nothing new to publish.
    Scene scene(Phase::TRACKING);
    scene.cameraMoves = false;
    const auto director = director::HeadTrackingDirector::create(
        scene.preferences, scene.clock, scene.settings(false, geometry::Point(0.5, 0.3)), 1, scene.live);
    const Figures figures = measure(
        [&] {
          scene.advance();
          director->update(&scene.tracker, &scene.controller);
        },
        scene.live);
    report("point, tracking, camera still", figures, floorP50);
  }
  {
    // The same tracking step commanding the crop camera, whose window moves on the frames given to it.
    Scene scene(Phase::TRACKING);
    input::PTZSourceModifier modifier;
    ptz::simulated::SimulatedCropPTZController crop(modifier, std::nullopt, scene.scheduler, scene.scheduler.clock());
    const auto director = director::HeadTrackingDirector::create(
        scene.preferences, scene.clock, scene.settings(false, geometry::Point(0.5, 0.3)), 1, scene.live);
    const Figures figures = measure(
        [&] {
          scene.advance();
          director->update(&scene.tracker, &crop);
        },
        scene.live);
    report("point, tracking, over the crop camera", figures, floorP50);
    crop.close(true);
  }
  lectureRows(floorP50);
  dizzinessRows();
  horseRows(floorP50);
  courseProjectionRows(floorP50);
  return 0;
}
