#include "tracking/facerecognition/target_face_learning.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/database.h"
#include "db/face_id_repository.h"
#include "db/face_store_fixture.h"
#include "db/test_support.h"
#include "runtime/thread_pool.h"
#include "testing/eventually.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::tracking {
namespace {

using namespace std::chrono_literals;
using detection::embedding::Embedding;
using ::testing::HasSubstr;
using testing::unitEmbedding;

constexpr std::int64_t kMs = 1'000'000;

std::string errorOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

cv::Mat faceCrop(int shade) {
  return cv::Mat(24, 20, CV_8UC3, cv::Scalar(shade, 0, 255 - shade));
}

class TargetFaceLearningTest : public ::testing::Test {
 protected:
  std::vector<std::shared_ptr<db::FaceIdEntity>> storedFaces() {
    return store.database->transactions().inTransaction([&] { return repository.listAll(); });
  }
  std::vector<cv::Mat> fiveCrops() {
    std::vector<cv::Mat> crops;
    for (int i = 0; i < 5; ++i) crops.push_back(faceCrop(i * 40));
    return crops;
  }
  static bool never() { return false; }

  db::testing::FaceStore store;
  db::FaceIdRepository& repository = store.repository;
  testing::RecordingFaceRecognitionService faces{repository};
};

TEST_F(TargetFaceLearningTest, FacesThatDoNotEmbedAreLeftOutOfTheNewPermanentIdentity) {
  faces.scriptEmbeddings({unitEmbedding(0), std::nullopt, unitEmbedding(0), std::nullopt, unitEmbedding(1)});
  const auto learned = learnFaceIdentity(faces, fiveCrops(), never);
  ASSERT_NE(learned, nullptr);
  EXPECT_TRUE(learned->getId().has_value());
  EXPECT_FALSE(learned->isTemporary());
  EXPECT_EQ(learned->getName(), "New Person");
  // A new identity starts from the mean; unit(0) twice is one set entry.
  EXPECT_EQ(learned->getEmbeddings().size(), 3u);
  EXPECT_EQ(learned->getPreviewImages().size(), 3u);
  for (const auto& preview : learned->getPreviewImages()) {
    ASSERT_GE(preview.getData().size(), 2u);
    EXPECT_EQ(preview.getData()[0], 0xFF);  // JPEG
    EXPECT_EQ(preview.getData()[1], 0xD8);
  }
  const auto stored = storedFaces();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_FALSE(stored[0]->isTemporary());
  EXPECT_EQ(stored[0]->getPreviewImages().size(), 3u);
}

TEST_F(TargetFaceLearningTest, AFaceNearAStoredIdentityJoinsItAndMakesItPermanent) {
  auto known = store.database->transactions().inTransaction(
      [&] { return repository.findClosest(unitEmbedding(0).vector(), true); });
  ASSERT_TRUE(known->isTemporary());
  faces.scriptEmbeddings(
      {unitEmbedding(0), unitEmbedding(0), unitEmbedding(0), unitEmbedding(0), Embedding({0.8f, 0.6f, 0.0f, 0.0f})});
  const auto learned = learnFaceIdentity(faces, fiveCrops(), never);
  EXPECT_EQ(learned->getId(), known->getId());
  const auto stored = storedFaces();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_FALSE(stored[0]->isTemporary());
  EXPECT_EQ(stored[0]->getEmbeddings().size(), 2u);
  EXPECT_EQ(stored[0]->getPreviewImages().size(), 5u);
}

TEST_F(TargetFaceLearningTest, NoEmbeddingOrAnAbandonedLearningStoresNothing) {
  EXPECT_EQ(errorOf([&] { learnFaceIdentity(faces, fiveCrops(), never); }),
            "No valid face embeddings could be extracted");
  faces.scriptEmbeddings({unitEmbedding(0), unitEmbedding(0), unitEmbedding(0), unitEmbedding(0), unitEmbedding(0)});
  EXPECT_EQ(errorOf([&] { learnFaceIdentity(faces, fiveCrops(), [] { return true; }); }), "Face learning abandoned");
  EXPECT_TRUE(storedFaces().empty());  // the new identity went with the rolled-back transaction
}

// The whole road through the tracker: its target, the recording on its updates, the storing on the pool.
class TrackerFaceLearningTest : public TargetFaceLearningTest {
 protected:
  TrackerFaceLearningTest() {
    while (tracker.getTargetPerson() == nullptr && now < 20 * 33 * kMs) step();
  }
  void step(bool withPerson = true) {
    std::vector<testing::SyntheticPerson> people;
    if (withPerson) people.push_back({.x = 0.5f});
    tracker.update(testing::syntheticResult(people), testing::syntheticFrame(now), nullptr);
    now += 40 * kMs;
  }

  runtime::ThreadPool pool{{.name = "learning", .threads = 1}};  // outlives the tracker's learnings
  testing::RecordingReIdService reIds;
  testing::ScriptedRealPersonCheck realPersonCheck;
  PersonTracker tracker{faces, realPersonCheck, reIds};
  std::int64_t now = 0;
};

TEST_F(TrackerFaceLearningTest, FiveFramesOfTheTargetBecomeAStoredIdentityAboutFourSecondsOn) {
  ASSERT_NE(tracker.getTargetPerson(), nullptr);
  faces.scriptEmbeddings({unitEmbedding(2), unitEmbedding(2), unitEmbedding(2), unitEmbedding(2), unitEmbedding(2)});
  auto learned = learnNewTargetPerson(tracker, pool);
  const std::int64_t start = now;
  while (tracker.isRecordingFaces() && now - start < 10'000 * kMs) step();
  EXPECT_EQ(now - start, 105 * 40 * kMs);  // the fifth image at 4.16 s
  const auto identity = learned.get(10s);
  EXPECT_FALSE(identity->isTemporary());
  // Black crops: equal pictures are kept once (their size follows the smoothed face box).
  EXPECT_THAT(identity->getPreviewImages().size(), ::testing::AllOf(::testing::Ge(1u), ::testing::Le(5u)));
  EXPECT_EQ(faces.embeddedCrops().size(), 5u);
  EXPECT_EQ(storedFaces().size(), 1u);
}

TEST_F(TrackerFaceLearningTest, LosingTheTargetFailsTheLearning) {
  auto learned = learnNewTargetPerson(tracker, pool);
  step();
  for (int i = 0; i < 40 && tracker.getTargetPerson() != nullptr; ++i) step(false);
  ASSERT_EQ(tracker.getTargetPerson(), nullptr);
  step(false);  // the recorder hears of it at the next update
  EXPECT_EQ(errorOf([&] { learned.get(10s); }), "No target person set for recording");
  EXPECT_TRUE(storedFaces().empty());
}

TEST_F(TrackerFaceLearningTest, ACancelledLearningStopsRecordingAndStoresNothing) {
  faces.scriptEmbeddings({unitEmbedding(2), unitEmbedding(2), unitEmbedding(2), unitEmbedding(2), unitEmbedding(2)});
  auto learned = learnNewTargetPerson(tracker, pool);
  step();
  EXPECT_TRUE(learned.cancel());
  EXPECT_FALSE(tracker.isRecordingFaces());
  for (int i = 0; i < 150; ++i) step();
  EXPECT_TRUE(faces.embeddedCrops().empty());
  EXPECT_TRUE(storedFaces().empty());
}

TEST_F(TrackerFaceLearningTest, ASecondLearningReplacesTheFirst) {
  auto first = learnNewTargetPerson(tracker, pool);
  step();
  auto second = learnNewTargetPerson(tracker, pool);
  EXPECT_EQ(errorOf([&] { first.get(10s); }), "Face recording replaced by a newer one");
  EXPECT_TRUE(tracker.isRecordingFaces());
  second.cancel();
}

}  // namespace
}  // namespace tavo::tracking
