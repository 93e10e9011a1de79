// What one written log line costs. Our Logger's INFO line with three texts (and one with numbers) into a null
// sink, against the same text through a bare spdlog logger (fmt::format_to, then log) into the same kind of
// sink, and a bare fmt::format_to into a buffer. Then the same line into a log file, flushed per line as the
// server's file is, against a bare spdlog logger on a basic file sink that flushes per line. Reports p50/p99
// per line over batches, the ratios and allocations per line; first checks that both write the same message.

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/logging.h"
#include "counting_allocations.h"
#include "sample_figures.h"

namespace {

using tavo::bench::allocations;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 200;
constexpr int kBatches = 3000;

using PerLine = tavo::bench::BatchedFigures;

template <typename Call>
PerLine perLine(Call&& call, int batches = kBatches) {
  return tavo::bench::measureBatched(call, batches, kBatch, allocations, 20);
}

double percentile(std::vector<double> values, double p) {
  return tavo::bench::percentileOf(std::move(values), p);
}

void printRow(const char* name, const PerLine& ours, const PerLine& floor) {
  const double p50 = percentile(ours.nanos, 0.5);
  const double floorP50 = percentile(floor.nanos, 0.5);
  std::printf("%-44s %9.1f %9.1f %11.1f %11.1f %7.2f %12.2f\n", name, p50, percentile(ours.nanos, 0.99), floorP50,
              percentile(floor.nanos, 0.99), p50 / std::max(floorP50, 0.1), ours.allocations);
}

// The texts of the automatic cutting's line on an unchanged tick.
const std::string kState = "StageState(0)";
const std::string kPhase = "FREE";
const std::string kNext = "None";

std::shared_ptr<spdlog::logger> bareLogger(std::shared_ptr<spdlog::sinks::sink> sink) {
  auto logger = std::make_shared<spdlog::logger>("bench.bare", std::move(sink));
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  return logger;
}

// Both forms must hand the sink the same message, or the comparison says nothing.
bool sameMessage(const tavo::core::Logger& logger) {
  std::ostringstream ours;
  auto capture = std::make_shared<spdlog::sinks::ostream_sink_mt>(ours);
  tavo::core::setExtraLogSink(capture);
  logger.info("Current state: %s / %s. Next state: %s", kState, kPhase, kNext);
  logger.info("Frame %d of %lld took %.3f ms", 7, 1234567ll, 0.25);
  capture->flush();
  tavo::core::setExtraLogSink(nullptr);
  const std::string expected =
      "Current state: StageState(0) / FREE. Next state: None\nFrame 7 of 1234567 took 0.250 ms\n";
  const auto text = ours.str();
  std::string messages;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) messages += line.substr(line.find(") ") + 2) + "\n";
  if (messages != expected) {
    std::printf("message check: ours wrote\n%s", text.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tavo::core::configureLogging({.file = "", .console = false});
  tavo::core::Logger logger("bench.ours");
  // "--profile": only our line into the null sink, long enough for a profiler.
  if (argc > 1 && std::string_view(argv[1]) == "--profile") {
    tavo::core::setExtraLogSink(std::make_shared<spdlog::sinks::null_sink_mt>());
    for (int i = 0; i < 20'000'000; ++i) logger.info("Current state: %s / %s. Next state: %s", kState, kPhase, kNext);
    return 0;
  }
  if (!sameMessage(logger)) return 1;
  std::printf("message check: the same messages\n");

  std::printf("%-44s %9s %9s %11s %11s %7s %12s\n", "line", "p50 ns", "p99 ns", "floor p50", "floor p99", "ratio",
              "allocs/line");
  auto null = std::make_shared<spdlog::sinks::null_sink_mt>();
  tavo::core::setExtraLogSink(null);
  auto bare = bareLogger(std::make_shared<spdlog::sinks::null_sink_mt>());
  fmt::memory_buffer buffer;
  auto bareLine = [&] {
    buffer.clear();
    fmt::format_to(fmt::appender(buffer), "Current state: {} / {}. Next state: {}", kState, kPhase, kNext);
    bare->log(spdlog::level::info, std::string_view(buffer.data(), buffer.size()));
  };
  auto formatOnly = [&] {
    buffer.clear();
    fmt::format_to(fmt::appender(buffer), "Current state: {} / {}. Next state: {}", kState, kPhase, kNext);
  };
  auto ours = perLine([&] { logger.info("Current state: %s / %s. Next state: %s", kState, kPhase, kNext); });
  auto floor = perLine(bareLine);
  auto format = perLine(formatOnly);
  printRow("three texts, null sink / bare spdlog", ours, floor);
  printRow("three texts, null sink / bare fmt::format_to", ours, format);

  auto numbers = perLine([&] { logger.info("Frame %d of %lld took %.3f ms", 7, 1234567ll, 0.25); });
  auto bareNumbers = perLine([&] {
    buffer.clear();
    fmt::format_to(fmt::appender(buffer), "Frame {} of {} took {:.3f} ms", 7, 1234567ll, 0.25);
    bare->log(spdlog::level::info, std::string_view(buffer.data(), buffer.size()));
  });
  printRow("numbers, null sink / bare spdlog", numbers, bareNumbers);
  auto debugOff =
      perLine([&] { TAVO_LOG_DEBUG(logger, "Current state: %s / %s. Next state: %s", kState, kPhase, kNext); });
  printRow("DEBUG line at INFO / bare fmt::format_to", debugOff, format);

  // The file: every line is in it when the call returns, so both flush per line.
  tavo::core::setExtraLogSink(nullptr);
  const auto folder = std::filesystem::temp_directory_path() / ("log_line_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  tavo::core::configureLogging({.file = folder / "logs.log", .console = false});
  auto fileSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>((folder / "bare.log").string());
  fileSink->set_formatter(tavo::core::makeLogFormatter());
  bare = bareLogger(fileSink);
  auto fileOurs =
      perLine([&] { logger.info("Current state: %s / %s. Next state: %s", kState, kPhase, kNext); }, kBatches / 10);
  auto fileBare = perLine(bareLine, kBatches / 10);
  printRow("three texts, log file / bare spdlog file", fileOurs, fileBare);
  tavo::core::shutdownLogging();
  std::filesystem::remove_all(folder);
  return 0;
}
