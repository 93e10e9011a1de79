#include "tracking/facerecognition/model_face_recognition_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/simulated_stopwatch.h"
#include "db/database.h"
#include "db/face_store_fixture.h"
#include "db/test_support.h"
#include "detection/onnx/onnx_errors.h"
#include "testing/eventually.h"
#include "tracking/identity.h"
#include "tracking/person.h"
#include "tracking/testing/scripted_embedding_model.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::tracking::facerecognition {
namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

using namespace std::chrono_literals;
using db::testing::LogCapture;
using detection::embedding::Embedding;
using tavo::testing::eventually;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScriptedEmbeddingModel;
using testing::ScriptedModelFactory;
using testing::unitEmbedding;

std::shared_ptr<Person> newPerson(std::int32_t id) {
  return std::make_shared<Person>(id, std::make_shared<Identity>(id, id));
}

cv::Mat crop() {
  return cv::Mat(12, 10, CV_8UC3, cv::Scalar(255, 0, 0));
}

class FaceRecognitionServiceTest : public ::testing::Test {
 protected:
  FaceRecognitionServiceTest() { clock.sleep(std::chrono::nanoseconds(1000)); }
  ~FaceRecognitionServiceTest() override {
    model->release();
    factory.releaseLoad();
    service.reset();
  }

  void start(std::chrono::nanoseconds readyWait = 5s) {
    service = std::make_unique<ModelFaceRecognitionService>(factory.factory(), metrics, repository, clock, readyWait);
    service->init();
  }
  void startLoaded() {
    start();
    ASSERT_TRUE(service->awaitModelReady(10s));
  }
  FaceRecognitionTask task(const std::shared_ptr<Person>& person, std::int64_t timestamp, bool unclear = false) {
    return FaceRecognitionTask{crop(), person, unclear, timestamp};
  }
  double skippedCount() { return metrics.counter("faceRecognitionSkipped").count(); }
  std::size_t storedFaces() {
    return store.database->transactions().inTransaction([&] { return repository.listAll().size(); });
  }

  db::testing::FaceStore store;
  db::FaceIdRepository& repository = store.repository;
  runtime::MetricsRegistry metrics;
  core::SimulatedStopwatch clock;
  std::shared_ptr<ScriptedEmbeddingModel> model = std::make_shared<ScriptedEmbeddingModel>(unitEmbedding(0));
  ScriptedModelFactory factory{model};
  std::unique_ptr<ModelFaceRecognitionService> service;
};

TEST(FaceRecognitionTaskOrderTest, OnePersonsNewestFirstElseTheUnclearElseTheNewest) {
  auto p = newPerson(1);
  auto q = newPerson(2);
  struct Case {
    FaceRecognitionTask a, b;
    bool aFirst;
  } cases[] = {
      {{{}, p, false, 5}, {{}, p, true, 3}, true},  // same person: newer, whatever the flags
      {{{}, p, true, 3}, {{}, p, false, 5}, false},
      {{{}, p, true, 4}, {{}, q, false, 4}, true},   // equal times: the unclear one
      {{{}, p, false, 9}, {{}, q, true, 1}, false},  // the unclear one before a newer one
      {{{}, p, false, 2}, {{}, q, false, 3}, false},
      {{{}, p, false, 4}, {{}, q, false, 4}, false},  // equal keys: neither first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.toString() + " vs " + c.b.toString());
    EXPECT_EQ(ModelFaceRecognitionService::precedes(c.a, c.b), c.aFirst);
  }
}

TEST(FaceRecognitionTaskOrderTest, ACyclicOrderStillHandsOutEveryTaskOnce) {
  // a before b (same person, newer), b before c (both unclear, newer), c before a (unclear first).
  auto p = newPerson(1);
  auto q = newPerson(2);
  EmbeddingTaskQueue<FaceRecognitionTask> queue(&ModelFaceRecognitionService::precedes);
  queue.put({{}, p, false, 3});
  queue.put({{}, p, true, 1});
  queue.put({{}, q, true, 0});
  std::vector<std::int64_t> taken;
  while (auto next = queue.take()) taken.push_back(next->first.timestamp);
  EXPECT_THAT(taken, ::testing::UnorderedElementsAre(3, 1, 0));
}

TEST_F(FaceRecognitionServiceTest, OnlyTheNewestOfAPersonsQueuedCropsIsEmbedded) {
  startLoaded();
  auto other = newPerson(1);
  auto person = newPerson(2);
  model->hold();
  service->scheduleFaceRecognition(task(other, 10));
  ASSERT_TRUE(model->waitUntilHeld());
  for (std::int64_t t : {100, 300, 200}) service->scheduleFaceRecognition(task(person, t));
  EXPECT_EQ(nlohmann::json::parse(metrics.toJson())["faceRecognitionQueue"], 3.0);
  clock.sleep(std::chrono::nanoseconds(1000));
  model->release();

  ASSERT_TRUE(eventually([&] { return skippedCount() == 2.0; }));
  EXPECT_TRUE(eventually([&] { return metrics.timer("faceRecognition").count() == 2; }));
  EXPECT_EQ(model->predictions(), 2);
  EXPECT_EQ(person->lastFaceEmbeddingUpdate(), clock.nanoTime());
  ASSERT_NE(person->getFaceId(), nullptr);
  EXPECT_EQ(person->getFaceId()->getName(), "New Person");
  EXPECT_TRUE(person->getFaceId()->isTemporary());
  for (const auto& name : model->threadNames()) EXPECT_EQ(name, "faceid");
}

TEST_F(FaceRecognitionServiceTest, AFaceFarFromEveryStoredOneBecomesANewPersonANearOneFindsIt) {
  startLoaded();
  auto first = newPerson(1);
  service->scheduleFaceRecognition(task(first, 1));
  ASSERT_TRUE(eventually([&] { return first->getFaceId() != nullptr; }));

  auto same = newPerson(2);
  service->scheduleFaceRecognition(task(same, 1));
  ASSERT_TRUE(eventually([&] { return same->getFaceId() != nullptr; }));
  EXPECT_EQ(same->getFaceId()->getId(), first->getFaceId()->getId());

  model->setAnswer(unitEmbedding(1));  // squared distance 2 from the stored face
  auto stranger = newPerson(3);
  service->scheduleFaceRecognition(task(stranger, 1));
  ASSERT_TRUE(eventually([&] { return stranger->getFaceId() != nullptr; }));
  EXPECT_NE(stranger->getFaceId()->getId(), first->getFaceId()->getId());
  EXPECT_EQ(storedFaces(), 2u);
}

TEST_F(FaceRecognitionServiceTest, AFailedEmbeddingLeavesThePersonAndTheWorkerGoesOn) {
  startLoaded();
  LogCapture log;
  model->failWith("no inference");
  auto failed = newPerson(1);
  service->scheduleFaceRecognition(task(failed, 1));
  ASSERT_TRUE(eventually([&] { return model->predictions() == 1; }));
  ASSERT_TRUE(
      eventually([&] { return log.text().find("Face recognition failed: no inference") != std::string::npos; }));
  model->failWith(std::nullopt);
  auto next = newPerson(2);
  service->scheduleFaceRecognition(task(next, 1));
  ASSERT_TRUE(eventually([&] { return next->getFaceId() != nullptr; }));
  EXPECT_EQ(failed->getFaceId(), nullptr);
  EXPECT_EQ(failed->getFaceEmbedding(), nullptr);
  EXPECT_EQ(failed->lastFaceEmbeddingUpdate(), -1);
}

TEST_F(FaceRecognitionServiceTest, AnErrorEndsTheWorkerJobAndTheNextSchedulingStartsAnother) {
  startLoaded();
  // A stored face shorter than the crop's vector makes the look-up fail.
  store.database->transactions().inTransaction([&] {
    db::FaceIdEntity shortFace;
    shortFace.addNewEmbedding(std::vector<float>{1.0f});
    repository.persist(shortFace);
  });
  LogCapture log;
  auto person = newPerson(1);
  service->scheduleFaceRecognition(task(person, 1));
  ASSERT_TRUE(eventually([&] { return log.text().find("Face recognition worker failed") != std::string::npos; }));
  EXPECT_EQ(person->getFaceId(), nullptr);

  store.database->transactions().inTransaction([&] { repository.clearTemporary(); });
  auto later = newPerson(2);
  service->scheduleFaceRecognition(task(later, 1));
  EXPECT_TRUE(eventually([&] { return later->getFaceId() != nullptr; }));
}

TEST_F(FaceRecognitionServiceTest, TasksBeforeTheModelAreDroppedWithAWarningAfterShutdownSilently) {
  factory.holdLoad();
  start();
  LogCapture log;
  auto person = newPerson(1);
  service->scheduleFaceRecognition(task(person, 1));
  service->scheduleFaceRecognition(task(person, 1));
  service->scheduleFaceRecognition(task(person, 1));
  // Said once, not once a frame.
  EXPECT_EQ(occurrences(log.text(), "Face recognizer not (yet) available, skipping face recognition task."), 1u);
  factory.releaseLoad();
  ASSERT_TRUE(service->awaitModelReady(10s));
  EXPECT_EQ(model->predictions(), 0);

  service->shutdown();
  EXPECT_EQ(model->closes(), 1);
  EXPECT_THAT(log.text(), HasSubstr("Closing face recognizer"));
  const std::string before = log.text();
  service->scheduleFaceRecognition(task(person, 2));
  EXPECT_EQ(log.text(), before);
  EXPECT_FALSE(service->embed(crop()));
  EXPECT_THAT(log.text(), HasSubstr("Face recognizer is unexpectedly null."));
  EXPECT_EQ(model->predictions(), 0);
}

TEST_F(FaceRecognitionServiceTest, LoadFailuresTable) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool assetMessage;
    const char* logged;
  } cases[] = {
      {"missing file", std::make_exception_ptr(detection::onnx::ModelNotFoundError("arcfaceresnet100-8.onnx")), true,
       "Could not create face recognizer: arcfaceresnet100-8.onnx"},
      {"runtime", std::make_exception_ptr(detection::onnx::OnnxModelException("bad graph")), true,
       "Could not create face recognizer: bad graph"},
      {"other", std::make_exception_ptr(std::logic_error("odd")), false,
       "Could not close face recognizer initialized during shutdown: odd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ScriptedModelFactory failing(model);
    failing.failWith(c.error);
    ModelFaceRecognitionService failed(failing.factory(), metrics, repository, clock);
    EXPECT_EQ(failed.getAssetLoadErrorMessage(), std::nullopt);
    failed.init();
    EXPECT_TRUE(failed.awaitModelReady(10s));
    EXPECT_THAT(log.text(), HasSubstr(c.logged));
    if (c.assetMessage) {
      EXPECT_EQ(failed.getAssetLoadErrorMessage(), std::string(ModelFaceRecognitionService::kAssetLoadErrorMessage));
    } else {
      EXPECT_EQ(failed.getAssetLoadErrorMessage(), std::nullopt);
    }
    EXPECT_FALSE(failed.embed(crop()));
    EXPECT_THAT(log.text(), HasSubstr("Face recognizer initialization failed."));
    failed.init();  // a failed load is not retried
    EXPECT_EQ(failing.loads(), 1);
  }
}

TEST_F(FaceRecognitionServiceTest, EmbedWaitsForASlowLoadUpToItsLimit) {
  factory.holdLoad();
  start(3s);
  std::thread releaser([&] {
    std::this_thread::sleep_for(200ms);
    factory.releaseLoad();
  });
  const auto embedding = service->embed(crop());
  releaser.join();
  ASSERT_TRUE(embedding);
  EXPECT_EQ(*embedding, unitEmbedding(0));
  EXPECT_EQ(metrics.timer("faceRecognition").count(), 1u);
}

TEST_F(FaceRecognitionServiceTest, EmbedGivesUpWhenTheModelIsNotReadyInTime) {
  factory.holdLoad();
  start(100ms);
  LogCapture log;
  EXPECT_FALSE(service->embed(crop()));
  EXPECT_THAT(log.text(), HasSubstr("Timeout waiting for face recognizer initialization."));
  factory.releaseLoad();
}

TEST_F(FaceRecognitionServiceTest, ShutdownOvertakingTheLoadClosesTheNewModel) {
  factory.holdLoad();
  start();
  ASSERT_TRUE(eventually([&] { return factory.loads() == 1; }));  // the load is under way
  std::thread stopper([&] { service->shutdown(); });
  ASSERT_TRUE(eventually([&] { return service->isShuttingDown(); }));
  factory.releaseLoad();
  stopper.join();
  EXPECT_EQ(model->closes(), 1);
  EXPECT_FALSE(service->isModelLoaded());
  EXPECT_FALSE(service->awaitModelReady(0ms));  // stays pending
}

TEST_F(FaceRecognitionServiceTest, ATaskQueuedAsTheWorkerEndsIsStillProcessed) {
  startLoaded();
  // Each task arrives about when the worker finds its queue empty; none may be left without a worker.
  for (int i = 0; i < 200; ++i) {
    auto person = newPerson(i);
    service->scheduleFaceRecognition(task(person, 1));
    ASSERT_TRUE(eventually([&] { return person->getFaceId() != nullptr; }, 10s)) << "task " << i;
  }
}

TEST_F(FaceRecognitionServiceTest, MetricsAreExportedWithTheTimersDescription) {
  startLoaded();
  (void)service->embed(crop());
  const auto json = nlohmann::json::parse(metrics.toJson());
  EXPECT_EQ(json["faceRecognitionQueue"], 0.0);
  EXPECT_EQ(json["faceRecognitionSkipped"], 0.0);
  EXPECT_EQ(json["faceRecognition"]["count"], 1);
  EXPECT_THAT(metrics.toPrometheus(),
              HasSubstr("# HELP faceRecognition_seconds Time to run a single face recognition prediction.\n"));
}

}  // namespace
}  // namespace tavo::tracking::facerecognition
