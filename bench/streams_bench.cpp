// Costs of the stream facility on the frame road: handing one shared 1920x1080 frame to 8 subscribers,
// and how punctually the scheduled executor runs a 60 Hz task.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "runtime/broadcaster.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/stream.h"
#include "runtime/thread_pool.h"

namespace {

using namespace std::chrono_literals;
using tavo::runtime::Broadcaster;
using tavo::runtime::Delivery;
using tavo::runtime::ScheduledThreadPool;
using tavo::runtime::Subscription;
using tavo::runtime::ThreadPool;

// A Frame owns 1920 * 1080 * 3 = 6,220,800 zeroed bytes. Copying one would allocate a second pixel
// buffer at another address, which is what the check in BM_BroadcastFrame relies on.
struct Frame {
  std::vector<unsigned char> pixels = std::vector<unsigned char>(1920 * 1080 * 3);
  std::int64_t timestamp = 0;
};
using FramePtr = std::shared_ptr<const Frame>;

constexpr int kSubscribers = 8;

// Gives time per delivery: kIsRate divides the deliveries by elapsed time and kInvert takes the
// reciprocal. For 1000 iterations in 8 ms, 8000 deliveries come to 1 microsecond each. Call it
// after the loop, since it reads the final iteration count.
void reportPerSubscriber(benchmark::State& state) {
  state.counters["per_subscriber"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSubscribers,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Baseline: eight plain std::function calls per frame, no stream at all.
void BM_PlainCallbacks(benchmark::State& state) {
  auto frame = std::make_shared<const Frame>();
  std::int64_t sum = 0;
  // The fill constructor copies one std::function eight times; the copies add to the same sum
  // through their reference capture.
  std::vector<std::function<void(const FramePtr&)>> callbacks(kSubscribers,
                                                              [&](const FramePtr& f) { sum += f->timestamp; });
  for (auto _ : state) {
    for (auto& callback : callbacks) callback(frame);
  }
  benchmark::DoNotOptimize(sum);
  reportPerSubscriber(state);
}
BENCHMARK(BM_PlainCallbacks);

// A broadcast to eight subscribers on the emitting thread; the frame is shared, never copied.
void BM_BroadcastFrame(benchmark::State& state) {
  Broadcaster<FramePtr> broadcaster;
  auto frame = std::make_shared<const Frame>();
  // Address of the one pixel buffer. Each delivery is compared with it, so that comparison is part
  // of the time measured.
  const void* pixels = frame->pixels.data();
  std::int64_t sum = 0;
  std::atomic<bool> copied{false};
  std::vector<Subscription> subscriptions;
  for (int i = 0; i < kSubscribers; ++i) {
    subscriptions.push_back(broadcaster.stream().subscribe([&](const FramePtr& f) {
      sum += f->timestamp;
      if (f->pixels.data() != pixels) copied = true;
    }));
  }
  for (auto _ : state) broadcaster.publish(frame);
  if (copied) state.SkipWithError("a subscriber saw a copied frame");
  benchmark::DoNotOptimize(sum);
  reportPerSubscriber(state);
}
BENCHMARK(BM_BroadcastFrame);

// The same through a shared upstream (the input road: one source, share with grace, eight consumers).
void BM_SharedStreamFrame(benchmark::State& state) {
  ScheduledThreadPool timer({.name = "bench-timer"});
  tavo::runtime::SinkPtr<FramePtr> emitter;
  // The source only stores its sink, and the loop pushes frames straight into it. emitter is unset
  // until something subscribes upstream, so the subscriptions must exist before the first next.
  tavo::runtime::Stream<FramePtr> source([&](const tavo::runtime::SinkPtr<FramePtr>& sink) { emitter = sink; });
  auto shared = source.share(timer, 1s);
  auto frame = std::make_shared<const Frame>();
  std::int64_t sum = 0;
  std::vector<Subscription> subscriptions;
  for (int i = 0; i < kSubscribers; ++i) {
    subscriptions.push_back(
        shared.map([](const FramePtr& f) { return f; }).subscribe([&](const FramePtr& f) { sum += f->timestamp; }));
  }
  for (auto _ : state) emitter->next(frame);
  benchmark::DoNotOptimize(sum);
  reportPerSubscriber(state);
}
BENCHMARK(BM_SharedStreamFrame);

// Publisher's cost when every subscriber keeps only the latest frame on a worker pool.
void BM_BroadcastFrameToPoolSubscribers(benchmark::State& state) {
  ThreadPool pool({.name = "bench-pool", .threads = 4});
  Broadcaster<FramePtr> broadcaster;
  auto frame = std::make_shared<const Frame>();
  // Atomic because the callbacks run on the pool's threads, not on the publishing one.
  std::atomic<std::int64_t> delivered{0};
  std::vector<Subscription> subscriptions;
  for (int i = 0; i < kSubscribers; ++i) {
    subscriptions.push_back(
        broadcaster.stream().subscribe([&](const FramePtr&) { ++delivered; }, Delivery::keepLatest(&pool)));
  }
  for (auto _ : state) broadcaster.publish(frame);
  subscriptions.clear();
  // 1 means that every subscriber saw every frame; frames replaced by a later one lower it. 2000
  // deliveries over 1000 iterations give 2000 / 8000 = 0.25.
  state.counters["delivered_share"] =
      static_cast<double>(delivered.load()) / (static_cast<double>(state.iterations()) * kSubscribers);
  reportPerSubscriber(state);
}
BENCHMARK(BM_BroadcastFrameToPoolSubscribers);

// Lateness of a 60 Hz fixed-rate task: start of each run minus its due time.
void BM_ScheduledJitter60Hz(benchmark::State& state) {
  constexpr std::int64_t kPeriod = 16'666'667;
  constexpr int kRuns = 240;
  for (auto _ : state) {
    ScheduledThreadPool scheduler({.name = "bench-sched"});
    std::vector<std::int64_t> lateness;
    lateness.reserve(kRuns);
    std::promise<void> done;
    auto now = [] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
    // The first run is due 10 ms ahead. The delay passed below is first - now(), so time spent
    // before the scheduling call does not shift the due time.
    auto first = now() + 10'000'000;
    int run = 0;
    auto task = scheduler.scheduleAtFixedRate(
        [&] {
          // Due times are counted from first, not from the previous run: run 3 is due at first +
          // 50,000,001 ns. A late run therefore does not move later due times, and drift shows up
          // as growing lateness.
          lateness.push_back(now() - (first + run * kPeriod));
          if (++run == kRuns) done.set_value();
        },
        std::chrono::nanoseconds(first - now()), std::chrono::nanoseconds(kPeriod));
    done.get_future().wait();
    task->cancel(false);
    std::sort(lateness.begin(), lateness.end());
    // The index is truncated: over 240 runs, 0.5 picks index 119 and 0.99 picks 236 (from 236.61).
    // Dividing by 1e3 turns nanoseconds into microseconds.
    auto at = [&](double q) { return static_cast<double>(lateness[static_cast<std::size_t>(q * (kRuns - 1))]) / 1e3; };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = static_cast<double>(lateness.back()) / 1e3;
  }
}
// One iteration already spans 240 periods, about 4 s. Real time is reported because this thread
// mostly waits and uses little CPU time.
BENCHMARK(BM_ScheduledJitter60Hz)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
