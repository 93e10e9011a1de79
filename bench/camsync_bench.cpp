// Camera synchronisation's step, CamSync::syncDetailed, for 1, 5 and 20 persons, with bodies that fit the
// follower's picture and with bodies that do not (each then bisected), against a floor written here: the same box
// points projected five times by bare MathUtils::framePointToAbsolute. The virtual framer's update (smooth, the
// goal moving across the crop's edge zone) against a bare clamped step. Reports p50/p99 ns per step and ratios.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "director/camsync/cam_sync.h"
#include "director/framer/framer.h"
#include "geometry/math_utils.h"

namespace {

using namespace tavo;
using Clock = std::chrono::steady_clock;
using director::camsync::CamSync;
using director::camsync::PersonBoxes;
using director::camsync::StateSnapshot;

constexpr int kWarmUp = 2000;
constexpr int kSamples = 20000;
constexpr double kAspect = 16.0 / 9.0;

struct Figures {
  double p50 = 0;
  double p99 = 0;
};

volatile double sink = 0;

Figures measure(const std::function<void()>& step) {
  for (int i = 0; i < kWarmUp; ++i) step();
  std::vector<double> samples;
  samples.reserve(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    const auto start = Clock::now();
    step();
    samples.push_back(
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()));
  }
  std::sort(samples.begin(), samples.end());
  return {samples[kSamples / 2], samples[kSamples * 99 / 100]};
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

}  // namespace

int main() {
  const devices::CamSyncDirectorComponentSettings settings;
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
      char name[64];
      std::snprintf(name, sizeof name, "syncDetailed %2d persons%s", count, wide ? ", bisected" : "");
      report(name, step, floor);
    }
  }

  director::framer::Framer framer(0.3164, 1.0);
  std::int64_t now = 1'000'000'000;
  double goal = 0.2;
  double direction = 0.001;
  const Figures update = measure([&] {
    goal += direction;
    if (goal > 0.9 || goal < 0.1) direction = -direction;
    now += 16'666'666;
    framer.update(geometry::Point(goal, 0.4), now);
    sink = framer.x1();
  });
  double x1 = 0.0;
  const Figures clampStep = measure([&] {
    goal += direction;
    if (goal > 0.9 || goal < 0.1) direction = -direction;
    x1 = std::clamp(x1 + std::clamp(goal - 0.158 - x1, -0.01, 0.01), 0.0, 0.6836);
    sink = x1;
  });
  report("Framer::update", update, clampStep);
  return 0;
}
