// Panorama capture's image work against OpenCV doing the same on the same pixels: storing a 1280x720 frame
// (pixel budget, PNG) against bare cv::resize + cv::imencode; projecting a 1032x580 frame onto a canvas against
// cv::detail::SphericalWarper::warp at the same pixels per radian, on two canvases: the whole sphere on 1920x960
// (the FULL sweep's canvas, coarser than the frame) and 1920x1080 at the frame's own resolution (a SMALL sweep's).
// The projection is timed from the decoded frame and, as the compositor runs it, from the PNG bytes, against the
// warper alone and the decode plus the warper. Filling the whole canvas's inverse maps (the per-pixel work a
// projection no longer does) is measured against the warper's buildMaps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/warpers.hpp>
#include <string>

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

double focalLength(int width) {
  return width / (2 * std::tan(kFov / 2));
}

// 0: the whole sphere on 1920x960; 1: 1920x1080 around the frame at its own pixels per radian.
PanoramaProjection canvasOf(std::int64_t which) {
  if (which == 0) {
    return {1920, 960, -std::numbers::pi, 2 * std::numbers::pi, std::numbers::pi / 2, std::numbers::pi};
  }
  double perRadian = focalLength(1032);
  return {1920, 1080, 0.3 - 960 / perRadian, 1920 / perRadian, 0.1 + 540 / perRadian, 1080 / perRadian};
}

const char* canvasName(std::int64_t which) {
  return which == 0 ? "sphere 1920x960" : "native 1920x1080";
}

// The warper's camera for the same frame: focal length from the field of view, centred principal point, turned
// by the same pan and tilt.
struct WarperCamera {
  cv::Mat K, R;
  explicit WarperCamera(cv::Size size) {
    double focal = focalLength(size.width);
    K = (cv::Mat_<float>(3, 3) << focal, 0, size.width / 2.0, 0, focal, size.height / 2.0, 0, 0, 1);
    cv::Mat pan, tilt;
    cv::Rodrigues(cv::Vec3d(0, 0.3, 0), pan);
    cv::Rodrigues(cv::Vec3d(-0.1, 0, 0), tilt);
    cv::Mat rotation = pan * tilt;
    rotation.convertTo(R, CV_32F);
  }
};

float pixelsPerRadian(std::int64_t which) {
  auto canvas = canvasOf(which);
  return static_cast<float>(canvas.width / canvas.longitudeSpan);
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
  auto canvas = canvasOf(state.range(0));
  PanoramaProjectionSources sources;  // as the compositor shares them among a sweep's frames
  for (auto _ : state) {
    auto projected = projectFrame(frame, canvas, 0.3, &sources);
    benchmark::DoNotOptimize(projected.image().data);
    projected.close();
  }
  state.SetLabel(std::string(canvasName(state.range(0))) + ", from PNG bytes");
}
BENCHMARK(BM_ProjectFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ProjectFloor_DecodeAndSphericalWarper(benchmark::State& state) {
  auto frame = frameProjection(picture(1032, 580));
  cv::Mat size = cv::imdecode(frame.frame.encodedFrame(), cv::IMREAD_COLOR);
  WarperCamera camera(size.size());
  cv::detail::SphericalWarper warper(pixelsPerRadian(state.range(0)));
  for (auto _ : state) {
    cv::Mat decoded = cv::imdecode(frame.frame.encodedFrame(), cv::IMREAD_COLOR);
    cv::Mat warped;
    warper.warp(decoded, camera.K, camera.R, cv::INTER_LINEAR, cv::BORDER_REPLICATE, warped);
    benchmark::DoNotOptimize(warped.data);
  }
  state.SetLabel(std::string(canvasName(state.range(0))) + ", from PNG bytes");
}
BENCHMARK(BM_ProjectFloor_DecodeAndSphericalWarper)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ProjectDecodedFrame(benchmark::State& state) {
  auto frame = frameProjection(picture(1032, 580));
  cv::Mat decoded = cv::imdecode(frame.frame.encodedFrame(), cv::IMREAD_COLOR);
  auto canvas = canvasOf(state.range(0));
  PanoramaProjectionSources sources;
  for (auto _ : state) {
    auto projected = projectDecodedFrame(frame, decoded, canvas, 0.3, &sources);
    benchmark::DoNotOptimize(projected.image().data);
    projected.close();
  }
  state.SetLabel(canvasName(state.range(0)));
}
BENCHMARK(BM_ProjectDecodedFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ProjectFloor_SphericalWarper(benchmark::State& state) {
  auto frame = picture(1032, 580);
  WarperCamera camera(frame.size());
  cv::detail::SphericalWarper warper(pixelsPerRadian(state.range(0)));
  for (auto _ : state) {
    cv::Mat warped;
    warper.warp(frame, camera.K, camera.R, cv::INTER_LINEAR, cv::BORDER_REPLICATE, warped);
    benchmark::DoNotOptimize(warped.data);
  }
  state.SetLabel(canvasName(state.range(0)));
}
BENCHMARK(BM_ProjectFloor_SphericalWarper)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
  auto canvas = canvasOf(state.range(0));
  cv::Mat mapX, mapY;
  for (auto _ : state) {
    populateInverseProjectionMaps(mapX, mapY, canvas, frame, 1032, 580);
    benchmark::DoNotOptimize(mapX.data);
  }
  state.SetLabel(std::string(canvasName(state.range(0))) + ", the whole canvas");
}
BENCHMARK(BM_PopulateInverseProjectionMaps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MapsFloor_SphericalWarperBuildMaps(benchmark::State& state) {
  auto frame = picture(1032, 580);
  WarperCamera camera(frame.size());
  cv::detail::SphericalWarper warper(pixelsPerRadian(state.range(0)));
  for (auto _ : state) {
    cv::Mat mapX, mapY;
    warper.buildMaps(frame.size(), camera.K, camera.R, mapX, mapY);
    benchmark::DoNotOptimize(mapX.data);
  }
  state.SetLabel(canvasName(state.range(0)));
}
BENCHMARK(BM_MapsFloor_SphericalWarperBuildMaps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
