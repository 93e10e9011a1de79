#pragma once

#include <spdlog/common.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/interruption.h"
#include "core/stopwatch.h"
#include "input/input.h"
#include "input/source_tasks.h"
#include "runtime/executor.h"
#include "runtime/stream.h"

namespace tavo::input {

// The common base of every source kind: it turns the kind's raw stream into the one shared stream of the
// input, started by the first subscriber and cancelled one second after the last one left, and closes the
// input when that stream ends in any way. `Contract` is the interface the kind offers (Input or FrameSource).
template <typename Item, typename Contract = Input>
class BaseInput : public Contract {
 public:
  static constexpr std::chrono::seconds kGrace{1};
  static constexpr std::size_t kPrefetch = 128;

  // Input
  bool isClosed() const override { return closed_.load(std::memory_order_acquire); }
  // Marks the input closed; kinds that hold something release it in their override and call this one.
  void close() override { closed_.store(true, std::memory_order_release); }
  void setRetrying(bool retrying) override { retrying_.store(retrying, std::memory_order_relaxed); }
  // The level of a routine line of a connection that normally goes at `normal`: DEBUG while retrying.
  spdlog::level::level_enum routineLevel(spdlog::level::level_enum normal = spdlog::level::info) const {
    return retrying_.load(std::memory_order_relaxed) ? spdlog::level::debug : normal;
  }

  // The shared stream, built by the first call from createStream(); later calls return it and ignore their
  // arguments. An error of createStream() leaves here and nothing is kept, so a later call tries again. A call
  // that comes while another builds the stream (components sharing a camera) waits for that build and shares
  // its outcome, failure included; a build called off by its caller's stop token is retried by a waiter. Every
  // wait ends with core::InterruptedError once the calling thread's stop token is stopped, and a call made after
  // that starts nothing.
  runtime::Stream<Item> getStream(core::Stopwatch& stopwatch, std::shared_ptr<runtime::ScheduledExecutor> executor) {
    if (!executor) throw std::invalid_argument("A source needs an executor");
    return subscribedOn(sharedStream(stopwatch), executor);
  }

  // The shared stream if it was built; never builds it.
  std::optional<runtime::Stream<Item>> getStreamIfOpen() const {
    std::lock_guard lock(streamMutex_);
    return shared_;
  }

 protected:
  // The kind's raw stream, subscribed only through the shared stream and at most once at a time. It stamps
  // frames from `stopwatch` and runs its work on `executor`, which hands it to a subscriber's.
  virtual runtime::Stream<Item> createStream(core::Stopwatch& stopwatch,
                                             const std::shared_ptr<runtime::ScheduledExecutor>& executor) = 0;

 private:
  // One build of the shared stream; `failure` once done, unless it was called off.
  struct Build {
    bool done = false;
    std::exception_ptr failure;
  };

  // The source's work runs on its subscribers' executors, each lent for as long as its subscription lasts:
  // removing the component that opened a shared camera leaves the others reading.
  runtime::Stream<Item> subscribedOn(runtime::Stream<Item> shared,
                                     const std::shared_ptr<runtime::ScheduledExecutor>& executor) {
    return runtime::Stream<Item>([shared, executor, handover = handover_](const runtime::SinkPtr<Item>& sink) {
      sink->subscription()->addTeardown(handover->add(executor));
      shared.subscribeSink(sink);
    });
  }

  runtime::Stream<Item> sharedStream(core::Stopwatch& stopwatch) {
    std::unique_lock lock(streamMutex_);
    for (;;) {
      if (shared_) return *shared_;
      if (!building_) break;
      auto build = building_;
      core::waitInterruptible(built_, lock, [&] { return build->done; });
      if (build->failure) std::rethrow_exception(build->failure);
    }
    core::throwIfInterrupted("The source was no longer opened");
    auto build = std::make_shared<Build>();
    building_ = build;
    lock.unlock();

    std::optional<runtime::Stream<Item>> stream;
    std::exception_ptr failure;
    try {
      stream = share(stopwatch);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    build->done = true;
    // A build its own caller called off says nothing about the source: the waiters try themselves.
    if (!core::isInterrupted()) build->failure = failure;
    if (stream) shared_ = stream;
    building_.reset();
    built_.notify_all();
    if (failure) std::rethrow_exception(failure);
    return *shared_;
  }

  runtime::Stream<Item> share(core::Stopwatch& stopwatch) {
    std::weak_ptr<Input> weakSelf = this->weak_from_this();
    auto source = createStream(stopwatch, handover_).doFinally([weakSelf, this] {
      auto self = weakSelf.lock();
      if (!self) return;
      closed_.store(true, std::memory_order_release);
      close();
    });
    // The grace timer runs where the source does; once no executor is left, the pending expiry runs at once.
    // The share keeps only a reference to its timer, so the source stream holds it alive.
    auto timer = std::make_shared<RunOnDropScheduler>(handover_);
    runtime::Stream<Item> keeper([source, timer](const runtime::SinkPtr<Item>& sink) { source.subscribeSink(sink); });
    return keeper.share(*timer, kGrace, kPrefetch);
  }

  std::atomic<bool> closed_{false};
  std::atomic<bool> retrying_{false};
  mutable std::mutex streamMutex_;
  std::condition_variable_any built_;
  std::shared_ptr<Build> building_;
  std::optional<runtime::Stream<Item>> shared_;
  const std::shared_ptr<HandoverExecutor> handover_ = std::make_shared<HandoverExecutor>();
};

}  // namespace tavo::input
