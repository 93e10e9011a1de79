/*
 * Exercises model loading, the guarded first run, closing and output reading against small model
 * files and a real runtime session. The fixture builds interpreters through the service over an
 * in-memory preference store. Tests then judge behaviour from three sides: returned values or
 * exceptions, captured log lines, and the stored crash flag.
 */
#include "detection/onnx/onnx_interpreter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <future>
#include <thread>

#include "core/interruption.h"
#include "core/memory_preference_store.h"
#include "detection/onnx/onnx_service.h"
#include "input/testing/captured_log.h"
#include "preferences/preferences_service.h"

namespace tavo::detection::onnx {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Lets a test hold the prediction lock the way a model does.
class HeldInterpreter : public OnnxInterpreter {
 public:
  using OnnxInterpreter::OnnxInterpreter;
  runtime::FairLock& predictionLock() { return lock_; }
};

class OnnxInterpreterTest : public ::testing::Test {
 protected:
  template <typename Model = OnnxInterpreter>
  std::unique_ptr<Model> load(std::string_view file) {
    return service_.createModel<Model>(file);
  }
  // Reads the raw stored text, so that "absent" (never written) can be told apart from "false"
  // (set and cleared again).
  std::string firstRunFlag() {
    return store_.node(ONNXPreferencesImpl::kNodePath).get("first_run").value_or("absent");
  }
  // A [1, 4] input over `values`, which must outlive the run.
  static Ort::Value tensorOf(std::array<float, 4>& values, std::vector<std::int64_t> shape = {1, 4}) {
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The tensor refers to the caller's array rather than copying it, which is why the values must
    // stay alive.
    return Ort::Value::CreateTensor<float>(memory, values.data(), values.size(), shape.data(), shape.size());
  }

  // The service is built from the store and the stopwatch, so both are declared before it and
  // destroyed after it.
  core::MemoryPreferenceStore store_;
  core::Stopwatch stopwatch_;
  OnnxService service_{store_, preferences::PreferencesService::kNodePath, stopwatch_,
                       std::string(TAVO_TEST_MODELS_DIR) + "/variants"};
  input::testing::CapturedLog log_;
};

TEST_F(OnnxInterpreterTest, ModelsThatDoNotFitFailAndClearTheGuard) {
  try {
    load("two_inputs.onnx");
    FAIL() << "no error";
  } catch (const OnnxModelException& error) {
    EXPECT_STREQ(error.what(), "Expected exactly one input tensor, but got 2");
  }
  EXPECT_THAT(log_.matching("Expected exactly one input tensor"), ElementsAre("Expected exactly one input tensor, but got 2"));
  // "false" rather than "absent" proves that the guard was raised during the failed load and taken
  // down as the exception left the constructor.
  EXPECT_EQ(firstRunFlag(), "false");

  try {
    load("sequence_output.onnx");
    FAIL() << "no error";
  } catch (const OnnxModelException& error) {
    EXPECT_STREQ(error.what(), "Output info is not instance of TensorInfo but SequenceInfo");
  }
  EXPECT_EQ(firstRunFlag(), "false");

  // Here the runtime itself rejects the file, so its own exception type comes through instead of
  // being wrapped.
  EXPECT_THROW(load("not_a_model.onnx"), Ort::Exception);
  EXPECT_EQ(firstRunFlag(), "false");
}

TEST_F(OnnxInterpreterTest, RunsAndLogsTheFirstRunOnce) {
  auto interpreter = load("one_node.onnx");
  EXPECT_THAT(log_.matching("Input tensor: "), ElementsAre("Input tensor: input: float [1, 4]"));
  EXPECT_THAT(log_.matching("Output tensor: "), ElementsAre("Output tensor: output: float [1, 4]"));
  std::array<float, 4> values{-1.0f, 2.0f, -3.0f, 4.0f};
  // The second pass takes the unguarded path, which must give the same result and add no log
  // lines.
  for (int i = 0; i < 2; ++i) {
    auto input = tensorOf(values);
    auto outputs = interpreter->run(input);
    ASSERT_EQ(outputs.size(), 1u);
    auto output = readFloatOutput(outputs[0]);
    // The model replaces negative inputs by zero: -1, 2, -3, 4 becomes 0, 2, 0, 4.
    EXPECT_EQ(output.values, (std::vector<float>{0.0f, 2.0f, 0.0f, 4.0f}));
    EXPECT_EQ(output.shape, (std::vector<std::int64_t>{1, 4}));
  }
  EXPECT_THAT(log_.matching("First ONNX run"), ElementsAre("First ONNX run", "First ONNX run successful"));
  EXPECT_EQ(firstRunFlag(), "false");
}

TEST_F(OnnxInterpreterTest, AFailedFirstRunStillEndsTheGuardAndIsTheOnlyFirstRun) {
  auto interpreter = load("one_node.onnx");
  std::array<float, 4> values{};
  // Four elements also fill a [2, 2] tensor, so creating it succeeds and the mismatch with the
  // declared [1, 4] surfaces only in the run.
  auto wrongShape = tensorOf(values, {2, 2});
  EXPECT_THROW(interpreter->run(wrongShape), Ort::Exception);
  EXPECT_THAT(log_.matching("First ONNX run"), ElementsAre("First ONNX run", "First ONNX run successful"));
  EXPECT_EQ(firstRunFlag(), "false");
  auto input = tensorOf(values);
  interpreter->run(input);
  // Still the two lines of the failed run: the valid run after it does not count as a first one.
  EXPECT_THAT(log_.matching("First ONNX run"), SizeIs(2));
}

// The threads share one interpreter and take no lock, so only the atomic first-run flag keeps the
// log pair from appearing more than once.
TEST_F(OnnxInterpreterTest, ConcurrentFirstRunsLogOneFirstRun) {
  auto interpreter = load("one_node.onnx");
  std::vector<std::future<void>> runs;
  for (int i = 0; i < 4; ++i) {
    runs.push_back(std::async(std::launch::async, [&] {
      std::array<float, 4> values{1, 2, 3, 4};
      auto input = tensorOf(values);
      interpreter->run(input);
    }));
  }
  // `get` rethrows whatever a run threw, so a failure on a worker thread fails the test.
  for (auto& run : runs) run.get();
  EXPECT_THAT(log_.matching("First ONNX run"), ElementsAre("First ONNX run", "First ONNX run successful"));
  EXPECT_EQ(firstRunFlag(), "false");
}

TEST_F(OnnxInterpreterTest, CloseWaitsBehindARunningPredictionAndHappensOnce) {
  auto interpreter = load<HeldInterpreter>("one_node.onnx");
  // `holding` tells the test that the lock is taken, and `release` lets the holder go. Together
  // they make sure that closing starts while the prediction is in progress.
  std::promise<void> holding;
  std::promise<void> release;
  auto prediction = std::async(std::launch::async, [&] {
    std::lock_guard lock(interpreter->predictionLock());
    holding.set_value();
    release.get_future().wait();
  });
  holding.get_future().wait();

  // Closing is not cancellable: a stop requested on the closing thread neither ends the wait nor is lost.
  std::stop_source stop;
  stop.request_stop();
  auto closing = std::async(std::launch::async, [&] {
    core::ScopedStopToken scope(stop.get_token());
    interpreter->close();
    return core::isInterrupted();
  });
  while (log_.matching("Acquiring lock for closing...").empty()) std::this_thread::sleep_for(1ms);
  // The log line is written just before the wait for the lock, so this pause gives a closer that
  // ignored the lock time to show itself.
  std::this_thread::sleep_for(20ms);
  EXPECT_THAT(log_.matching("Closing session"), IsEmpty());
  EXPECT_FALSE(interpreter->isClosed());

  release.set_value();
  prediction.get();
  // True means that the closing thread still sees its stop request after the uninterruptible wait.
  EXPECT_TRUE(closing.get());
  EXPECT_TRUE(interpreter->isClosed());
  // "los" matches "closing", "Closing" and "Closed" alike, which gives the whole closing sequence
  // in order.
  EXPECT_THAT(log_.matching("los"), ElementsAre("Acquiring lock for closing...", "Closing session", "Closed"));

  interpreter->close();
  // The count stays at three because a second close returns before it logs.
  EXPECT_THAT(log_.matching("los"), SizeIs(3));
  std::array<float, 4> values{};
  auto input = tensorOf(values);
  EXPECT_THROW(interpreter->run(input), std::logic_error);
}

TEST_F(OnnxInterpreterTest, OutputIndexOutOfRange) {
  auto interpreter = load("one_node.onnx");
  EXPECT_EQ(interpreter->getOutputCount(), 1);
  // With one output, 1 and -1 are the nearest indexes on either side of the valid range.
  EXPECT_THROW(interpreter->getOutputDimensions(1), std::out_of_range);
  EXPECT_THROW(interpreter->getOutputDimensions(-1), std::out_of_range);
}

// Uses a hand-made int64 tensor, since the check needs no model or session.
TEST(FloatOutputTest, RefusesOtherElementTypes) {
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  std::array<std::int64_t, 2> data{1, 2};
  std::array<std::int64_t, 1> shape{2};
  auto integers = Ort::Value::CreateTensor<std::int64_t>(memory, data.data(), data.size(), shape.data(), shape.size());
  EXPECT_THROW(readFloatOutput(integers), OnnxModelException);
}

}  // namespace
}  // namespace tavo::detection::onnx
