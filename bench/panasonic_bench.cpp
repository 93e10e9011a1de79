// Panasonic CGI figures against floors measured in the same run: building command texts against snprintf
// of the same fields, parsing replies against std::from_chars of the same fields, one velocity tick and one
// poll reply on a stubbed transport, and the round trip of a GET to the loopback fake camera through
// AsyncHttpClient against a bare libcurl easy handle, for 1 and 16 cameras ticking every 40 ms.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "net/async_http_client.h"
#include "ptz/panasonic/commands/panasonic_commands.h"
#include "ptz/panasonic/move_strategies.h"
#include "ptz/panasonic/panasonic_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_panasonic_camera.h"

namespace {

using namespace tavo;
using namespace tavo::ptz::panasonic;
using namespace tavo::ptz::panasonic::commands;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds every command afresh in the loop, so the figure covers constructing the object as well as
// getCommand(). DoNotOptimize keeps the compiler from dropping the unused texts.
void BM_BuildCommandTexts(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(SetPanTiltSpeedCommand(5, 99).getCommand());
    benchmark::DoNotOptimize(SetPanTiltPositionWithSpeedCommand(53905, 32768, 29, PresetSpeedTable::FAST).getCommand());
    benchmark::DoNotOptimize(SetZoomPositionCommand(4095).getCommand());
  }
}
BENCHMARK(BM_BuildCommandTexts);

// The floor: the same three texts from snprintf into std::string.
void BM_SnprintfCommandTexts(benchmark::State& state) {
  // The longest text, #APS with its fields, is 15 characters plus the terminator, so nothing is
  // cut off.
  char buffer[32];
  for (auto _ : state) {
    std::snprintf(buffer, sizeof buffer, "#PTS%02d%02d", 5, 99);
    benchmark::DoNotOptimize(std::string(buffer));
    // 53905 is D291, 32768 is 8000 and 29 is 1D, which gives #APSD29180001D2, the fields
    // BM_ParseReplies reads back.
    std::snprintf(buffer, sizeof buffer, "#APS%04X%04X%02X%d", 53905, 32768, 29, 2);
    benchmark::DoNotOptimize(std::string(buffer));
    std::snprintf(buffer, sizeof buffer, "#AXZ%03X", 4095);
    benchmark::DoNotOptimize(std::string(buffer));
  }
}
BENCHMARK(BM_SnprintfCommandTexts);

// Both commands are made anew in each iteration, so no parsed value carries over from the previous
// reply; the reply strings are built once, outside the timing.
void BM_ParseReplies(benchmark::State& state) {
  const std::string ptv = "pTV80008000555000000";
  const std::string aps = "aPSD29180001D2";
  for (auto _ : state) {
    GetPanTiltZoomFocusIrisConvenienceCommand query;
    query.receiveResponse(ptv);
    benchmark::DoNotOptimize(query.getZoom());
    SetPanTiltPositionWithSpeedCommand move(53905, 32768, 29, PresetSpeedTable::FAST);
    move.receiveResponse(aps);
  }
}
BENCHMARK(BM_ParseReplies);

// The floor: the same fields of both replies read with std::from_chars.
void BM_FromCharsReplies(benchmark::State& state) {
  const std::string ptv = "pTV80008000555000000";
  const std::string aps = "aPSD29180001D2";
  // Reads `length` characters at `from`; std::from_chars takes hex digits without a 0x prefix, and
  // the value stays 0 if nothing can be parsed.
  auto read = [](const std::string& text, std::size_t from, std::size_t length, int radix) {
    int value = 0;
    std::from_chars(text.data() + from, text.data() + from + length, value, radix);
    return value;
  };
  for (auto _ : state) {
    // After the three-letter prefix come two fields of four digits and three of three: 8000, 8000,
    // 555, 000, 000. Summing them keeps all five reads alive through one DoNotOptimize.
    benchmark::DoNotOptimize(read(ptv, 3, 4, 16) + read(ptv, 7, 4, 16) + read(ptv, 11, 3, 16) + read(ptv, 14, 3, 16) +
                             read(ptv, 17, 3, 16));
    benchmark::DoNotOptimize(read(aps, 3, 4, 16) + read(aps, 7, 4, 16) + read(aps, 11, 2, 16) + read(aps, 13, 1, 10));
  }
}
BENCHMARK(BM_FromCharsReplies);

// A transport that answers at once, so the figures are the controller's own work.
class InstantClient final : public PanasonicPTZClient {
 public:
  // Read when the stream's function runs, not when the stream is made, because the lambda holds
  // `this`. The client must therefore outlive its streams.
  std::string reply;
  runtime::Stream<std::string> sendCamCommand(const std::string& cmd, std::int32_t) override { return answer(cmd); }
  runtime::Stream<std::string> sendPtzCommand(const std::string& cmd, std::int32_t) override { return answer(cmd); }

 private:
  runtime::Stream<std::string> answer(const std::string&) {
    return runtime::Stream<std::string>([this](const runtime::SinkPtr<std::string>& sink) {
      sink->next(reply);
      sink->complete();
    });
  }
};

// The scheduler is declared first because the state is built on it and its clock, and so must be
// destroyed before it.
void BM_VelocityTick(benchmark::State& state) {
  runtime::VirtualTimeScheduler scheduler;
  auto ptzState = std::make_shared<PanasonicPTZState>(PanasonicPTZModel::AW_UE150, scheduler.clock(), scheduler);
  InstantClient client;
  client.reply = "pTS6050";
  SetVelocityStrategy strategy(0.3, 0.1, 0.2, 0);
  std::int64_t now = 0;
  for (auto _ : state) {
    // One 40 ms tick in nanoseconds, so each update sees a new moment rather than the same one
    // again.
    now += 40'000'000;
    strategy.setMovement(0.3, 0.1, 0.2, now);
    strategy.update(ptzState, client, now);
  }
}
BENCHMARK(BM_VelocityTick);

void BM_PollReplyApplied(benchmark::State& state) {
  runtime::VirtualTimeScheduler scheduler;
  auto ptzState = std::make_shared<PanasonicPTZState>(PanasonicPTZModel::AW_UE150, scheduler.clock(), scheduler);
  InstantClient client;
  const std::string replies[] = {"pTV80008000555000000", "pTV80108000560000000"};
  int i = 0;
  for (auto _ : state) {
    // The index runs 1, 0, 1, 0, so pan alternates between 8010 and 8000 and zoom between 560 and
    // 555.
    client.reply = replies[++i & 1];  // a change every time, announced
    ptzState->update(client, true);
  }
}
BENCHMARK(BM_PollReplyApplied);

struct Latencies {
  std::vector<double> micros;
  // Sorts the samples in place and takes no lock, so call it only once no thread can add to them.
  void report(benchmark::State& state) {
    std::sort(micros.begin(), micros.end());
    // Without samples there are no percentiles, and size() - 1 below would wrap around.
    if (micros.empty()) return;
    state.counters["p50_us"] = micros[micros.size() / 2];
    // With 800 samples this is index 792; with 50 it is index 49, the slowest request.
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["requests"] = static_cast<double>(micros.size());
  }
};

// A run has 50 ticks, at 0, 40, up to 1960 ms, hence about 50 requests per camera.
constexpr auto kRun = 2s;
constexpr auto kTick = 40ms;

// Each of `cameras` fakes gets one GET per 40 ms tick, all started by one thread without waiting.
void BM_AsyncRoundTrip(benchmark::State& state) {
  auto cameras = static_cast<std::size_t>(state.range(0));
  std::vector<std::unique_ptr<testing::FakePanasonicCamera>> fakes;
  std::vector<std::unique_ptr<net::AsyncHttpClient>> clients;
  for (std::size_t i = 0; i < cameras; ++i) {
    fakes.push_back(std::make_unique<testing::FakePanasonicCamera>());
    clients.push_back(std::make_unique<net::AsyncHttpClient>());
  }
  Latencies latencies;
  std::mutex mutex;
  for (auto _ : state) {
    std::vector<runtime::Future<net::HttpResponse>> pending;
    auto end = Clock::now() + kRun;
    for (auto tick = Clock::now(); tick < end; tick += kTick) {
      // Sleeping until an absolute time keeps the time spent sending from pushing later ticks
      // back.
      std::this_thread::sleep_until(tick);
      for (std::size_t i = 0; i < cameras; ++i) {
        auto sent = Clock::now();
        // %23 is the escaped # of #PTV; a bare # would start a URL fragment, which is not sent to
        // the server.
        net::HttpRequest request{"GET", "http://" + fakes[i]->host() + "/cgi-bin/aw_ptz?cmd=%23PTV&res=1", {}, {}};
        auto future = clients[i]->send(request);
        // `sent` is captured by value because it is gone once the loop moves on. The clock is read
        // after locking, so waiting for the mutex counts, as it does in the floor.
        future.onComplete([&, sent](const runtime::Future<net::HttpResponse>&) {
          std::lock_guard lock(mutex);
          latencies.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        });
        pending.push_back(future);
      }
    }
    // The limit applies to each future in turn, not to the whole batch.
    for (auto& future : pending) future.waitFor(5s);
  }
  // Destroys the clients while `latencies` and `mutex`, which the callbacks hold by reference,
  // still exist; left to scope exit, the clients would go after both.
  clients.clear();
  latencies.report(state);
}
// One iteration already lasts two seconds and gathers many samples, so the counters carry the
// result, not the time per iteration.
BENCHMARK(BM_AsyncRoundTrip)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

// Returning the full byte count tells libcurl the data was taken; a smaller count would abort the
// transfer, and without a callback the body would go to stdout.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// The floor: a bare easy handle per camera, one thread per camera performing its GET each tick.
void BM_BareCurlRoundTrip(benchmark::State& state) {
  auto cameras = static_cast<std::size_t>(state.range(0));
  std::vector<std::unique_ptr<testing::FakePanasonicCamera>> fakes;
  for (std::size_t i = 0; i < cameras; ++i) fakes.push_back(std::make_unique<testing::FakePanasonicCamera>());
  Latencies latencies;
  std::mutex mutex;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    // Shared by all threads, so the cameras tick together as in the asynchronous run.
    auto start = Clock::now();
    for (std::size_t i = 0; i < cameras; ++i) {
      threads.emplace_back([&, i] {
        // An easy handle must not be used by two threads at once. Reusing it across ticks lets
        // libcurl keep the connection open.
        CURL* easy = curl_easy_init();
        auto uri = "http://" + fakes[i]->host() + "/cgi-bin/aw_ptz?cmd=%23PTV&res=1";
        curl_easy_setopt(easy, CURLOPT_URL, uri.c_str());
        // Keeps libcurl from using signals, which are unsafe with several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
        for (auto tick = start; tick < start + kRun; tick += kTick) {
          std::this_thread::sleep_until(tick);
          auto sent = Clock::now();
          // Blocks until the reply is in, so a GET longer than a tick delays the next one instead
          // of overlapping it.
          curl_easy_perform(easy);
          std::lock_guard lock(mutex);
          latencies.micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
        }
        curl_easy_cleanup(easy);
      });
    }
    // Joining completes the samples before report() reads them; destroying a joinable std::thread
    // would end the program.
    for (auto& thread : threads) thread.join();
  }
  latencies.report(state);
}
BENCHMARK(BM_BareCurlRoundTrip)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tavo::core::LogSettings quiet;
  quiet.file.clear();
  quiet.console = false;
  tavo::core::configureLogging(quiet);
  // Done before any benchmark starts threads, since global initialisation is not thread-safe in
  // every libcurl build.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
