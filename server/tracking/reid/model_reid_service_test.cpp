/*
 * These tests drive the re-identification service with a scripted model whose loading and
 * predictions can be held back, so that the order of work on the service's own thread becomes
 * predictable. Tasks go in through scheduleReIdTask, and the results are read from the person's
 * identity, the metrics and the captured log. Because the worker runs on its own, a test waits
 * with eventually for the last expected effect before it checks the rest. The queue's ordering
 * function is static and is tested on its own, without a model or a thread.
 */
#include "tracking/reid/model_reid_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/test_support.h"
#include "detection/onnx/onnx_errors.h"
#include "testing/eventually.h"
#include "tracking/identity.h"
#include "tracking/person.h"
#include "tracking/testing/scripted_embedding_model.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::tracking::reid {
namespace {

// Counts matches that do not overlap. `part` must not be empty, since the search moves on by its
// length.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

using namespace std::chrono_literals;
using db::testing::LogCapture;
using tavo::testing::eventually;
using ::testing::HasSubstr;
using testing::ScriptedEmbeddingModel;
using testing::ScriptedModelFactory;
using testing::unitEmbedding;

// A person whose identity already holds `embeddings` re-id embeddings (three make it certain).
std::shared_ptr<Person> personWith(std::int32_t id, std::size_t embeddings) {
  auto identity = std::make_shared<Identity>(id, id);
  // The embeddings carry time 1, below the 10 and 20 used later, so a new crop shows in
  // lastReIdEmbeddingTime.
  for (std::size_t i = 0; i < embeddings; ++i) identity->addReIdEmbedding(unitEmbedding(i % 4), 1);
  return std::make_shared<Person>(id, identity);
}

// Captures the identity's uncertainty and last change at the moment of the call. A test for an
// outdated crop therefore has to build the task before it alters the person.
ReIdTask task(const std::shared_ptr<Person>& person, float confidence, std::int64_t timestamp) {
  return ReIdTask{cv::Mat(20, 10, CV_8UC3, cv::Scalar(0, 0, 255)),
                  person,
                  person->getIdentity()->isUncertain(),
                  confidence,
                  person->getLastIdentityChange(),
                  timestamp};
}

class ReIdServiceTest : public ::testing::Test {
 protected:
  // Both holds are lifted before the service goes, also when a failed assertion left a test early;
  // otherwise the service could be stopped while its thread still waits in the model or in the
  // load.
  ~ReIdServiceTest() override {
    model->release();
    factory.releaseLoad();
    service.reset();
  }
  void startLoaded() {
    service = std::make_unique<ModelReIdService>(factory.factory(), metrics);
    service->init();
    ASSERT_TRUE(service->awaitModelReady(10s));
  }
  double skippedCount() { return metrics.counter("reIdSkipped").count(); }

  runtime::MetricsRegistry metrics;
  std::shared_ptr<ScriptedEmbeddingModel> model = std::make_shared<ScriptedEmbeddingModel>(unitEmbedding(2));
  ScriptedModelFactory factory{model};
  // Declared last, so it is destroyed before the metrics and the factory it was built with.
  std::unique_ptr<ModelReIdService> service;
};

TEST(ReIdTaskOrderTest, OnePersonsBestBoxFirstElseTheUncertainElseTheNewest) {
  auto p = personWith(1, 0);
  auto q = personWith(2, 0);
  // The third pair shows that uncertainty outweighs both score and age across persons: 0.1 at time
  // 1 goes before 0.9 at time 9. In the last pair the stamps are equal and neither crop may claim
  // precedence, as a strict ordering requires.
  struct Case {
    ReIdTask a, b;
    bool aFirst;
  } cases[] = {
      {{{}, p, false, 0.9f, -1, 1}, {{}, p, true, 0.6f, -1, 9}, true},  // same person: the score decides
      {{{}, p, false, 0.6f, -1, 9}, {{}, p, false, 0.9f, -1, 1}, false},
      {{{}, p, true, 0.1f, -1, 1}, {{}, q, false, 0.9f, -1, 9}, true},
      {{{}, p, false, 0.9f, -1, 3}, {{}, q, false, 0.1f, -1, 2}, true},
      {{{}, p, false, 0.9f, -1, 3}, {{}, q, false, 0.1f, -1, 3}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.toString() + " vs " + c.b.toString());
    EXPECT_EQ(ModelReIdService::precedes(c.a, c.b), c.aFirst);
  }
}

TEST_F(ReIdServiceTest, TheBetterCropOfAPersonGoesFirstAndJoinsTheIdentity) {
  startLoaded();
  auto other = personWith(1, 3);
  auto person = personWith(2, 3);
  // With the worker stuck in the crop of `other`, the next two tasks must wait in the queue
  // together, which is the only way their order can be observed. Without waitUntilHeld the worker
  // might take one of them first.
  model->hold();
  service->scheduleReIdTask(task(other, 0.5f, 1));
  ASSERT_TRUE(model->waitUntilHeld());
  service->scheduleReIdTask(task(person, 0.6f, 20));
  service->scheduleReIdTask(task(person, 0.9f, 10));
  model->release();
  // Three embeddings from the start plus the two crops make 5.
  ASSERT_TRUE(eventually([&] { return person->getIdentity()->reIdEmbeddingCount() == 5; }));
  EXPECT_EQ(person->getIdentity()->lastReIdEmbeddingTime(), 20);  // 0.9 (time 10) first, then 0.6 (time 20)
  EXPECT_EQ(person->getIdentity()->getReIdEmbeddings().back(), unitEmbedding(2));
  for (const auto& name : model->threadNames()) EXPECT_EQ(name, "reid");
  // One timing for the crop of `other` and two for those of `person`.
  EXPECT_EQ(metrics.timer("reId").count(), 3u);
}

TEST_F(ReIdServiceTest, CropsOfAnIdentityThatChangedOrBecameUncertainAreSkipped) {
  startLoaded();
  auto uncertainNow = personWith(1, 0);
  ReIdTask madeWhileCertain = task(uncertainNow, 0.9f, 1);
  // Pretends the crop was taken while the identity was certain; the person has no embeddings, so
  // by now it counts as uncertain.
  madeWhileCertain.identityUncertain = false;
  auto rebound = personWith(2, 3);
  ReIdTask beforeRebinding = task(rebound, 0.9f, 1);
  // The task above still holds the earlier identity change, so this one at 50 outdates it.
  rebound->setIdentity(std::make_shared<Identity>(9, 2), 50);
  auto current = personWith(3, 0);

  service->scheduleReIdTask(madeWhileCertain);
  service->scheduleReIdTask(beforeRebinding);
  service->scheduleReIdTask(task(current, 0.9f, 1));  // uncertain then and now: wanted
  ASSERT_TRUE(eventually([&] { return current->getIdentity()->reIdEmbeddingCount() == 1; }));
  // The wanted crop was taken from an uncertain identity and can overtake the other two in the
  // queue, so its embedding may arrive before both skips are counted.
  EXPECT_TRUE(eventually([&] { return skippedCount() == 2.0; }));
  EXPECT_EQ(uncertainNow->getIdentity()->reIdEmbeddingCount(), 0u);
  EXPECT_EQ(rebound->getIdentity()->reIdEmbeddingCount(), 0u);
  // Outdated crops are dropped before they reach the model.
  EXPECT_EQ(model->predictions(), 1);
}

TEST_F(ReIdServiceTest, ANotYetLoadedModelDropsTasksAndAFailedOneLeavesEmbedEmpty) {
  LogCapture log;
  // Keeps the load pending, so the three tasks below meet a service without a model.
  factory.holdLoad();
  service = std::make_unique<ModelReIdService>(factory.factory(), metrics);
  service->init();
  auto person = personWith(1, 0);
  service->scheduleReIdTask(task(person, 0.9f, 1));
  service->scheduleReIdTask(task(person, 0.9f, 1));
  service->scheduleReIdTask(task(person, 0.9f, 1));
  // Said once, not once a frame.
  EXPECT_EQ(occurrences(log.text(), "Re-id embedder not (yet) available, skipping re-id task."), 1u);
  factory.releaseLoad();
  ASSERT_TRUE(service->awaitModelReady(10s));
  // The tasks were dropped and not kept for later, so finishing the load adds nothing.
  EXPECT_EQ(person->getIdentity()->reIdEmbeddingCount(), 0u);

  ScriptedModelFactory missing(model);
  missing.failWith(std::make_exception_ptr(detection::onnx::ModelNotFoundError("reid.onnx")));
  ModelReIdService failed(missing.factory(), metrics);
  failed.init();
  // Ready means that loading has ended, whether or not it gave a model; a failed load also ends
  // the wait.
  ASSERT_TRUE(failed.awaitModelReady(10s));
  EXPECT_FALSE(failed.embed(cv::Mat(20, 10, CV_8UC3)));
  EXPECT_THAT(log.text(), HasSubstr("Could not create re-id embedder: reid.onnx"));
  EXPECT_THAT(log.text(), HasSubstr("Re-id embedder initialization failed."));
}

TEST_F(ReIdServiceTest, AFailingCloseAtShutdownIsLogged) {
  startLoaded();
  // The capture starts after loading, so the checks below see just the lines of the shutdown and
  // of the embed call after it.
  LogCapture log;
  model->failClose(true);
  service->shutdown();
  EXPECT_THAT(log.text(), HasSubstr("Could not close re-id embedder: close failed"));
  EXPECT_FALSE(service->isModelLoaded());
  EXPECT_FALSE(service->embed(cv::Mat(20, 10, CV_8UC3)));  // no line: the re-id service stays quiet
  EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("unexpectedly null")));
}

}  // namespace
}  // namespace tavo::tracking::reid
