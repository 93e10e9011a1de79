/*
 * Runs the tracker for 400 frames on the main thread while four others use it: two read persons,
 * target, mix-ups and the last result, and two deliver embeddings and face identities for the
 * tasks the fakes have recorded. The scene keeps making and solving mix-ups so that identities
 * change under the readers. Few results are asserted; a data race, deadlock or broken identity
 * link is meant to show while the threads overlap, most plainly under a thread sanitizer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tracking/identity_mix_up.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::tracking {
namespace {

using detection::embedding::Embedding;
using testing::SyntheticPerson;

constexpr std::int64_t kFrame = 33'333'333;

// Three people; the middle one walks to the left one and back, through a mix-up each time, and is cropped for
// re-identification while their bodies do not overlap.
std::vector<SyntheticPerson> scene(int frame) {
  // A triangle wave of 60 frames: frame 15 and frame 45 both give 15, and frame 30 gives the peak
  // of 30. The middle person thus moves from 0.55 to 0.28, near the left one at 0.1, and back
  // every two seconds.
  const int phase = frame % 60 < 30 ? frame % 60 : 60 - frame % 60;
  return {{.x = 0.1f}, {.x = 0.55f - 0.009f * static_cast<float>(phase)}, {.x = 0.92f}};
}

// What the live state copies of every person, and a director of its target, read while frames are tracked.
void readPerson(const Person& person) {
  // The volatile sink keeps the compiler from dropping reads whose values nobody uses.
  volatile double sink = person.getTrackingPoint().getX() + person.getBody().score() + person.getHead().xMin() +
                         person.getFace().yMax() + person.getTorso().score() + person.getHeadHeight().value() +
                         person.getLeftWristX() + person.getRightWristX() + person.getLeftEar().getVelocityX();
  static_cast<void>(sink);
  static_cast<void>(person.getHeadDirection());
  static_cast<void>(person.getMeanPtzPosition());
  static_cast<void>(person.getPtzPosition().getMaxPan());
  static_cast<void>(person.isBackTurned() || person.hasLeftExtendedWrist() || person.isFaceVisible());
  static_cast<void>(person.getFaceId());
  // Dereferenced without a null check, so a person must have its identity before readers can reach
  // it.
  static_cast<void>(person.getIdentity()->toString());
  static_cast<void>(person.drawLabel());
  static_cast<void>(person.toString());
  static_cast<void>(person.getLastIdentityChange());
}

TEST(PersonTrackerThreadsTest, ReadersAndTheEmbeddingWorkersRunBesideTheTrackingThread) {
  testing::RecordingFaceRecognitionService faces;
  testing::RecordingReIdService reIds;
  testing::ScriptedRealPersonCheck realPersonCheck;
  PersonTracker tracker(faces, realPersonCheck, reIds);
  tracker.setFaceIdEnabled(true);
  std::atomic<bool> done{false};

  std::vector<std::thread> threads;
  threads.emplace_back([&] {  // live state
    while (!done.load()) {
      for (const auto& person : tracker.getPersons()) readPerson(*person);
      static_cast<void>(tracker.getMixUps());
    }
  });
  threads.emplace_back([&] {  // director
    while (!done.load()) {
      // Fetched once and held for the whole read: the tracking thread may change the target at any
      // moment, and a second call could return null.
      if (const auto target = tracker.getTargetPerson()) readPerson(*target);
      static_cast<void>(tracker.getLastResult());
      static_cast<void>(tracker.isTargetManuallyDeselected());
    }
  });
  threads.emplace_back([&] {  // re-identification worker
    // Index of the next task in a list that only grows, as this test never clears the fake; each
    // task is therefore handled once.
    std::size_t handled = 0;
    std::size_t axis = 0;
    while (!done.load()) {
      const auto tasks = reIds.tasks();
      for (; handled < tasks.size(); ++handled) {
        std::vector<float> vector(8, 0.0f);
        // Cycles through eight axes, so successive embeddings point in different directions
        // whoever they belong to.
        vector[axis++ % 8] = 1.0f;
        try {
          tasks[handled].target->getIdentity()->addReIdEmbedding(Embedding(vector), tasks[handled].timestamp);
        } catch (const IdentityNotRegisteredError&) {
          ADD_FAILURE() << "an embedding found its identity missing from its mix-up";
        }
      }
    }
  });
  threads.emplace_back([&] {  // face-recognition worker
    std::size_t handled = 0;
    std::int64_t now = 0;
    while (!done.load()) {
      const auto tasks = faces.tasks();
      for (; handled < tasks.size(); ++handled) {
        tasks[handled].target->updateFaceEmbedding(Embedding({0.6f, 0.8f}), ++now);
        tasks[handled].target->setFaceId(std::make_shared<db::FaceIdEntity>());
      }
    }
  });

  cv::Mat preview(360, 640, CV_8UC3);
  for (int frame = 0; frame < 400; ++frame) {
    tracker.update(testing::syntheticResult(scene(frame)), testing::syntheticFrame(frame * kFrame), nullptr);
    if (frame % 50 == 0) tracker.draw(preview);
    // Deselects halfway; the 199 frames left, about 6.6 s, give time for a new target, which is
    // expected at the end.
    if (frame == 200) tracker.setTargetById(-1);
  }
  // Has to come before the joins, as the workers loop until they see it.
  done.store(true);
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(tracker.getPersons().size(), 3u);
  EXPECT_NE(tracker.getTargetPerson(), nullptr);
  EXPECT_FALSE(reIds.tasks().empty());
}

}  // namespace
}  // namespace tavo::tracking
