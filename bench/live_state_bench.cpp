// One person-tracker live-state message per frame and device: fromPersonTracker plus its JSON text, against an
// ordered_json written by hand from the same tracker's numbers, in the same run. BM_PersonTrackerMessage/<n> and
// BM_HandBuiltMessage/<n> with 1, 5 and 20 tracked persons. Report: microseconds per message and their ratio.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "components/detectors/person_tracker_state.h"
#include "core/java_text.h"
#include "db/json_text.h"
#include "tracking/embedding_services.h"
#include "tracking/head_direction.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace {

using tavo::tracking::PersonTracker;
using tavo::tracking::testing::SyntheticPerson;
using Json = nlohmann::ordered_json;

// Used for both the number of updates and the scene's timestamp, so the two stay in step when it
// changes.
constexpr int kFrames = 16;
// About 30 frames per second. The 64-bit type also makes the products with an int frame number
// 64-bit.
constexpr std::int64_t kFrameNanos = 33'333'333;

// Places people ten to a row, so that they get distinct positions. Person 0 is at x 0.1, top 0;
// person 9 at x 0.865, top 0; person 10 starts the second row at x 0.1, top 0.185.
std::vector<SyntheticPerson> people(int persons) {
  std::vector<SyntheticPerson> grid;
  for (int i = 0; i < persons; ++i) {
    grid.push_back({.x = 0.1f + 0.085f * static_cast<float>(i % 10), .top = 0.185f * static_cast<float>(i / 10)});
  }
  return grid;
}

// A tracker holding `persons` tracked persons.
struct TrackedScene {
  explicit TrackedScene(int persons) {
    // The same detections are fed in on each frame, so the people stand still and only the frame
    // time advances.
    const auto result = tavo::tracking::testing::syntheticResult(people(persons));
    for (int frame = 0; frame < kFrames; ++frame) {
      tracker.update(result, tavo::tracking::testing::syntheticFrame(frame * kFrameNanos), nullptr);
    }
  }
  // These three are handed to the tracker's constructor, so they must be declared before it; they
  // are then also destroyed after it.
  tavo::tracking::DroppingFaceRecognitionService faces;
  tavo::tracking::DroppingReIdService reIds;
  tavo::tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  PersonTracker tracker{faces, realPersonCheck, reIds};
  // One frame interval after the last update: frames 0 to 15 end at 499,999,995 ns and this is
  // 533,333,328 ns.
  const std::int64_t timestamp = kFrames * kFrameNanos;
};

Json box(const tavo::tracking::TrackingBoundingBox& b, std::int64_t timestamp) {
  using tavo::core::floatAsShortestDouble;
  // In the last entry a notSeenSince of -1 means no loss is recorded and gives 0. Otherwise it is
  // the time elapsed up to the message: a box not seen since 399,999,996 ns gives 133,333,332 at
  // the scene's timestamp.
  return {{"xmin", floatAsShortestDouble(b.xMin())},
          {"xmax", floatAsShortestDouble(b.xMax())},
          {"ymin", floatAsShortestDouble(b.yMin())},
          {"ymax", floatAsShortestDouble(b.yMax())},
          {"score", floatAsShortestDouble(b.score())},
          {"timeNotSeenNanos", b.notSeenSince() == -1 ? 0 : timestamp - b.notSeenSince()}};
}

void BM_PersonTrackerMessage(benchmark::State& state) {
  // The tracker is filled before the loop and not updated in it, so each iteration describes the
  // same people.
  TrackedScene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto message = tavo::components::fromPersonTracker(3, scene.tracker, scene.timestamp, 1280, 720);
    benchmark::DoNotOptimize(tavo::db::writeJsonText(tavo::live::toJson(message)));
  }
  // Counted from the tracker, not copied from the argument, so the report shows how many people
  // the message really held.
  state.counters["persons"] = static_cast<double>(scene.tracker.getPersons().size());
}

void BM_HandBuiltMessage(benchmark::State& state) {
  TrackedScene scene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const auto target = scene.tracker.getTargetPerson();
    // An explicit array, so that a tracker with no people would be written as [] and not as null.
    Json persons = Json::array();
    for (const auto& person : scene.tracker.getPersons()) {
      const auto point = person->getTrackingPoint();
      // A braced list of pairs that each begin with a string becomes a JSON object. ordered_json
      // keeps the keys in the order written here, which is therefore their order in the text.
      persons.push_back({{"id", person->getId()},
                         {"body", box(person->getBody(), scene.timestamp)},
                         {"head", box(person->getHead(), scene.timestamp)},
                         {"face", box(person->getFace(), scene.timestamp)},
                         {"trackingPoint",
                          {{"x", point.getX()},
                           {"y", point.getY()},
                           {"velocityX", point.getVelocityX()},
                           {"velocityY", point.getVelocityY()}}},
                         {"target", person == target},
                         {"headDirection", tavo::tracking::toString(person->getHeadDirection())},
                         {"faceId", nullptr},
                         {"faceIdName", nullptr},
                         {"isFaceVisible", person->isFaceVisible()},
                         {"ptzPosition", nullptr},
                         {"identityId", person->getIdentity()->id()}});
    }
    // Device id and frame size match the arguments given to fromPersonTracker above. Moving
    // persons in avoids a deep copy of the array; the next iteration builds a new one.
    Json message = {{"target", "personTracker"},
                    {"deviceId", 3},
                    {"frameWidth", 1280},
                    {"frameHeight", 720},
                    {"persons", std::move(persons)}};
    // Uses the same text writer as the other benchmark, so the ratio reflects how the JSON is
    // built rather than how it is printed.
    benchmark::DoNotOptimize(tavo::db::writeJsonText(message));
  }
}

}  // namespace

// Both registrations need the same arguments and unit for their rows to be compared. With 20
// people the grid fills two rows.
BENCHMARK(BM_PersonTrackerMessage)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandBuiltMessage)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
