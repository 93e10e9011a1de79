// Panorama capture's image work against OpenCV doing the same on the same pixels: storing a 1280x720 frame
// (pixel budget, PNG) against bare cv::resize + cv::imencode; projecting a 1032x580 frame onto a 1920x960 canvas
// (decode, maps, three remaps) against cv::detail::SphericalWarper::warp at the same pixels per radian; filling
// the inverse maps against the warper's buildMaps. The warper maps only the frame's own rectangle, our maps
// cover the whole canvas; the PNG decode is measured on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/warpers.hpp>

#include "panorama/capture/panorama_capture_engine.h"
#include "panorama/capture/panorama_projection.h"

namespace {

using namespace tavo;
using namespace tavo::panorama;

constexpr double kFov = 50 * std::numbers::pi / 180;

cv::Mat picture(int width, int height) {
  cv::Mat frame(height, width, CV_8UC3);
  cv::randu(frame, 0, 255);
  cv::GaussianBlur(frame, frame, cv::Size(7, 7), 2.0);  // camera-like: smooth, so PNG has work to do
  return frame;
}

PanoramaFrameProjection frameProjection(const cv::Mat& frame) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  cv::imencode(".png", frame, *bytes);
  geometry::PTZPosition reached(0.3, 0.1, kFov);
  PanoramaCapturedFrame captured(bytes, 0, 0, reached, reached, 0);
  return PanoramaFrameProjection{captured, reached, kFov, verticalFov(kFov, 16.0 / 9.0)};
}

const PanoramaProjection kCanvas{1920, 960, -std::numbers::pi, 2 * std::numbers::pi, std::numbers::pi / 2,
                                 std::numbers::pi};

// The warper's camera for the same frame: focal length from the field of view, centred principal point, turned
// by the same pan and tilt.
struct WarperCamera {
  cv::Mat K, R;
  explicit WarperCamera(cv::Size size) {
    double focal = size.width / (2 * std::tan(kFov / 2));
    K = (cv::Mat_<float>(3, 3) << focal, 0, size.width / 2.0, 0, focal, size.height / 2.0, 0, 0, 1);
    cv::Mat pan, tilt;
    cv::Rodrigues(cv::Vec3d(0, 0.3, 0), pan);
    cv::Rodrigues(cv::Vec3d(-0.1, 0, 0), tilt);
    cv::Mat rotation = pan * tilt;
    rotation.convertTo(R, CV_32F);
  }
};

double pixelsPerRadian() {
  return kCanvas.width / kCanvas.longitudeSpan;
}

void BM_Encode(benchmark::State& state) {
  auto frame = picture(1280, 720);
  OpenCvPngFrameEncoder encoder;
  for (auto _ : state) benchmark::DoNotOptimize(encoder.encode(frame));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_EncodeFloor_ResizeAndImencode(benchmark::State& state) {
  auto frame = picture(1280, 720);
  for (auto _ : state) {
    cv::Mat scaled;
    cv::resize(frame, scaled, cv::Size(1032, 580), 0, 0, cv::INTER_AREA);
    std::vector<std::uint8_t> bytes;
    cv::imencode(".png", scaled, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_EncodeFloor_ResizeAndImencode)->Unit(benchmark::kMillisecond);

void BM_ProjectFrame(benchmark::State& state) {
  auto frame = frameProjection(picture(1032, 580));
  for (auto _ : state) {
    auto projected = projectFrame(frame, kCanvas, 0.3);
    benchmark::DoNotOptimize(projected.image().data);
    projected.close();
  }
}
BENCHMARK(BM_ProjectFrame)->Unit(benchmark::kMillisecond);

void BM_ProjectFloor_SphericalWarper(benchmark::State& state) {
  auto frame = picture(1032, 580);
  WarperCamera camera(frame.size());
  cv::detail::SphericalWarper warper(static_cast<float>(pixelsPerRadian()));
  for (auto _ : state) {
    cv::Mat warped;
    warper.warp(frame, camera.K, camera.R, cv::INTER_LINEAR, cv::BORDER_REPLICATE, warped);
    benchmark::DoNotOptimize(warped.data);
  }
}
BENCHMARK(BM_ProjectFloor_SphericalWarper)->Unit(benchmark::kMillisecond);

// What projectFrame spends before any geometry: decoding the stored PNG.
void BM_ProjectPart_DecodePng(benchmark::State& state) {
  auto frame = frameProjection(picture(1032, 580));
  for (auto _ : state) {
    cv::Mat decoded = cv::imdecode(frame.frame.encodedFrame(), cv::IMREAD_COLOR);
    benchmark::DoNotOptimize(decoded.data);
  }
}
BENCHMARK(BM_ProjectPart_DecodePng)->Unit(benchmark::kMillisecond);

void BM_PopulateInverseProjectionMaps(benchmark::State& state) {
  auto frame = frameProjection(picture(1032, 580));
  cv::Mat mapX, mapY;
  for (auto _ : state) {
    populateInverseProjectionMaps(mapX, mapY, kCanvas, frame, 1032, 580);
    benchmark::DoNotOptimize(mapX.data);
  }
}
BENCHMARK(BM_PopulateInverseProjectionMaps)->Unit(benchmark::kMillisecond);

void BM_MapsFloor_SphericalWarperBuildMaps(benchmark::State& state) {
  auto frame = picture(1032, 580);
  WarperCamera camera(frame.size());
  cv::detail::SphericalWarper warper(static_cast<float>(pixelsPerRadian()));
  for (auto _ : state) {
    cv::Mat mapX, mapY;
    warper.buildMaps(frame.size(), camera.K, camera.R, mapX, mapY);
    benchmark::DoNotOptimize(mapX.data);
  }
}
BENCHMARK(BM_MapsFloor_SphericalWarperBuildMaps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
