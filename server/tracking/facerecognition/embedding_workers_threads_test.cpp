#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/stopwatch.h"
#include "db/face_store_fixture.h"
#include "runtime/thread_pool.h"
#include "tracking/facerecognition/model_face_recognition_service.h"
#include "tracking/facerecognition/target_face_learning.h"
#include "tracking/person_tracker.h"
#include "tracking/reid/model_reid_service.h"
#include "tracking/testing/scripted_embedding_model.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::tracking {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedEmbeddingModel;
using testing::ScriptedModelFactory;

constexpr std::int64_t kFrame = 33'333'333;

// Both workers write into the persons and identities while the tracker's thread tracks three people, readers copy
// them as the live state and a director do, and the target's face is learned; for the thread sanitizer above all.
TEST(EmbeddingWorkersThreadsTest, WorkersReadersTrackingAndLearningRunTogether) {
  db::testing::FaceStore store;
  runtime::MetricsRegistry metrics;
  core::Stopwatch clock;
  ScriptedModelFactory faceModels(std::make_shared<ScriptedEmbeddingModel>(testing::unitEmbedding(0, 8)));
  ScriptedModelFactory reIdModels(std::make_shared<ScriptedEmbeddingModel>(testing::unitEmbedding(3, 8)));
  runtime::ThreadPool pool({.name = "learning", .threads = 1});
  facerecognition::ModelFaceRecognitionService faces(faceModels.factory(), metrics, store.repository, clock);
  reid::ModelReIdService reIds(reIdModels.factory(), metrics);
  faces.init();
  reIds.init();
  ASSERT_TRUE(faces.awaitModelReady(10s));
  ASSERT_TRUE(reIds.awaitModelReady(10s));

  testing::ScriptedRealPersonCheck realPersonCheck;
  auto tracker = std::make_shared<PersonTracker>(faces, realPersonCheck, reIds);
  tracker->setFaceIdEnabled(true);
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  readers.emplace_back([&] {
    while (!done.load()) {
      for (const auto& person : tracker->getPersons()) {
        static_cast<void>(person->getFaceId());
        static_cast<void>(person->getFaceEmbedding());
        static_cast<void>(person->getIdentity()->toString());
        static_cast<void>(person->toString());
      }
      static_cast<void>(metrics.toJson());
    }
  });

  runtime::Future<std::shared_ptr<db::FaceIdEntity>> learned;
  const std::vector<testing::SyntheticPerson> people = {{.x = 0.15f}, {.x = 0.5f}, {.x = 0.85f}};
  for (int frame = 0; frame < 300; ++frame) {
    tracker->update(testing::syntheticResult(people), testing::syntheticFrame(frame * 4 * kFrame), nullptr);
    if (!learned.valid() && tracker->getTargetPerson() != nullptr) learned = learnNewTargetPerson(*tracker, pool);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(learned.valid());
  const auto identity = learned.get(20s);
  EXPECT_FALSE(identity->isTemporary());
  done.store(true);
  for (auto& reader : readers) reader.join();

  faces.shutdown();
  reIds.shutdown();
  for (const auto& person : tracker->getPersons()) EXPECT_NE(person->getFaceId(), nullptr);
  EXPECT_GT(metrics.timer("reId").count(), 0u);
}

}  // namespace
}  // namespace tavo::tracking
