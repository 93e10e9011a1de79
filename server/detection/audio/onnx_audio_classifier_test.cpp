/*
 * Runs the classifier on model files loaded through OnnxService and checks the scores, the errors
 * and what getLastResult keeps afterwards. A subclass that throws from infer reaches the CoreML
 * branch of predict without needing that provider. The rule behind the cases is that an empty
 * result counts as a result and is remembered, while an exception leaves the previous one in
 * place.
 */
#include "detection/audio/onnx_audio_classifier.h"

#include <gtest/gtest.h>

#include "core/memory_preference_store.h"
#include "detection/onnx/onnx_service.h"
#include "preferences/preferences_service.h"

namespace tavo::detection::audio {
namespace {

// Fails every inference with the given runtime error, as a provider refusing the model at run time would.
class FailingAudioClassifier : public OnnxAudioClassifier {
 public:
  // The last two parameters receive the extra arguments that the tests pass to createModel after
  // the model name.
  FailingAudioClassifier(const std::filesystem::path& modelPath, std::shared_ptr<onnx::OnnxEnvironment> environment,
                         const Ort::SessionOptions& options, std::shared_ptr<onnx::ONNXPreferences> preferences,
                         std::string message, OrtErrorCode code)
      : OnnxAudioClassifier(modelPath, std::move(environment), options, std::move(preferences)),
        message_(std::move(message)),
        code_(code) {}

 protected:
  // Replacing infer rather than predict keeps the error handling of predict under test. The
  // message is copied because Ort::Exception takes its string by rvalue, and the member must
  // survive for another call.
  std::vector<float> infer(const std::vector<float>&) override { throw Ort::Exception(std::string(message_), code_); }

 private:
  std::string message_;
  OrtErrorCode code_;
};

class OnnxAudioClassifierTest : public ::testing::Test {
 protected:
  static std::vector<float> window(float first) {
    std::vector<float> samples(15600, 0.0f);
    samples[0] = first;
    return samples;
  }

  // The store and the stopwatch come before the service that is built from them, so they also
  // outlive it.
  core::MemoryPreferenceStore store_;
  core::Stopwatch stopwatch_;
  onnx::OnnxService service_{store_, preferences::PreferencesService::kNodePath, stopwatch_,
                             std::string(TAVO_TEST_MODELS_DIR) + "/assets"};
};

TEST_F(OnnxAudioClassifierTest, ScoresAreTheModelsFirstOutput) {
  auto classifier = service_.createAudioClassifier();
  EXPECT_FALSE(classifier->getLastResult());
  auto result = classifier->predict(window(0.9f));
  ASSERT_EQ(result.rawOutput().size(), 521u);
  EXPECT_EQ(result.getSubjectivePrediction(), AudioLabel::SPEECH);
  EXPECT_EQ(classifier->getLastResult(), result);
  classifier->close();
}

TEST_F(OnnxAudioClassifierTest, OutputLengthFollowsTheModel) {
  // No score count is fixed in the classifier: it passes on as many values as the first output
  // holds. The window length is free too, as the tensor's shape is taken from the samples.
  for (auto [file, length] : {std::pair{"sound_1042.onnx", 1042u}, std::pair{"sound_300.onnx", 300u}}) {
    auto classifier = service_.createModel<OnnxAudioClassifier>("../variants/" + std::string(file));
    EXPECT_EQ(classifier->predict(std::vector<float>(2000, 0.5f)).rawOutput().size(), length) << file;
  }
}

TEST_F(OnnxAudioClassifierTest, RuntimeFailureIsInferenceFailedWithItsCause) {
  auto classifier = service_.createAudioClassifier();
  const auto good = classifier->predict(window(0.9f));
  try {
    classifier->predict(std::vector<float>(10, 0.0f));  // too short for the model's slice
    FAIL() << "no error";
  } catch (const onnx::OnnxModelException& error) {
    EXPECT_STREQ(error.what(), "Inference failed");
    EXPECT_THROW(std::rethrow_exception(error.cause()), Ort::Exception);
  }
  // The exception leaves predict before the last result is assigned, so the earlier one stays.
  EXPECT_EQ(classifier->getLastResult(), good);
}

TEST_F(OnnxAudioClassifierTest, CoreMlRefusalGivesAnEmptyResultOtherFailuresDoNot) {
  auto refused = service_.createModel<FailingAudioClassifier>(
      onnx::OnnxService::kAudioClassificationModel, "Node Foo is not supported by the CoreML EP", ORT_FAIL);
  auto result = refused->predict(window(0.9f));
  EXPECT_TRUE(result.rawOutput().empty());
  // An empty score list still has a label, so callers need no special case for a refused window.
  EXPECT_EQ(result.getSubjectivePrediction(), AudioLabel::NOISE);
  EXPECT_EQ(refused->getLastResult(), result);

  // The text is the same and only the code differs: predict requires both ORT_FAIL and the CoreML
  // wording before it returns an empty result.
  auto otherCode = service_.createModel<FailingAudioClassifier>(
      onnx::OnnxService::kAudioClassificationModel, "Node Foo is not supported by the CoreML EP", ORT_RUNTIME_EXCEPTION);
  EXPECT_THROW(otherCode->predict(window(0.9f)), onnx::OnnxModelException);
  EXPECT_FALSE(otherCode->getLastResult());
}

}  // namespace
}  // namespace tavo::detection::audio
