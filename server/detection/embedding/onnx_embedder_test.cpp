#include "detection/embedding/onnx_embedder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <opencv2/core.hpp>
#include <thread>

#include "core/memory_preference_store.h"
#include "detection/imagenet_normalization.h"
#include "detection/onnx/onnx_service.h"
#include "preferences/preferences_service.h"

namespace tavo::detection::embedding {
namespace {

// The generated models answer the input's channel means (R, G, B), then zeros, 512 values in all.
class OnnxEmbedderTest : public ::testing::Test {
 protected:
  static double length(const std::vector<float>& vector) {
    double squares = 0.0;
    for (float value : vector) squares += static_cast<double>(value) * value;
    return std::sqrt(squares);
  }
  static std::vector<float> unit(std::vector<float> vector) {
    const double n = length(vector);
    for (float& value : vector) value = static_cast<float>(value / n);
    return vector;
  }

  core::MemoryPreferenceStore store_;
  core::Stopwatch stopwatch_;
  onnx::OnnxService service_{store_, preferences::PreferencesService::kNodePath, stopwatch_,
                             std::string(TAVO_TEST_MODELS_DIR) + "/assets"};
};

TEST_F(OnnxEmbedderTest, AUniformCropGivesItsChannelMeansAsAUnitVector) {
  // Blue in BGR is the third plane once the embedder swapped to RGB.
  const cv::Mat blue(120, 90, CV_8UC3, cv::Scalar(255, 0, 0));
  auto face = service_.createFaceRecognizer();
  EXPECT_FALSE(face->getLastResult());
  const auto faceVector = face->predict(blue).vector();
  ASSERT_EQ(faceVector.size(), 512u);
  EXPECT_FLOAT_EQ(faceVector[2], 1.0f);
  EXPECT_FLOAT_EQ(faceVector[0], 0.0f);
  EXPECT_EQ(face->getLastResult(), Embedding(faceVector));

  // The person model sees values 0..1 after ImageNet normalisation of each plane.
  std::vector<float> planes = {0.0f, 0.0f, 1.0f};
  ImagenetNormalization::normalizeNchw(planes, 1);
  const auto expected = unit(planes);
  auto person = service_.createReIdEmbedder();
  const auto personVector = person->predict(cv::Mat(300, 120, CV_8UC3, cv::Scalar(255, 0, 0))).vector();
  ASSERT_EQ(personVector.size(), 512u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(personVector[i], expected[i], 1e-5) << i;
  EXPECT_FLOAT_EQ(personVector[3], 0.0f);
}

TEST_F(OnnxEmbedderTest, CropsOfAnySizeGiveUnitVectorsAndBadCropsAreRefused) {
  auto face = service_.createFaceRecognizer();
  auto person = service_.createReIdEmbedder();
  cv::RNG random(7);
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(90, 120), cv::Size(300, 120), cv::Size(1920, 1080)}) {
    cv::Mat crop(size, CV_8UC3);
    random.fill(crop, cv::RNG::UNIFORM, 1, 255);
    EXPECT_NEAR(length(face->predict(crop).vector()), 1.0, 1e-5) << size.width << "x" << size.height;
    EXPECT_NEAR(length(person->predict(crop).vector()), 1.0, 1e-5) << size.width << "x" << size.height;
  }
  const auto kept = face->getLastResult();
  for (const cv::Mat& bad : {cv::Mat(), cv::Mat(40, 40, CV_8UC1, cv::Scalar(9)), cv::Mat(40, 40, CV_8UC4)}) {
    EXPECT_THROW(face->predict(bad), std::invalid_argument) << bad.type();
  }
  EXPECT_EQ(face->getLastResult(), kept);
}

TEST_F(OnnxEmbedderTest, AnOutputWithoutDirectionOrARuntimeErrorIsInferenceFailed) {
  // A black crop makes the generated model answer zeros: no vector to keep.
  auto face = service_.createFaceRecognizer();
  const auto good = face->predict(cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 2, 3)));
  try {
    face->predict(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0, 0, 0)));
    FAIL() << "no error";
  } catch (const onnx::OnnxModelException& error) {
    EXPECT_STREQ(error.what(), "Inference failed.");
    EXPECT_NE(error.cause(), nullptr);
  }
  EXPECT_EQ(face->getLastResult(), good);

  class FailingEmbedder final : public OnnxEmbedder {
   public:
    using OnnxEmbedder::OnnxEmbedder;

   protected:
    std::vector<float> infer(std::vector<float>&) override { throw Ort::Exception("broken graph", ORT_FAIL); }
  };
  auto failing =
      service_.createModel<FailingEmbedder>(onnx::OnnxService::kReIdModel, stopwatch_, OnnxReIdEmbedder::kInput);
  try {
    failing->predict(cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 2, 3)));
    FAIL() << "no error";
  } catch (const onnx::OnnxModelException& error) {
    EXPECT_STREQ(error.what(), "Inference failed.");
    EXPECT_THROW(std::rethrow_exception(error.cause()), Ort::Exception);
  }
  EXPECT_FALSE(failing->getLastResult());
}

TEST_F(OnnxEmbedderTest, AClosedEmbedderRefusesEvenAPredictionThatRacedTheClose) {
  struct Case {
    std::unique_ptr<OnnxEmbedder> embedder;
    std::string message;
  };
  Case cases[] = {{service_.createFaceRecognizer(), "FaceEmbedder is already closed."},
                  {service_.createReIdEmbedder(), "ReIdEmbedder is already closed."}};
  const cv::Mat crop(64, 48, CV_8UC3, cv::Scalar(10, 200, 30));
  for (auto& c : cases) {
    const auto first = c.embedder->predict(crop);
    std::atomic<int> refused{0};
    std::atomic<bool> unexpected{false};
    std::thread predicting([&] {
      for (int i = 0; i < 200; ++i) {
        try {
          c.embedder->predict(crop);
        } catch (const std::logic_error& error) {
          if (error.what() == c.message) {
            ++refused;
          } else {
            unexpected.store(true);
          }
        }
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c.embedder->close();
    predicting.join();
    EXPECT_FALSE(unexpected.load()) << c.message;
    try {
      c.embedder->predict(crop);
      FAIL() << "no error";
    } catch (const std::logic_error& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    EXPECT_EQ(c.embedder->getLastResult(), first);  // the same crop each time
  }
}

}  // namespace
}  // namespace tavo::detection::embedding
