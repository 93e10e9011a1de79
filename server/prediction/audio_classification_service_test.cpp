/*
 * Runs the sound classification service on a real OnnxService over three asset directories: one
 * with a working model, an empty one, and one whose model file is not a model. Windows go through
 * schedulePrediction, and the tests look at the answers, the lasting message, the metrics and the
 * log.
 */
#include "prediction/audio_classification_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/memory_preference_store.h"
#include "core/simulated_stopwatch.h"
#include "input/audio_frame.h"
#include "input/testing/captured_log.h"
#include "preferences/preferences_service.h"

namespace tavo::prediction {
namespace {

using namespace std::chrono_literals;
using detection::audio::AudioLabel;
using ::testing::HasSubstr;

class AudioClassificationServiceTest : public ::testing::Test {
 protected:
  // Silence except for the first sample, dated now on the simulated clock.
  std::shared_ptr<const input::Frame<std::vector<float>>> window(float first) {
    std::vector<float> samples(15600, 0.0f);
    samples[0] = first;
    return std::make_shared<input::AudioFrame>(std::move(samples), clock_.nanoTime(), 0.5);
  }

  input::testing::CapturedLog log_;
  // Dates the windows and feeds the service's age check. It stands still during a test, so a slow
  // model load cannot make a waiting window too old; the inference service gets the real
  // stopwatch_ instead.
  core::SimulatedStopwatch clock_;
  runtime::MetricsRegistry metrics_;
  runtime::ThreadPool responses_{{.name = "responses", .threads = 2}};
  core::MemoryPreferenceStore store_;
  core::Stopwatch stopwatch_;
};

TEST_F(AudioClassificationServiceTest, ClassifiesWindowsOnTheGeneratedModelAndReportsItsMetrics) {
  detection::onnx::OnnxService onnx(store_, preferences::PreferencesService::kNodePath, stopwatch_,
                                    std::string(TAVO_TEST_MODELS_DIR) + "/assets");
  AudioClassificationService service(onnx, responses_, metrics_, clock_);
  EXPECT_EQ(service.workersRunning(), 0);                                     // no model before the first window
  EXPECT_FALSE(service.schedulePrediction(window(0.9f), 1).get(10s).result);  // the worker's warm-up
  auto response = service.schedulePrediction(window(0.9f), 1).get(10s);
  ASSERT_TRUE(response.result);
  EXPECT_EQ(response.result->getSubjectivePrediction(), AudioLabel::SPEECH);
  // A worker that initialises clears the message, so none may be left after a good load.
  EXPECT_FALSE(service.getAssetLoadErrorMessage());

  const auto json = metrics_.toJson();
  for (const char* name :
       {"\"audioClassificationQueue\"", "\"audioClassificationWorkers\"", "\"audioClassificationMaxWorkers\":1.0",
        "\"audioClassificationSkipped\"", "\"prediction;type=AUDIO_CLASSIFICATION\""}) {
    EXPECT_THAT(json, HasSubstr(name));
  }
}

TEST_F(AudioClassificationServiceTest, AMissingModelShowsItsMessageAndAnswersAtOnce) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  auto empty = std::filesystem::temp_directory_path() / ("tavo-no-sound-model-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  detection::onnx::OnnxService onnx(store_, preferences::PreferencesService::kNodePath, stopwatch_, empty.string());
  AudioClassificationService service(onnx, responses_, metrics_, clock_);

  EXPECT_FALSE(service.schedulePrediction(window(0.9f), 2).get(10s).result);
  while (!service.getAssetLoadErrorMessage()) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(service.getAssetLoadErrorMessage(),
            "Asset not found (sound classification). Please check for Antivirus blocks or reinstall TavoSuite.");
  // The message is already set, so this window is answered inside the call, with no new attempt to
  // load the model.
  auto later = service.schedulePrediction(window(0.9f), 2);
  EXPECT_TRUE(later.isDone());
  EXPECT_FALSE(later.get().result);
  std::filesystem::remove_all(empty);
}

TEST_F(AudioClassificationServiceTest, AModelTheRuntimeRefusesNamesTheClassifier) {
  auto assets = std::filesystem::temp_directory_path() / ("tavo-bad-sound-model-" + std::to_string(::getpid()));
  std::filesystem::create_directories(assets);
  // The file exists, so the lookup succeeds and the failure comes from loading its content, unlike
  // the empty directory above.
  std::ofstream(assets / "yamnet.onnx") << "not a model";
  detection::onnx::OnnxService onnx(store_, preferences::PreferencesService::kNodePath, stopwatch_, assets.string());
  AudioClassificationService service(onnx, responses_, metrics_, clock_);

  EXPECT_FALSE(service.schedulePrediction(window(0.9f), 3).get(10s).result);
  while (!service.getAssetLoadErrorMessage()) std::this_thread::sleep_for(5ms);
  // Both kinds of failure end in the same message for the user; only the log names the classifier.
  EXPECT_EQ(service.getAssetLoadErrorMessage(), AudioClassificationService::kAssetLoadErrorMessage);
  // The worker logs its failure after it installed the message.
  for (int i = 0; i < 1000 && log_.matching("Failed to create AudioClassifier").empty(); ++i) {
    // At most 1000 rounds of 10 ms, so about 10 s before the check below fails.
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_THAT(log_.matching("Failed to create AudioClassifier"), ::testing::Not(::testing::IsEmpty()));
  std::filesystem::remove_all(assets);
}

}  // namespace
}  // namespace tavo::prediction
