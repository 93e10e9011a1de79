// Camera synchronisation's step, CamSync::syncDetailed, for 1, 5 and 20 persons, with bodies that fit the
// follower's picture and with bodies that do not (each then bisected), against a floor written here: the same box
// points projected five times by bare MathUtils::framePointToAbsolute. And a whole apply of the director (both
// cameras' states read, the leader's tracker asked for its persons, the step, the speeds sent to the follower)
// against syncDetailed alone on the same inputs. Reports p50/p99 ns per step and ratios. The virtual framer's
// figures are in framer_bench.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "director/camsync/cam_sync.h"
#include "director/camsync/cam_sync_director.h"
#include "geometry/math_utils.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"
#include "sample_figures.h"
#include "tracking/embedding_services.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace {

using namespace tavo;
using bench::Figures;
using director::camsync::CamSync;
using director::camsync::PersonBoxes;
using director::camsync::StateSnapshot;

constexpr int kWarmUp = 2000;
constexpr int kSamples = 20000;
constexpr double kAspect = 16.0 / 9.0;

volatile double sink = 0;

Figures measure(const std::function<void()>& step) {
  return bench::measure(step, kWarmUp, kSamples);
}

std::vector<PersonBoxes> persons(int count, bool wide) {
  std::vector<PersonBoxes> list;
  for (int i = 0; i < count; ++i) {
    const float x = 0.1f + 0.8f * static_cast<float>(i) / static_cast<float>(std::max(1, count - 1));
    const float half = wide ? 0.3f : 0.03f;
    list.push_back({{x - 0.02f, x + 0.02f, 0.2f, 0.28f, 0.9f},
                    {x - 0.02f, x + 2 * half, 0.2f, 0.9f, 0.9f},
                    {x - 0.02f, x + half, 0.3f, 0.6f, 0.9f}});
  }
  return list;
}

void report(const char* name, Figures step, Figures floor) {
  std::printf("%-40s p50 %8.0f ns  p99 %8.0f ns  floor p50 %6.0f ns  ratio %6.1f\n", name, step.p50, step.p99,
              floor.p50, step.p50 / std::max(1.0, floor.p50));
}

// The director's worker pool: the bench runs each apply itself, so the loop's requests are dropped.
class DroppingExecutor final : public runtime::Executor {
 public:
  void execute(std::function<void()>) override {}
};

// A whole apply for `count` tracked persons (the leader's tracker fed synthetic frames) against syncDetailed alone
// on the same snapshots and tracker.
void benchApply(int count) {
  runtime::VirtualTimeScheduler scheduler;  // never advanced: the 30 Hz task does not run
  DroppingExecutor worker;
  auto leaderState = std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  auto followerState = std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  leaderState->setPosition(geometry::PTZPosition(0.1, 0.0, 1.0));
  followerState->setPosition(geometry::PTZPosition(0.0, 0.0, 0.4));
  auto leader = std::make_shared<ptz::testing::RecordingPTZController>(leaderState);
  auto follower = std::make_shared<ptz::testing::RecordingPTZController>(followerState);
  tracking::DroppingFaceRecognitionService faces;
  tracking::DroppingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  auto tracker = std::make_shared<tracking::PersonTracker>(faces, realPersonCheck, reIds);
  std::vector<tracking::testing::SyntheticPerson> people;
  for (int i = 0; i < count; ++i) people.push_back({.x = 0.15f + 0.17f * static_cast<float>(i), .top = 0.26f});
  const auto result = tracking::testing::syntheticResult(people);
  for (int frame = 0; frame < 40; ++frame) {
    tracker->update(result, tracking::testing::syntheticFrame(frame * 33'333'333LL), leaderState.get());
  }
  const auto tracked = tracker->getPersons().size();

  const director::CamSyncDirectorComponentSettings settings;
  auto director = director::camsync::CamSyncDirector::create(tracker, leader, follower, settings, scheduler.clock(),
                                                             scheduler, worker);
  director->setEnabled(true);
  const Figures apply = measure([&] { director->applyLatestState(); });
  director->setEnabled(false);

  const std::int64_t now = scheduler.clock().nanoTime();
  const auto leaderSnapshot = StateSnapshot::of(*leaderState, now);
  const auto followerSnapshot = StateSnapshot::of(*followerState, now);
  std::optional<double> previous;
  const Figures alone = measure([&] {
    const auto step = CamSync::syncDetailed(*leaderSnapshot, *followerSnapshot, *tracker, settings, now, previous);
    previous = step.usedTarget.fov();
    sink = step.movement.panSpeed();
  });
  char name[64];
  std::snprintf(name, sizeof name, "apply, %zu tracked (vs syncDetailed)", tracked);
  report(name, apply, alone);
}

}  // namespace

int main() {
  // The follower's view narrower than the leader's (offsetZ -0.35): narrow torsos fit it, wide
  // ones exceed it and are bisected.
  const director::CamSyncDirectorComponentSettings settings(
      std::nullopt, 0.0, 0.0, -0.35, 0.5, true, true,
      director::CamSyncDirectorComponentSettings::kDefaultSteadyFovThreshold,
      director::CamSyncBoundingBoxVariant::TORSO, 0.13, director::CamSyncDirectorComponentSettings::kThird, false);
  const StateSnapshot leader{geometry::PTZPosition(0.1, 0.0, 1.0), 0.1, 0.0, 0.0, kAspect, 0};
  const StateSnapshot follower{geometry::PTZPosition(0.0, 0.0, 0.4), 0.0, 0.0, 0.0, kAspect, 0};
  for (int count : {1, 5, 20}) {
    for (bool wide : {false, true}) {
      const auto list = persons(count, wide);
      const CamSync::Persons source = [&list] { return list; };
      std::int64_t now = 10'000'000;
      std::optional<double> previous;
      const Figures step = measure([&] {
        const auto result = CamSync::syncDetailed(leader, follower, source, settings, now, previous);
        previous = result.usedTarget.fov();
        sink = result.movement.panSpeed();
      });
      const Figures floor = measure([&] {
        double sum = 0;
        for (int pass = 0; pass < 5; ++pass) {
          for (const auto& person : list) {
            const float y = (person.body.yMin() + person.body.yMax()) / 2;
            sum += geometry::MathUtils::framePointToAbsolute(geometry::Point(person.body.xMin(), y), leader.position,
                                                             kAspect)
                       .pan();
            sum += geometry::MathUtils::framePointToAbsolute(geometry::Point(person.body.xMax(), y), leader.position,
                                                             kAspect)
                       .pan();
          }
        }
        sink = sum;
      });
      // Persons whose torso does not fit the follower's first view: each of them is bisected.
      const double baseline =
          CamSync::determineBaselineTargetFov(leader.position.fov(), kAspect, kAspect, settings.offsetZ());
      int bisected = 0;
      for (const auto& person : list) {
        const float margin = static_cast<float>(settings.envelopeMarginX());
        const detection::BoundingBox widened(person.torso.xMin() - margin, person.torso.xMax() + margin,
                                             person.torso.yMin(), person.torso.yMax(), person.torso.score());
        bisected += CamSync::bodyExceedsFollowerFrame(leader.position, widened, kAspect, baseline, 0, 0) ? 1 : 0;
      }
      char name[64];
      std::snprintf(name, sizeof name, "syncDetailed %2d persons, %2d bisected", count, bisected);
      report(name, step, floor);
    }
  }

  for (int count : {1, 5}) benchApply(count);
  return 0;
}
