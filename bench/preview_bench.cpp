// The preview WebSocket under the load it is built for: 4 inputs at 30 fps 1280x720 feeding /ws on loopback with
// 3 browsers, one of them reading slowly. Reports the encode cost per frame, the drops of the shared queue and of
// each browser, the producers' cost per offered frame, and that nothing is held or encoded without a browser.
// The offer on the input's thread with a browser connected is measured against its floor, holding the shared
// frame, and against the full-picture copy it used to make.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "http/http_server.h"
#include "http/test_client.h"
#include "input/video_frame.h"
#include "rest/socket/preview_image.h"
#include "rest/socket/preview_socket.h"

namespace {
using Clock = std::chrono::steady_clock;
using tavo::input::VideoFramePtr;
using tavo::rest::socket::PreviewSocket;
using namespace std::chrono_literals;

constexpr int kDevices = 4;
constexpr int kFps = 30;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A camera-like picture: smooth shading, a few shapes that move with `n`, mild sensor noise.
cv::Mat sceneFrame(int device, int n) {
  cv::Mat frame(kHeight, kWidth, CV_8UC3);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = frame.ptr<cv::Vec3b>(y);
    for (int x = 0; x < kWidth; ++x) {
      row[x] = cv::Vec3b(static_cast<uchar>(x * 255 / kWidth), static_cast<uchar>(y * 255 / kHeight),
                         static_cast<uchar>(64 * device));
    }
  }
  for (int i = 0; i < 6; ++i) {
    cv::Point center((n * 7 + i * 211) % kWidth, (i * 120 + n * 3) % kHeight);
    cv::circle(frame, center, 40 + 10 * i, cv::Scalar(255 - 40 * i, 40 * i, 128), cv::FILLED);
  }
  cv::Mat noise(frame.size(), frame.type());
  cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
  frame += noise;
  return frame;
}

std::vector<std::vector<VideoFramePtr>> sceneFrames() {
  std::vector<std::vector<VideoFramePtr>> frames(kDevices);
  for (int d = 0; d < kDevices; ++d) {
    for (int n = 0; n < kFps; ++n) frames[d].push_back(tavo::input::makeVideoFrame(sceneFrame(d, n), n));
  }
  return frames;
}

void BM_EncodePreview(benchmark::State& state) {
  auto frame = sceneFrame(0, 0);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto url = tavo::rest::socket::previewDataUrl(frame);
    bytes = url.size();
    benchmark::DoNotOptimize(url);
  }
  state.counters["message_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePreview)->Unit(benchmark::kMillisecond);

void BM_OfferWithoutBrowser(benchmark::State& state) {
  tavo::core::Stopwatch clock;
  PreviewSocket socket(clock);
  auto frame = tavo::input::makeVideoFrame(sceneFrame(0, 0), 0);
  for (auto _ : state) socket.broadcastPreviewFrame(1, frame);
  auto stats = socket.stats();
  state.counters["taken"] = static_cast<double>(stats.framesTaken);
  state.counters["encoded"] = static_cast<double>(stats.framesEncoded);
  state.counters["dropped"] = static_cast<double>(stats.framesDropped);
}
BENCHMARK(BM_OfferWithoutBrowser);

// A browser's connection that takes every message and drops it.
class DiscardingConnection final : public tavo::http::WebSocketConnection {
 public:
  std::uint64_t id() const override { return 1; }
  const tavo::http::Request& request() const override { return request_; }
  tavo::http::EnqueueOutcome sendText(std::string) override { return tavo::http::EnqueueOutcome::Queued; }
  tavo::http::EnqueueOutcome sendText(std::string, std::function<void(const std::string&)>) override {
    return tavo::http::EnqueueOutcome::Queued;
  }
  tavo::http::EnqueueOutcome sendBinary(std::string) override { return tavo::http::EnqueueOutcome::Closed; }
  void sendBinary(std::string, std::function<void(bool)> done) override { done(false); }
  void close(std::uint16_t, std::string) override {}
  bool isOpen() const override { return true; }
  std::size_t droppedMessages() const override { return 0; }

 private:
  const tavo::http::Request request_;
};

// One 1280x720 offer on the input's thread while a browser is connected; the worker's encoder is a constant, so
// the queue drains and the row shows the caller's part alone.
void BM_OfferWithBrowser(benchmark::State& state) {
  tavo::core::Stopwatch clock;
  PreviewSocket socket(clock, [](const cv::Mat&) { return std::string("data:image/jpeg;base64,AA=="); });
  socket.onOpen(std::make_shared<DiscardingConnection>());
  auto frame = tavo::input::makeVideoFrame(sceneFrame(0, 0), 0);
  for (auto _ : state) socket.broadcastPreviewFrame(1, frame);
  auto stats = socket.stats();
  state.counters["taken"] = static_cast<double>(stats.framesTaken);
  state.counters["dropped"] = static_cast<double>(stats.framesDropped);
}
BENCHMARK(BM_OfferWithBrowser)->Unit(benchmark::kMicrosecond);

// The floor of an offer: holding the shared frame.
void BM_HoldSharedFrame(benchmark::State& state) {
  auto frame = tavo::input::makeVideoFrame(sceneFrame(0, 0), 0);
  VideoFramePtr held;
  for (auto _ : state) {
    held = frame;
    benchmark::DoNotOptimize(held);
    held.reset();
  }
}
BENCHMARK(BM_HoldSharedFrame)->Unit(benchmark::kMicrosecond);

// What an offer cost while it copied the full picture.
void BM_CloneFrame(benchmark::State& state) {
  auto frame = sceneFrame(0, 0);
  for (auto _ : state) {
    cv::Mat copy = frame.clone();
    benchmark::DoNotOptimize(copy.data);
  }
}
BENCHMARK(BM_CloneFrame)->Unit(benchmark::kMicrosecond);

// One browser on /ws, reading on its own thread: every message it gets, and how many.
class Browser {
 public:
  Browser(std::uint16_t port, std::chrono::milliseconds pause) : socket_(port, "/ws", 2s), pause_(pause) {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (!socket_.receive()) continue;  // time-outs while no frame comes
        ++received_;
        if (pause_ > 0ms) std::this_thread::sleep_for(pause_);
      }
    });
  }
  ~Browser() {
    stop_ = true;
    thread_.join();
  }
  int received() const { return received_; }

 private:
  tavo::http::testing::TestWebSocket socket_;
  std::chrono::milliseconds pause_;
  std::atomic<bool> stop_{false};
  std::atomic<int> received_{0};
  std::thread thread_;
};

// range(0): 1 with the slow browser, 0 with only the two fast ones (the baseline it must not spoil).
void BM_FourInputsThreeBrowsers(benchmark::State& state) {
  const bool withSlowBrowser = state.range(0) == 1;
  const auto duration = 5s;
  auto frames = sceneFrames();

  std::atomic<std::int64_t> encodeNanos{0};
  tavo::core::Stopwatch clock;
  auto socket = std::make_shared<PreviewSocket>(clock, [&](const cv::Mat& frame) {
    auto began = Clock::now();
    auto url = tavo::rest::socket::previewDataUrl(frame);
    encodeNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began).count();
    return url;
  });
  tavo::http::HttpServerSettings settings;
  settings.host = "127.0.0.1";
  settings.port = 0;
  settings.tlsEnabled = false;
  tavo::http::HttpServer server(settings);
  server.router().addWebSocket("/ws", socket, PreviewSocket::sendQueueSettings());
  server.start();

  std::vector<std::unique_ptr<Browser>> browsers;
  browsers.push_back(std::make_unique<Browser>(server.httpPort(), 0ms));
  browsers.push_back(std::make_unique<Browser>(server.httpPort(), 0ms));
  if (withSlowBrowser) browsers.push_back(std::make_unique<Browser>(server.httpPort(), 250ms));
  while (socket->sessionCount() < browsers.size()) std::this_thread::sleep_for(1ms);

  std::atomic<std::int64_t> offerNanos{0};
  std::atomic<std::int64_t> offers{0};
  std::vector<std::vector<double>> offerMillis(kDevices);
  for (auto _ : state) {
    std::vector<std::thread> inputs;
    for (int d = 0; d < kDevices; ++d) {
      inputs.emplace_back([&, d] {
        auto next = Clock::now();
        auto end = next + duration;
        offerMillis[d].reserve(static_cast<std::size_t>(kFps) * 10);
        for (int n = 0; next < end; ++n) {
          auto began = Clock::now();
          socket->broadcastPreviewFrame(d + 1, frames[d][n % kFps]);
          const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began).count();
          offerNanos += nanos;
          offerMillis[d].push_back(static_cast<double>(nanos) / 1e6);
          ++offers;
          next += std::chrono::microseconds(1'000'000 / kFps);
          std::this_thread::sleep_until(next);
        }
      });
    }
    for (auto& input : inputs) input.join();
    std::this_thread::sleep_for(300ms);  // let the last frames reach the browsers
  }
  auto stats = socket->stats();
  server.stop();
  socket->shutdown();

  auto perFrame = [](std::int64_t nanos, std::int64_t count) { return count ? nanos / 1e6 / count : 0.0; };
  state.counters["offered"] = static_cast<double>(offers);
  state.counters["offer_ms"] = perFrame(offerNanos, offers);
  std::vector<double> all;
  for (const auto& millis : offerMillis) all.insert(all.end(), millis.begin(), millis.end());
  std::sort(all.begin(), all.end());
  if (!all.empty()) {
    state.counters["offer_p50_ms"] = all[all.size() / 2];
    state.counters["offer_p99_ms"] = all[all.size() * 99 / 100];
  }
  state.counters["encoded"] = static_cast<double>(stats.framesEncoded);
  state.counters["encode_ms"] = perFrame(encodeNanos, stats.framesEncoded);
  state.counters["queue_dropped"] = static_cast<double>(stats.framesDropped);
  state.counters["skipped"] = static_cast<double>(stats.messagesSkipped);
  state.counters["fast1_got"] = browsers[0]->received();
  state.counters["fast2_got"] = browsers[1]->received();
  if (withSlowBrowser) state.counters["slow_got"] = browsers[2]->received();
  browsers.clear();
}
BENCHMARK(BM_FourInputsThreeBrowsers)
    ->ArgName("slow")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
