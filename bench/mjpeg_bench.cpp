// Costs of the MJPEG video feed of one input: encoding a 1280x720 frame into one multipart part, and the
// whole streamer path for 1, 4 and 16 viewers, where one encode per frame serves every viewer. Reports
// frames per second and frames per second per busy core.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

#include "core/logging.h"
#include "core/stopwatch.h"
#include "devices/mjpeg_streamer.h"
#include "devices/motion_image_writer.h"
#include "runtime/broadcaster.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"

namespace {

using tavo::devices::MjpegPart;
using tavo::devices::MJPEGStreamer;
using tavo::devices::MotionImageWriter;
using tavo::input::VideoFramePtr;

// Camera-like content: smooth shading with sensor noise, so the encoder does real work.
cv::Mat cameraPicture(int seed) {
  cv::Mat picture(720, 1280, CV_8UC3);
  for (int y = 0; y < picture.rows; ++y) {
    auto* row = picture.ptr<cv::Vec3b>(y);
    for (int x = 0; x < picture.cols; ++x) {
      row[x] = cv::Vec3b(static_cast<uchar>((x / 5 + seed) % 256), static_cast<uchar>((y / 3) % 256),
                         static_cast<uchar>((x + y) / 8 % 256));
    }
  }
  cv::Mat noise(picture.size(), CV_8UC3);
  cv::randn(noise, 0, 6);
  picture += noise;
  return picture;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void reportPerCore(benchmark::State& state, double frames, double wall, double cpu) {
  state.counters["fps"] = frames / wall;
  state.counters["cores_busy"] = cpu / wall;
  state.counters["fps_per_core"] = cpu > 0 ? frames / cpu : 0;
}

void BM_EncodePart(benchmark::State& state) {
  auto picture = cameraPicture(1);
  std::size_t bytes = 0;
  auto wallStart = std::chrono::steady_clock::now();
  auto cpuStart = cpuSeconds();
  for (auto _ : state) {
    auto part = MotionImageWriter(picture, true).write();
    bytes = part.size();
    benchmark::DoNotOptimize(part.data());
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  reportPerCore(state, static_cast<double>(state.iterations()), wall, cpuSeconds() - cpuStart);
  state.counters["part_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePart)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame at a time through the streamer: publish, then wait until every viewer has its part.
void BM_StreamerViewers(benchmark::State& state) {
  const auto viewers = static_cast<int>(state.range(0));
  tavo::core::Stopwatch stopwatch;
  tavo::runtime::ThreadPool workers({.name = "worker", .threads = 4});
  tavo::runtime::ScheduledThreadPool timer({.name = "timer", .threads = 1});
  tavo::runtime::Broadcaster<VideoFramePtr> video;
  MJPEGStreamer streamer(stopwatch, video.stream(), workers, timer);

  std::mutex mutex;
  std::condition_variable delivered;
  int received = 0;
  std::vector<tavo::runtime::Subscription> subscriptions;
  for (int i = 0; i < viewers; ++i) {
    subscriptions.push_back(streamer.getMjpegStream().subscribe([&](const MjpegPart& part) {
      benchmark::DoNotOptimize(part->data());
      std::lock_guard lock(mutex);
      ++received;
      delivered.notify_all();
    }));
  }
  std::vector<cv::Mat> pictures = {cameraPicture(1), cameraPicture(2)};

  std::int64_t frames = 0;
  auto wallStart = std::chrono::steady_clock::now();
  auto cpuStart = cpuSeconds();
  for (auto _ : state) {
    int target = 0;
    {
      std::lock_guard lock(mutex);
      target = received + viewers;
    }
    video.publish(tavo::input::makeVideoFrame(pictures[frames % 2], stopwatch.nanoTime()));
    std::unique_lock lock(mutex);
    delivered.wait(lock, [&] { return received >= target; });
    ++frames;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  reportPerCore(state, static_cast<double>(frames), wall, cpuSeconds() - cpuStart);
  state.counters["encodes_per_frame"] = static_cast<double>(streamer.encodedFrames()) / static_cast<double>(frames);
  subscriptions.clear();
}
BENCHMARK(BM_StreamerViewers)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The streamer logs every pipeline it ends; keep that out of the table.
  tavo::core::LogSettings logging;
  logging.file.clear();
  logging.level = spdlog::level::warn;
  tavo::core::configureLogging(logging);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
