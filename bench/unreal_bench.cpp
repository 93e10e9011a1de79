// The Unreal Engine camera's sending setMovement (velocities and zoom speed in turn, each blocking until the
// engine answered) against the in-process fake engine on loopback, against a floor measured in the same run: a
// bare libcurl PUT of the same body to the same path of the same fake. Reports p50/p99 µs and their ratios.

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/simulated_stopwatch.h"
#include "ptz/unreal/unreal_engine_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"
#include "sample_figures.h"
#include "testing/fake_unreal_engine.h"

namespace {

using namespace tavo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 200;
constexpr int kRounds = 3000;

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// One easy handle for every PUT, as a client that keeps its handle does.
class BarePut {
 public:
  BarePut() : easy_(curl_easy_init()) {
    if (easy_ == nullptr) throw std::runtime_error("curl_easy_init failed");
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "Accept: application/json");
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &discard);
  }
  ~BarePut() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(easy_);
  }
  BarePut(const BarePut&) = delete;
  BarePut& operator=(const BarePut&) = delete;

  void put(const std::string& url, const std::string& body) {
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    if (curl_easy_perform(easy_) != CURLE_OK) throw std::runtime_error("the bare PUT failed");
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) throw std::runtime_error("the fake answered the bare PUT " + std::to_string(status));
  }

 private:
  CURL* easy_;
  curl_slist* headers_ = nullptr;
};

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  {
    core::SimulatedStopwatch clock;
    runtime::VirtualTimeScheduler timer;
    testing::FakeUnrealEngine engine;
    ptz::unreal::UnrealEnginePTZController controller(clock, timer, engine.port());
    // The scene's field of view, so the rates sent are not all zero.
    if (!controller.refreshPtzState(1s).first().get()) throw std::runtime_error("the fake engine was not read");
    const std::string origin = "http://127.0.0.1:" + std::to_string(engine.port());
    BarePut bare;

    std::vector<double> driver;
    std::vector<double> floor;
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
      // Every call is past the command spacing, so every call sends.
      clock.sleep(std::chrono::nanoseconds(ptz::unreal::UnrealEnginePTZController::kCommandSpacingNanos));
      engine.clearRequests();
      const double speed = 0.1 + 0.8 * static_cast<double>(round % 10) / 10.0;
      auto start = Clock::now();
      controller.setMovement(speed, -speed / 2, speed / 4);
      const double moved = bench::nanosSince(start);
      const auto sent = engine.requests();
      if (sent.size() != 1) throw std::runtime_error("a move sent " + std::to_string(sent.size()) + " requests");
      start = Clock::now();
      bare.put(origin + sent.front().path, sent.front().body);
      const double put = bench::nanosSince(start);
      if (round >= kWarmUp) {
        driver.push_back(moved / 1000);
        floor.push_back(put / 1000);
      }
    }
    const auto moves = bench::figuresOf(driver);
    const auto puts = bench::figuresOf(floor);
    std::printf("Unreal setMovement, sending: p50 %7.1f us  p99 %7.1f us\n", moves.p50, moves.p99);
    std::printf("bare libcurl PUT, same body: p50 %7.1f us  p99 %7.1f us\n", puts.p50, puts.p99);
    std::printf("ratios (setMovement / bare): p50 %.2f  p99 %.2f\n", moves.p50 / puts.p50, moves.p99 / puts.p99);
  }
  curl_global_cleanup();
  return 0;
}
