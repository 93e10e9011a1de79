/*
 * Drives AbstractPredictionService with a scripted detector over int payloads, so that queue
 * order, dropping, failures and shutdown are checked without a model. The service's worker hands
 * each payload to a FakeDetector, which records it in the Script it shares with the test thread
 * and answers ten times the value. A kBlock payload parks the worker inside its warm-up until
 * release(), so a test can fill the queue first. Frame times and ages follow a simulated
 * stopwatch, while worker time-outs and waits on futures take real time. PredictorManagerTest and
 * ModelLoadFailureTest need no service.
 */
#include "prediction/abstract_prediction_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/simulated_stopwatch.h"
#include "detection/onnx/onnx_errors.h"
#include "input/testing/captured_log.h"

namespace tavo::prediction {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::SizeIs;

constexpr int kBlock = -1;  // a payload that holds the detector until released

// The test picks the time itself, so it decides both the frame's place in the queue and its age.
class IntFrame final : public input::Frame<int> {
 public:
  IntFrame(int value, std::int64_t timestamp) : value_(value), timestamp_(timestamp) {}
  const int& frame() const override { return value_; }
  std::int64_t timestamp() const override { return timestamp_; }

 private:
  int value_;
  std::int64_t timestamp_;
};

// A frame that holds its scheduler when first asked for its time, until `until` holds (at most 10 s): the
// scheduler asks between looking at the workers and queueing, so a worker can be made to end in between.
class HeldFrame final : public input::Frame<int> {
 public:
  HeldFrame(std::function<bool()> until, std::int64_t timestamp) : until_(std::move(until)), timestamp_(timestamp) {}
  const int& frame() const override { return value_; }
  // Only the first caller waits; later calls, such as the worker's age check, return at once. The
  // hold needs a device id other than -1, because only then does schedulePrediction read the time
  // before it queues the task.
  std::int64_t timestamp() const override {
    if (!asked_.exchange(true)) {
      // When the deadline passes, the frame goes on regardless, so a condition that never holds
      // cannot hang the test run.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!until_() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    }
    return timestamp_;
  }

 private:
  std::function<bool()> until_;
  std::int64_t timestamp_;
  int value_ = 1;
  // Atomic because the scheduling thread and a worker both ask for the time, and mutable because
  // timestamp() is const.
  mutable std::atomic<bool> asked_{false};
};

// What every fake detector of one test shares: the payloads predicted, a gate for kBlock and a failure to throw.
struct Script {
  // Guards the flags, the counters and `predicted` while a worker runs. failOn is called without
  // it, so a test sets failOn before it schedules its first frame.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> predicted;
  bool blocked = false;
  // Neither flag is ever reset: after one release(), a later kBlock payload passes straight
  // through.
  bool released = false;
  int created = 0;
  int closed = 0;
  std::function<void(int)> failOn;  // may throw for a payload

  // The predicate also covers a worker that blocked before this call. A failed ASSERT leaves only
  // this helper, so the test is marked failed but its body runs on.
  void waitUntilBlocked() {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return blocked; }));
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  // Copies under the lock, so the caller can compare the list while the worker goes on appending.
  std::vector<int> predictions() {
    std::lock_guard lock(mutex);
    return predicted;
  }
};

class FakeDetector {
 public:
  explicit FakeDetector(Script& script) : script_(script) {}

  // Records the payload before it can block or fail, so predictions() also lists calls that never
  // gave a result. last_ changes only when failOn did not throw: payload 4 leaves 40.
  void predict(const int& payload) {
    {
      std::unique_lock lock(script_.mutex);
      script_.predicted.push_back(payload);
      if (payload == kBlock) {
        script_.blocked = true;
        script_.changed.notify_all();
        // Waiting gives up the mutex, so the test can still call predictions() or release() while
        // the worker is held here.
        script_.changed.wait(lock, [&] { return script_.released; });
      }
    }
    if (script_.failOn) script_.failOn(payload);
    last_ = payload * 10;
  }
  std::optional<int> getLastResult() const { return last_; }
  void close() {
    std::lock_guard lock(script_.mutex);
    ++script_.closed;
  }

 private:
  Script& script_;
  std::optional<int> last_;
};

using Service = AbstractPredictionService<int, int, FakeDetector>;
using Response = Service::Response;

// Holds the script by reference, so the script must outlive each manager that owns this factory.
// The count is locked because the factory may run on a worker thread.
PredictorFactory<FakeDetector> factoryOf(Script& script) {
  return [&script] {
    std::lock_guard lock(script.mutex);
    ++script.created;
    return std::make_shared<FakeDetector>(script);
  };
}

// Each service is a local of its test and so is destroyed before the script, clock, metrics and
// response pool it refers to.
class PredictionServiceTest : public ::testing::Test {
 protected:
  // With a pool of one, workers run one after another and each gets id 0, so firstTimeout is the
  // time-out that applies.
  std::unique_ptr<Service> makeService(std::unique_ptr<PredictorManager<FakeDetector>> manager = nullptr,
                                       std::chrono::nanoseconds firstTimeout = 30s) {
    if (!manager) manager = std::make_unique<OnePredictorPerWorkerManager<FakeDetector>>(factoryOf(script_));
    return std::make_unique<Service>(PredictionServiceSettings{.predictorName = "poseEstimation",
                                                               .predictorType = PredictorType::POSE_MULTI,
                                                               .poolSize = 1,
                                                               .firstWorkerTimeout = firstTimeout,
                                                               .extraWorkerTimeout = 1s},
                                     std::move(manager), responses_, metrics_, clock_);
  }
  // Without a timestamp the frame is dated now on the simulated clock, so it does not age until
  // the test moves that clock.
  runtime::Future<Response> schedule(Service& service, int value, std::int64_t deviceId,
                                     std::optional<std::int64_t> timestamp = std::nullopt) {
    return service.schedulePrediction(std::make_shared<IntFrame>(value, timestamp.value_or(clock_.nanoTime())),
                                      deviceId);
  }
  // Starts the worker and holds it in its warm-up, so frames queue up behind it.
  runtime::Future<Response> blockWorker(Service& service) {
    // Returning only once the detector is blocked means this frame has left the queue; whatever is
    // scheduled next stays waiting behind it.
    auto warmUp = schedule(service, kBlock, 99);
    script_.waitUntilBlocked();
    return warmUp;
  }
  // An empty result looks the same for a replaced, outdated, failed or warm-up frame; tests tell
  // them apart by the counter, the log or the recorded payloads.
  static std::optional<int> resultOf(const runtime::Future<Response>& future) { return future.get(10s).result; }
  double skipped() { return metrics_.counter("poseEstimationSkipped").count(); }

  input::testing::CapturedLog log_;
  Script script_;
  core::SimulatedStopwatch clock_;
  runtime::MetricsRegistry metrics_;
  runtime::ThreadPool responses_{{.name = "responses", .threads = 2}};
};

TEST_F(PredictionServiceTest, ANewerFrameOfADeviceReplacesItsWaitingOneOnly) {
  auto service = makeService();
  auto warmUp = blockWorker(*service);
  auto replaced = schedule(*service, 1, 7, 100);
  auto sameTime = schedule(*service, 2, 7, 100);  // not newer: both stay
  // Time 200 is newer than both waiting frames of device 7 at 100, so this one call skips two
  // tasks. The frames of device -1 neither replace others nor are replaced.
  auto latest = schedule(*service, 3, 7, 200);
  auto noDevice = schedule(*service, 4, -1, 50);
  auto noDeviceLater = schedule(*service, 5, -1, 300);
  // These answers arrive while the worker is still blocked, because the scheduling call itself
  // skips the replaced tasks.
  EXPECT_EQ(resultOf(replaced), std::nullopt);
  EXPECT_EQ(resultOf(sameTime), std::nullopt);
  EXPECT_EQ(skipped(), 2.0);
  script_.release();

  EXPECT_EQ(resultOf(warmUp), std::nullopt);  // the warm-up ran but answers nothing
  EXPECT_EQ(resultOf(noDevice), 40);
  EXPECT_EQ(resultOf(latest), 30);
  EXPECT_EQ(resultOf(noDeviceLater), 50);
  // Served by frame time, not by arrival: 4 at 50, then 3 at 200, then 5 at 300.
  EXPECT_THAT(script_.predictions(), ElementsAre(kBlock, 4, 3, 5));  // oldest frame first
  EXPECT_THAT(log_.matching("Starting new worker"), SizeIs(1));      // a pool of one never grows
}

TEST_F(PredictionServiceTest, FramesOlderThanOneSecondAreSkippedWithoutCounting) {
  auto service = makeService();
  // Moves the simulated time on, leaving room for frames dated more than a second back.
  clock_.sleep(5s);
  auto warmUp = blockWorker(*service);
  auto now = clock_.nanoTime();
  // Two devices, so that neither frame replaces the other. An age of 1'000'000'001 ns is over the
  // limit, while exactly 1'000'000'000 ns still passes.
  auto tooOld = schedule(*service, 1, 1, now - kMaxTaskAgeNanos - 1);
  auto justInTime = schedule(*service, 2, 2, now - kMaxTaskAgeNanos);
  script_.release();
  EXPECT_EQ(resultOf(tooOld), std::nullopt);
  EXPECT_EQ(resultOf(justInTime), 20);
  // Whole-number division turns 1'000'000'001 ns into 1000 ms, so the logged age equals the limit
  // although the frame was over it.
  EXPECT_THAT(log_.matching("Skipping old task (age: "), ElementsAre("Skipping old task (age: 1000ms)"));
  // The counter covers replaced frames only; the worker's age check skips a task without touching
  // it.
  EXPECT_EQ(skipped(), 0.0);
}

TEST_F(PredictionServiceTest, AnIdleWorkerEndsAndTheNextFrameWarmsUpANewOne) {
  auto service = makeService(nullptr, 2s);  // long enough for a loaded machine between two frames
  script_.release();
  EXPECT_EQ(resultOf(schedule(*service, 1, 1)), std::nullopt);
  EXPECT_EQ(resultOf(schedule(*service, 2, 1)), 20);
  while (service->workersRunning() > 0) std::this_thread::sleep_for(5ms);
  EXPECT_THAT(log_.matching("Did not receive task in time, terminating worker with id "),
              ElementsAre("Did not receive task in time, terminating worker with id 0"));
  // The worker cleans up before it lowers its count, so the closing is visible once
  // workersRunning() is zero.
  EXPECT_EQ(script_.closed, 1);

  // The warm-up belongs to the worker, not to the service: the new worker builds a second detector
  // and drops its first answer too.
  EXPECT_EQ(resultOf(schedule(*service, 3, 1)), std::nullopt);
  EXPECT_EQ(resultOf(schedule(*service, 4, 1)), 40);
  EXPECT_EQ(script_.created, 2);
}

TEST_F(PredictionServiceTest, AModelThatFailsToLoadAnswersEmptyFromThenOn) {
  auto manager = std::make_unique<OnePredictorPerWorkerManager<FakeDetector>>([]() -> std::shared_ptr<FakeDetector> {
    throw detection::onnx::ModelNotFoundError("Could not find model file");
  });
  auto service = makeService(std::move(manager));
  EXPECT_EQ(resultOf(schedule(*service, 1, 1)), std::nullopt);
  while (service->workersRunning() > 0 || !service->getAssetLoadErrorMessage()) std::this_thread::sleep_for(5ms);
  // Waiting for the count as well as the message matters for the log check below: the worker
  // installs the message, then logs the failure, then lowers its count.
  EXPECT_EQ(service->getAssetLoadErrorMessage(), std::string(kDefaultAssetLoadErrorMessage));
  EXPECT_THAT(log_.matching("Worker with id 0 failed"), SizeIs(1));

  // With the message set, schedulePrediction answers before it looks at workers or queue, so the
  // future is done on return and no worker starts.
  auto later = schedule(*service, 2, 1);
  EXPECT_TRUE(later.isDone());
  EXPECT_EQ(resultOf(later), std::nullopt);
  EXPECT_THAT(log_.matching("Starting new worker"), SizeIs(1));
  EXPECT_EQ(service->queueLength(), 0u);
}

TEST_F(PredictionServiceTest, AFrameQueuedWhileTheOnlyWorkerEndsIsStillAnswered) {
  {
    SCOPED_TRACE("the worker fails to load its model");
    auto manager = std::make_unique<OnePredictorPerWorkerManager<FakeDetector>>([]() -> std::shared_ptr<FakeDetector> {
      throw detection::onnx::ModelNotFoundError("Could not find model file");
    });
    auto service = makeService(std::move(manager));
    // The call starts a worker, then holds until that worker has failed and gone. The task is
    // queued after the worker's own drain, so only the check after the put can answer it.
    auto frame = std::make_shared<HeldFrame>(
        [&] { return service->getAssetLoadErrorMessage() && service->workersRunning() == 0; }, clock_.nanoTime());
    EXPECT_EQ(service->schedulePrediction(frame, 1).get(10s).result, std::nullopt);
    EXPECT_EQ(service->queueLength(), 0u);
  }
  {
    SCOPED_TRACE("the worker ends idle");
    script_.release();
    auto service = makeService(nullptr, 1s);
    EXPECT_EQ(resultOf(schedule(*service, 1, 1)), std::nullopt);  // warm-up; the worker now waits 1 s
    // The call sees one running worker and starts none, then holds until that worker has timed
    // out. The check after the put finds a task and no worker, and starts one.
    auto frame = std::make_shared<HeldFrame>([&] { return service->workersRunning() == 0; }, clock_.nanoTime());
    EXPECT_EQ(service->schedulePrediction(frame, 1).get(10s).result, std::nullopt);  // a new worker's warm-up
  }
}

TEST_F(PredictionServiceTest, AFailingPredictionAnswersItsFrameAndTheNextFrameGetsANewWorker) {
  script_.release();
  script_.failOn = [](int payload) {
    if (payload == 2) throw std::runtime_error("inference broke");
  };
  auto service = makeService();
  EXPECT_EQ(resultOf(schedule(*service, 1, 1)), std::nullopt);
  EXPECT_EQ(resultOf(schedule(*service, 2, 1)), std::nullopt);  // taken, failed, still answered
  while (service->workersRunning() > 0) std::this_thread::sleep_for(5ms);
  // A plain runtime_error is no load failure, so the service keeps accepting frames. Frame 3 is
  // scheduled after the count reached zero and therefore starts a new worker.
  EXPECT_EQ(service->getAssetLoadErrorMessage(), std::nullopt);
  EXPECT_EQ(resultOf(schedule(*service, 3, 1)), std::nullopt);  // warm-up of the new worker
  EXPECT_EQ(resultOf(schedule(*service, 4, 1)), 40);
  EXPECT_THAT(log_.matching("Starting worker with id 0"), SizeIs(2));
}

TEST_F(PredictionServiceTest, ResponsesNeverRunTheCallersContinuationOnTheWorker) {
  auto service = makeService();
  script_.release();
  // Gets the warm-up out of the way, so the next frame takes the ordinary, timed path.
  schedule(*service, 1, 1).get(10s);
  std::promise<std::string> thread;
  schedule(*service, 2, 1).onComplete([&](const auto&) { thread.set_value(core::currentThreadName()); });
  // On the response pool, or on this thread when the answer was there before the caller subscribed.
  EXPECT_THAT(thread.get_future().get(), ::testing::Not(::testing::StartsWith("poseEstimation")));
}

TEST_F(PredictionServiceTest, DestroyAnswersEveryWaitingFrame) {
  auto service = makeService();
  auto warmUp = blockWorker(*service);
  auto waiting = schedule(*service, 1, 1);
  // The gate has to be opened from a second thread, because this one is inside destroy() while the
  // worker still sits in predict().
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    script_.release();
  });
  service->destroy();
  releaser.join();
  EXPECT_EQ(resultOf(waiting), std::nullopt);
  EXPECT_EQ(resultOf(warmUp), std::nullopt);
  // Once destroyed, the service answers a new frame empty without queueing it.
  EXPECT_EQ(resultOf(schedule(*service, 2, 1)), std::nullopt);
}

TEST_F(PredictionServiceTest, MetricsNameTheServiceAndItsDetectorKind) {
  auto service = makeService();
  auto json = nlohmann::json::parse(metrics_.toJson());
  // The constructor registers the gauges, so they can be read before any frame has started a
  // worker.
  EXPECT_EQ(json["poseEstimationQueue"], 0.0);
  EXPECT_EQ(json["poseEstimationWorkers"], 0.0);
  EXPECT_EQ(json["poseEstimationMaxWorkers"], 1.0);
  EXPECT_EQ(json["poseEstimationSkipped"], 0.0);
  EXPECT_TRUE(json.contains("prediction;type=POSE_MULTI"));
}

TEST(PredictorManagerTest, PerDeviceDetectorsAreKeptPerDeviceAndClosedWithTheLastWorker) {
  Script script;
  OnePredictorPerDeviceManager<FakeDetector> manager(factoryOf(script));
  auto control = manager.getPredictorsForControl(5);  // no worker needed
  ASSERT_THAT(control, SizeIs(1));
  // A detector for device 5 already exists, yet asking on behalf of a worker that was never
  // registered is an error.
  EXPECT_THROW(manager.getPredictor(0, 5), std::logic_error);
  manager.onInitWorker(0);
  manager.onInitWorker(1);
  EXPECT_EQ(manager.getPredictor(0, 5), control[0]);
  EXPECT_EQ(manager.getPredictor(1, 5), control[0]);
  EXPECT_NE(manager.getPredictor(0, 6), control[0]);
  manager.onDestroyWorker(0);
  EXPECT_EQ(script.closed, 0);
  manager.onDestroyWorker(1);
  // Devices 5 and 6 each had one detector, and both stay open until the last of the two workers
  // leaves.
  EXPECT_EQ(script.closed, 2);
  try {
    manager.onDestroyWorker(1);
    FAIL() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Worker 1 not registered");
  }
}

TEST_F(PredictionServiceTest, GetPredictorsAsksTheManagerFirstThenTheRunningWorkers) {
  auto perDevice = makeService(std::make_unique<OnePredictorPerDeviceManager<FakeDetector>>(factoryOf(script_)));
  EXPECT_THAT(perDevice->getPredictors(3), SizeIs(1));
  // Both services use the same gauge names in metrics_, and a destructor removes gauges by name;
  // the first must be gone before the second registers its own.
  perDevice.reset();

  auto perWorker = makeService();
  // The per-worker manager offers no list of its own, and with no worker running there are no ids
  // to ask for.
  EXPECT_TRUE(perWorker->getPredictors(3).empty());
  auto warmUp = blockWorker(*perWorker);
  EXPECT_THAT(perWorker->getPredictors(3), SizeIs(1));
  // Lets the worker leave predict() before the service is destroyed at the end of the scope.
  script_.release();
}

TEST(ModelLoadFailureTest, FindsTheModelErrorsAnywhereInTheCauseChain) {
  using detection::onnx::OnnxModelException;
  auto ort = std::make_exception_ptr(Ort::Exception("bad model", ORT_INVALID_GRAPH));
  EXPECT_TRUE(isModelLoadFailure(ort));
  EXPECT_TRUE(isModelLoadFailure(std::make_exception_ptr(OnnxModelException("Model file missing."))));
  EXPECT_TRUE(isModelLoadFailure(std::make_exception_ptr(detection::onnx::ModelNotFoundError("gone"))));
  EXPECT_FALSE(isModelLoadFailure(std::make_exception_ptr(std::runtime_error("inference broke"))));
  try {
    try {
      throw detection::onnx::ModelNotFoundError("gone");
    } catch (...) {
      // The outer runtime_error alone would not count, as checked above; the result is true only
      // because the nested cause is followed.
      std::throw_with_nested(std::runtime_error("Could not create PoseEstimator"));
    }
  } catch (...) {
    EXPECT_TRUE(isModelLoadFailure(std::current_exception()));
  }
}

}  // namespace
}  // namespace tavo::prediction
