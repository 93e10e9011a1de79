// What usage analytics adds to the paths it sits on: a log record with the error-report handler attached and
// without, an error record that is reported with a full tail, against spdlog writing into a null sink; and
// AnalyticsService::captureEvent against pushing the same event into a mutex-guarded vector.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>

#include "analytics/log_interceptor.h"
#include "analytics/usage_analytics_service.h"
#include "core/logging.h"
#include "core/memory_preference_store.h"
#include "testing/fake_posthog.h"

namespace {

using namespace tavo;

const char* const kCamera = "cam1";

class CountingReporter final : public analytics::ErrorReporter {
 public:
  bool isEnabled() const override { return true; }
  void captureError(const analytics::ErrorReport& error, nlohmann::ordered_json properties) override {
    benchmark::DoNotOptimize(error.frames.size() + properties.size());
  }
};

void quietLogging() {
  static bool done = [] {
    core::configureLogging({.file = "", .console = false});
    return true;
  }();
  (void)done;
}

void BM_SpdlogNullSink(benchmark::State& state) {
  auto logger = std::make_shared<spdlog::logger>("bench.null", std::make_shared<spdlog::sinks::null_sink_mt>());
  for (auto _ : state) logger->info("Camera {} connected at {} ms", kCamera, 42);
}
BENCHMARK(BM_SpdlogNullSink);

void BM_LoggerInfoHandlerOff(benchmark::State& state) {
  quietLogging();
  core::Logger logger("bench.off");
  for (auto _ : state) logger.info("Camera %s connected at %d ms", kCamera, 42);
}
BENCHMARK(BM_LoggerInfoHandlerOff);

void BM_LoggerInfoHandlerOn(benchmark::State& state) {
  quietLogging();
  CountingReporter reporter;
  analytics::LogInterceptorStartup interceptor(reporter);
  core::Logger logger("bench.on");
  for (auto _ : state) logger.info("Camera %s connected at %d ms", kCamera, 42);
}
BENCHMARK(BM_LoggerInfoHandlerOn);

// Ten reports a minute leave a handler, so each batch of ten gets a fresh one with a full tail.
void BM_ErrorRecordWithFullTail(benchmark::State& state) {
  quietLogging();
  CountingReporter reporter;
  core::LogRecord info{.level = spdlog::level::info, .category = "bench", .format = "Camera %s connected",
                       .time = std::chrono::system_clock::now(), .threadId = 1};
  auto error = info;
  error.level = spdlog::level::err;
  error.format = "Camera %s lost";
  std::unique_ptr<analytics::ErrorReportHandler> handler;
  int reported = analytics::ErrorReportHandler::kReportsPerMinute;
  for (auto _ : state) {
    if (reported == analytics::ErrorReportHandler::kReportsPerMinute) {
      state.PauseTiming();
      handler = std::make_unique<analytics::ErrorReportHandler>(reporter);
      for (std::size_t i = 0; i < analytics::ErrorReportHandler::kTailSize; ++i) handler->publish(info);
      reported = 0;
      state.ResumeTiming();
    }
    handler->publish(error);
    ++reported;
  }
}
BENCHMARK(BM_ErrorRecordWithFullTail);

void BM_MutexVectorPush(benchmark::State& state) {
  std::mutex mutex;
  std::vector<nlohmann::json> events;
  events.reserve(1 << 20);
  nlohmann::json properties = {{"componentId", "PERSON_TRACKER"}, {"device_count", 3}};
  for (auto _ : state) {
    std::lock_guard lock(mutex);
    if (events.size() == events.capacity()) events.clear();
    events.push_back({{"event", "component_added"}, {"properties", properties}});
  }
}
BENCHMARK(BM_MutexVectorPush);

void BM_CaptureEvent(benchmark::State& state) {
  quietLogging();
  tavo::testing::FakePostHog posthog;
  core::MemoryPreferenceStore store;
  analytics::AnalyticsSettings settings;
  settings.client.apiKey = "phc_bench";
  settings.client.host = posthog.host();
  // Nothing is posted while measuring: only the capture itself counts.
  settings.client.flushInterval = std::chrono::hours(1);
  settings.client.batchSize = std::size_t(1) << 40;
  settings.client.maxQueued = 1 << 20;
  settings.client.closeLimit = std::chrono::milliseconds(0);
  analytics::UsageAnalyticsService service(settings, store.node("/server"), store.node("/onnx"), [] { return true; });
  service.update(true);
  nlohmann::json properties = {{"componentId", "PERSON_TRACKER"}, {"device_count", 3}};
  for (auto _ : state) service.captureEvent("component_added", properties);
  service.update(false);
}
BENCHMARK(BM_CaptureEvent);

}  // namespace

BENCHMARK_MAIN();
