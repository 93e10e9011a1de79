// Canon figures against floors measured in the same run: reading the information stream's lines (parseLine
// and update) against memchr for "=" and std::from_chars on the same lines; building and encoding one full
// movement action against concatenating the same ten key=value pairs; and the caller's time in setMovement
// while the loopback fake camera delays every reply by 200 ms.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "core/stopwatch.h"
#include "net/uri.h"
#include "ptz/canon/canon_ptz_action.h"
#include "ptz/canon/canon_ptz_controller.h"
#include "ptz/canon/canon_ptz_state.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_canon_camera.h"

namespace {

using namespace tavo;
using namespace tavo::ptz::canon;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One part of a camera's stream as it arrives.
const std::vector<std::string> kPart = {
    "--boundary",          "Content-Type: text/plain", "",
    "c.1.type=VB-H45",     "c.1.pan=-16900",           "c.1.tilt=1200",
    "c.1.zoom=6000",       "c.1.me.gain=250",          "c.1.zoom.speed.max=15",
    "c.1.pan.status=0",    "c.1.tilt.status=1",        "c.1.wb=auto",
    "c.1.focus.value=1024"};

class NoClient final : public CanonPTZClient {
 public:
  runtime::Stream<std::string> control(const std::map<std::string, std::string>&) override {
    return runtime::Stream<std::string>::empty();
  }
  void info(const std::string&, const std::string&, int, const std::function<void()>&, const BodyHandler&,
            std::stop_token) override {}
  void close() override {}
};

void BM_ReadStreamLines(benchmark::State& state) {
  runtime::VirtualTimeScheduler scheduler;
  auto canon = std::make_shared<CanonPTZState>(std::make_shared<NoClient>(), scheduler, scheduler.clock());
  std::int64_t lines = 0;
  int pan = 0;
  for (auto _ : state) {
    for (const auto& line : kPart) {
      if (auto item = CanonStreamReader::parseLine(line)) {
        if (item->key == "c.1.pan") item->value = std::to_string(-16900 + (++pan & 1));  // a change each part
        canon->onItem(*item);
      }
      ++lines;
    }
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadStreamLines);

// The floor: find "=" and read the number after it, line by line.
void BM_MemchrFromChars(benchmark::State& state) {
  std::int64_t lines = 0;
  for (auto _ : state) {
    for (const auto& line : kPart) {
      if (const auto* equals = static_cast<const char*>(std::memchr(line.data(), '=', line.size()))) {
        int value = 0;
        std::from_chars(equals + 1, line.data() + line.size(), value);
        benchmark::DoNotOptimize(value);
      }
      ++lines;
    }
  }
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemchrFromChars);

std::string encoded(const std::map<std::string, std::string>& parameters) {
  std::string query;
  for (const auto& [key, value] : parameters) {
    query += (query.empty() ? "?" : "&") + net::encodeQueryComponent(key) + "=" + net::encodeQueryComponent(value);
  }
  return query;
}

void BM_BuildMovementAction(benchmark::State& state) {
  auto client = std::make_shared<NoClient>();
  for (auto _ : state) {
    CanonPTZAction action(client);
    action.panSpeedRatio(ptz::PanDirection::RIGHT, 118)
        .tiltSpeedRatio(ptz::TiltDirection::STOP, 0)
        .zoomSpeed(ptz::ZoomDirection::TELE, 12)
        .panRamp(2)
        .tiltRamp(0);
    benchmark::DoNotOptimize(encoded(action.parameters()));
  }
}
BENCHMARK(BM_BuildMovementAction);

// The floor: the same ten pairs appended to one string.
void BM_ConcatenateMovementPairs(benchmark::State& state) {
  for (auto _ : state) {
    std::string query = "?c.1.pan=right&c.1.pan.speed.ratio=" + std::to_string(118) +
                        "&c.1.pan.speed.mode=auto1&c.1.pan.ramp=" + std::to_string(2) +
                        "&c.1.tilt=stop&c.1.tilt.speed.ratio=" + std::to_string(1) +
                        "&c.1.tilt.speed.mode=auto1&c.1.tilt.ramp=" + std::to_string(0) +
                        "&c.1.zoom=tele&c.1.zoom.speed=" + std::to_string(12);
    benchmark::DoNotOptimize(query);
  }
}
BENCHMARK(BM_ConcatenateMovementPairs);

// A director at 30 Hz against a camera that answers after 200 ms: the caller's time per call.
void BM_SetMovementAgainstASlowCamera(benchmark::State& state) {
  core::Stopwatch clock;
  runtime::ScheduledThreadPool pool(runtime::PoolOptions{.name = "bench", .threads = 2});
  testing::FakeCanonCamera camera;
  camera.setKnobs({.controlDelay = 200ms});
  std::vector<double> micros;
  {
    CanonPTZController controller(camera.host(), pool, clock, std::nullopt);
    for (auto _ : state) {
      auto end = Clock::now() + 2s;
      for (auto tick = Clock::now(); tick < end; tick += 33ms) {
        std::this_thread::sleep_until(tick);
        auto start = Clock::now();
        controller.setMovement(0.3, 0.1, 0.0);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["posts"] = static_cast<double>(camera.controlRequests().size());
}
BENCHMARK(BM_SetMovementAgainstASlowCamera)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavo::core::LogSettings quiet;
  quiet.file.clear();
  quiet.console = false;
  tavo::core::configureLogging(quiet);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
