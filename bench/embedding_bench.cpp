// Costs of the embedding services, each against its floor in the same run (ratio _Service / _Bare):
// predict on a 90x120 face and a 120x300 person crop with the generated models against the bare sequence
// (blobFromImage, ImageNet normalisation for re-id, Session::Run with prepared names, copy of output 0,
// normalise); the face worker's look-up of the nearest stored identity over 10 and 200 identities of five
// embeddings each against computeMinimalL2EmbeddingDistance over the same vectors in memory.

#include <benchmark/benchmark.h>

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <sstream>

#include "core/vector_calculations.h"
#include "db/face_store_fixture.h"
#include "detection/embedding/onnx_embedder.h"
#include "detection/imagenet_normalization.h"
#include "test_model_runtime.h"

namespace {

using tavo::bench::runtime;
using tavo::core::VectorCalculations;

const std::string kModels = std::string(TAVO_TEST_MODELS_DIR) + "/assets";
constexpr std::size_t kEmbeddingLength = 512;

cv::Mat crop(int width, int height) {
  cv::Mat image(height, width, CV_8UC3, cv::Scalar(0, 128, 255));
  cv::circle(image, cv::Point(width / 2, height / 3), width / 4, cv::Scalar(200, 180, 160), cv::FILLED);
  return image;
}

void BM_FacePredict_Service(benchmark::State& state) {
  auto embedder = runtime().service.createFaceRecognizer();
  const cv::Mat face = crop(90, 120);
  for (auto _ : state) benchmark::DoNotOptimize(embedder->predict(face));
}
BENCHMARK(BM_FacePredict_Service)->Unit(benchmark::kMicrosecond);

void BM_ReIdPredict_Service(benchmark::State& state) {
  auto embedder = runtime().service.createReIdEmbedder();
  const cv::Mat person = crop(120, 300);
  for (auto _ : state) benchmark::DoNotOptimize(embedder->predict(person));
}
BENCHMARK(BM_ReIdPredict_Service)->Unit(benchmark::kMicrosecond);

// The sequence an embedder cannot do without, on a session of its own.
void barePredict(benchmark::State& state, const char* model, const cv::Mat& image, int width, int height, double scale,
                 bool imagenet) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
  Ort::SessionOptions options;
  options.DisablePerSessionThreads();
  Ort::Session session(env, (kModels + "/" + model).c_str(), options);
  Ort::AllocatorWithDefaultOptions allocator;
  auto inputName = session.GetInputNameAllocated(0, allocator);
  auto outputName = session.GetOutputNameAllocated(0, allocator);
  const char* inputNames[] = {inputName.get()};
  const char* outputNames[] = {outputName.get()};
  std::array<std::int64_t, 4> shape{1, 3, height, width};
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  for (auto _ : state) {
    const cv::Mat blob =
        cv::dnn::blobFromImage(image, scale, cv::Size(width, height), cv::Scalar(), true, false, CV_32F);
    std::vector<float> input(blob.ptr<float>(), blob.ptr<float>() + 3 * plane);
    if (imagenet) tavo::detection::ImagenetNormalization::normalizeNchw(input, plane);
    auto tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
    auto outputs = session.Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 1);
    const float* data = outputs[0].GetTensorData<float>();
    std::vector<float> output(data, data + outputs[0].GetTensorTypeAndShapeInfo().GetElementCount());
    benchmark::DoNotOptimize(VectorCalculations::normalize(output).data());
  }
}

void BM_FacePredict_Bare(benchmark::State& state) {
  barePredict(state, "arcfaceresnet100-8.onnx", crop(90, 120), 112, 112, 1.0, false);
}
BENCHMARK(BM_FacePredict_Bare)->Unit(benchmark::kMicrosecond);

void BM_ReIdPredict_Bare(benchmark::State& state) {
  barePredict(state, "reid.onnx", crop(120, 300), 128, 256, 1.0 / 255.0, true);
}
BENCHMARK(BM_ReIdPredict_Bare)->Unit(benchmark::kMicrosecond);

std::vector<float> randomUnitVector(std::mt19937& random) {
  std::normal_distribution<float> normal;
  std::vector<float> vector(kEmbeddingLength);
  for (float& value : vector) value = normal(random);
  return VectorCalculations::normalize(vector);
}

// A database of `identities` stored faces of five embeddings each, and the same vectors in memory.
struct StoredFaces {
  explicit StoredFaces(int identities) {
    std::mt19937 random(7);
    store.database->transactions().inTransaction([&] {
      for (int i = 0; i < identities; ++i) {
        tavo::db::FaceIdEntity entity;
        entity.setTemporary(false);
        for (int e = 0; e < 5; ++e) {
          vectors.push_back(randomUnitVector(random));
          entity.addNewEmbedding(vectors.back());
        }
        store.repository.persist(entity);
      }
    });
    probe = randomUnitVector(random);  // near none of them: every identity is looked at, nothing created
  }

  tavo::db::testing::FaceStore store;
  std::vector<std::vector<float>> vectors;
  std::vector<float> probe;
};

void BM_FindClosest_Service(benchmark::State& state) {
  StoredFaces faces(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(faces.store.repository.findClosest(faces.probe, false));
}
BENCHMARK(BM_FindClosest_Service)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_FindClosest_Bare(benchmark::State& state) {
  StoredFaces faces(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(VectorCalculations::computeMinimalL2EmbeddingDistance(faces.probe, faces.vectors));
  }
}
BENCHMARK(BM_FindClosest_Bare)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
