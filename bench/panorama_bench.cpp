// Composition of whole sweeps against cv::Stitcher on the same PNG frames: 1032x580 frames of the known scene for
// the SMALL/BALANCED (42 shots) and FULL/BALANCED (110 shots) grids, with telemetry up to 0.4 degrees off and
// shot gains of 0.9 to 1.1, ours with visual stitching off and on. Each
// run is a child process of its own (this program re-executed on frames written to a scratch folder), so its peak
// resident size is its own; the parent prints one line per run and our stage times from the progress reports.
// Both sides are timed from PNG bytes in memory to JPEG bytes, decoding and encoding included.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/stitching.hpp>

#include "panorama/capture/open_cv_grid_panorama_compositor.h"
#include "testing/panorama/panorama_known_scene.h"

namespace {

using namespace tavo::panorama;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const cv::Size kFrame(1032, 580);
constexpr int kThreads = 4;
constexpr int kOursLimit = 600;
constexpr double kTelemetryError = 0.4 * std::numbers::pi / 180;

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* stageName(PanoramaStitchStage stage) {
  static const char* const names[] = {"preparing",       "estimating", "exposure", "seams",
                                      "blending",        "composing",  "encoding"};
  return names[static_cast<int>(stage)];
}

// The time since the previous report goes to the stage of the report that ends it.
struct StageClock final : PanoramaStitchProgressListener {
  Clock::time_point last = Clock::now();
  std::map<std::string, double> seconds;
  std::string registration;  // what the registration came to
  void progress(double percentage, PanoramaStitchStage stage, const std::string& message) override {
    if (percentage == 65 && stage == PanoramaStitchStage::ESTIMATING_TRANSFORMS) registration = message;
    auto now = Clock::now();
    seconds[stageName(stage)] += std::chrono::duration<double>(now - last).count();
    last = now;
  }
};

// The sweep as files: one PNG per shot and a manifest of the grid and each shot's cell and reported angles.
void writeSweep(const PanoramaCaptureResult& capture, const fs::path& folder) {
  fs::create_directories(folder);
  const auto& grid = capture.grid;
  std::ofstream manifest(folder / "manifest.txt");
  manifest.precision(17);
  manifest << grid.horizontalFov() << ' ' << grid.verticalFov() << ' ' << grid.frameAspectRatio() << ' '
           << grid.centerPan() << ' ' << grid.centerTilt() << ' ' << grid.overlap() << '\n';
  for (std::size_t i = 0; i < capture.capturedFrames.size(); ++i) {
    const auto& frame = capture.capturedFrames[i];
    std::ofstream(folder / ("frame_" + std::to_string(i) + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(frame.encodedFrame().data()),
               static_cast<std::streamsize>(frame.encodedFrame().size()));
    const auto& reached = frame.reachedPosition();
    manifest << frame.row() << ' ' << frame.column() << ' ' << reached.pan() << ' ' << reached.tilt() << ' '
             << reached.fov() << '\n';
  }
}

PanoramaCaptureResult readSweep(const fs::path& folder, bool stitching) {
  std::ifstream manifest(folder / "manifest.txt");
  double h, v, aspect, centerPan, centerTilt, overlap;
  manifest >> h >> v >> aspect >> centerPan >> centerTilt >> overlap;
  std::vector<PanoramaCapturedFrame> frames;
  std::vector<PanoramaGridPosition> positions;
  int row, column;
  double pan, tilt, fov;
  for (std::size_t i = 0; manifest >> row >> column >> pan >> tilt >> fov; ++i) {
    tavo::geometry::PTZPosition at(pan, tilt, fov);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(readFile(folder / ("frame_" + std::to_string(i) + ".png")));
    frames.emplace_back(bytes, row, column, at, at, static_cast<std::int64_t>(i));
    positions.push_back({row, column, at});
  }
  PanoramaGrid grid(positions, h, v, aspect, centerPan, centerTilt, overlap);
  return PanoramaCaptureResult{frames, grid, false, {centerPan, centerTilt, h}, {}, stitching};
}

int runOurs(const fs::path& folder, bool stitching) {
  auto capture = readSweep(folder, stitching);
  auto primitives = std::make_shared<PanoramaRegistrationPrimitives>();
  OpenCvGridPanoramaCompositor compositor(primitives);
  StageClock stages;
  auto start = Clock::now();
  auto result = compositor.compose(capture, stages);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::string status = "ok", size = "0x0";
  if (const auto* success = std::get_if<PanoramaStitchSuccess>(&result)) {
    cv::Mat decoded = cv::imdecode(success->jpeg(), cv::IMREAD_COLOR);
    size = std::to_string(decoded.cols) + "x" + std::to_string(decoded.rows);
  } else {
    status = "failed";
  }
  std::printf("status=%s seconds=%.2f peak_mb=%.0f output=%s\n", status.c_str(), seconds, peakMegabytes(),
              size.c_str());
  std::printf("  stages:");
  for (const auto& [name, time] : stages.seconds) std::printf(" %s=%.2fs", name.c_str(), time);
  std::printf("\n  registration: %s\n", stages.registration.c_str());
  return 0;
}

const char* stitcherStatus(cv::Stitcher::Status status) {
  switch (status) {
    case cv::Stitcher::OK: return "ok";
    case cv::Stitcher::ERR_NEED_MORE_IMGS: return "ERR_NEED_MORE_IMGS";
    case cv::Stitcher::ERR_HOMOGRAPHY_EST_FAIL: return "ERR_HOMOGRAPHY_EST_FAIL";
    case cv::Stitcher::ERR_CAMERA_PARAMS_ADJUST_FAIL: return "ERR_CAMERA_PARAMS_ADJUST_FAIL";
  }
  return "unknown";
}

int runStitcher(const fs::path& folder, double compositingMegapixels) {
  auto capture = readSweep(folder, true);
  auto start = Clock::now();
  std::vector<cv::Mat> images;
  for (const auto& frame : capture.capturedFrames) images.push_back(cv::imdecode(frame.encodedFrame(), cv::IMREAD_COLOR));
  auto stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
  stitcher->setCompositingResol(compositingMegapixels);
  cv::Mat panorama;
  auto status = stitcher->stitch(images, panorama);
  std::vector<std::uint8_t> jpeg;
  if (status == cv::Stitcher::OK) cv::imencode(".jpg", panorama, jpeg);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("status=%s seconds=%.2f peak_mb=%.0f output=%dx%d\n", stitcherStatus(status), seconds, peakMegabytes(),
              panorama.cols, panorama.rows);
  return 0;
}

// Runs this program again with `arguments`, for at most `limit` seconds, and gives its result lines (not its
// log lines).
std::string child(const std::string& self, const std::string& arguments, int limit) {
  std::string output;
  FILE* pipe = popen(("timeout " + std::to_string(limit) + " " + self + " " + arguments).c_str(), "r");
  if (!pipe) return "status=could-not-start\n";
  std::array<char, 1024> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe)) {
    std::string line = buffer.data();
    if (line.starts_with("status=") || line.starts_with("  stages:") || line.starts_with("  registration:")) output += line;
  }
  int rc = pclose(pipe);
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 124) {
    output += "status=timeout seconds>" + std::to_string(limit) + "\n";
  } else if (rc != 0) {
    output += "status=exit-" + std::to_string(rc) + "\n";
  }
  return output;
}

// `only` names one coverage to run (SMALL or FULL), or is empty for both.
int runAll(const std::string& self, const std::string& only, int stitcherLimit) {
  PanoramaGridPlanner planner;
  tavo::panorama::testing::PanoramaKnownScene scene(7);
  char pattern[] = "/tmp/panorama-bench-XXXXXX";
  fs::path scratch = mkdtemp(pattern);
  struct Sweep {
    const char* name;
    PanoramaCoverage coverage;
  };
  for (auto sweep : {Sweep{"SMALL/BALANCED", PanoramaCoverage::SMALL}, Sweep{"FULL/BALANCED", PanoramaCoverage::FULL}}) {
    if (!only.empty() && !std::string(sweep.name).starts_with(only)) continue;
    auto grid = planner.plan(sweep.coverage, PanoramaFov::BALANCED, static_cast<double>(kFrame.width) / kFrame.height,
                             0, 0, 0.3);
    // Telemetry a little off, as real cameras report it, so that registration has something to correct.
    auto capture = scene.capture(grid, kFrame, true, tavo::panorama::testing::PanoramaKnownScene::randomShots(
                                                         1, kTelemetryError, 0.9, 1.1));
    fs::path folder = scratch / std::to_string(grid.shotCount());
    writeSweep(capture, folder);
    // The stitcher composes at the resolution that gives about as many pixels as our canvas.
    auto canvas = tavo::panorama::testing::canvasOf(capture);
    double ours = canvas.width / canvas.longitudeSpan;
    double native = kFrame.width / (2 * std::tan(grid.horizontalFov() / 2));
    double megapixels = kFrame.area() / 1e6 * (ours / native) * (ours / native);
    for (const char* stitching : {"off", "on"}) {
      std::cout << "panorama " << sweep.name << " stitching=" << stitching << " ours "
                << child(self, "--ours " + folder.string() + " " + stitching, kOursLimit) << std::flush;
    }
    std::cout << "panorama " << sweep.name << " stitching=on stitcher "
              << child(self, "--stitcher " + folder.string() + " " + std::to_string(megapixels), stitcherLimit)
              << std::flush;
  }
  fs::remove_all(scratch);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(kThreads);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--ours") return runOurs(args[1], args[2] == "on");
  if (args.size() == 3 && args[0] == "--stitcher") return runStitcher(args[1], std::stod(args[2]));
  // panorama_bench [SMALL|FULL] [stitcher time limit in seconds, 900 unless given]
  std::string only = !args.empty() ? args[0] : "";
  int stitcherLimit = args.size() > 1 ? std::stoi(args[1]) : 900;
  return runAll(fs::canonical("/proc/self/exe").string(), only, stitcherLimit);
}
