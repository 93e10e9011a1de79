#include "rest/stream/state_streaming_hub.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "core/logging.h"
#include "db/json_text.h"
#include "rest/stream/overflow_warning.h"

namespace tavo::rest::stream {

namespace {
core::Logger streamLogger() {
  return core::Logger("tavo.rest.stream");
}
}  // namespace

struct StateStreamingHub::Core {
  explicit Core(const core::Stopwatch& clock)
      : overflow(streamLogger(),
                 "State stream overflow: dropped %d stale event(s) in the last %d ms (total dropped=%d)", clock) {}

  std::mutex emitMutex;  // one emission at a time: each stream has a single producer
  // The calls not yet emitted, oldest first. Each worker task emits the oldest, so the records of one producer
  // keep their order even when the pool runs the tasks in another.
  std::mutex pendingMutex;
  std::deque<std::vector<live::StateDto>> pending;
  mutable std::mutex subscribersMutex;
  std::vector<std::shared_ptr<http::PushStream>> subscribers;
  OverflowWarning overflow;

  std::vector<std::shared_ptr<http::PushStream>> snapshot() const {
    std::lock_guard lock(subscribersMutex);
    return subscribers;
  }
  void remove(const http::PushStream* stream) {
    std::lock_guard lock(subscribersMutex);
    std::erase_if(subscribers, [&](const auto& present) { return present.get() == stream; });
  }

  void emitOldest() {
    std::lock_guard emitting(emitMutex);
    std::vector<live::StateDto> states;
    {
      std::lock_guard lock(pendingMutex);
      if (pending.empty()) return;
      states = std::move(pending.front());
      pending.pop_front();
    }
    emit(states);
  }

  void emit(const std::vector<live::StateDto>& states) {
    auto targets = snapshot();
    if (targets.empty()) return;
    for (const auto& state : states) {
      // Written once for all subscribers, on the worker rather than on the producer's thread.
      auto event = http::sharedEvent(db::writeJsonText(live::toJson(state)));
      for (auto& target : targets) {
        if (!target) continue;
        auto outcome = target->queue().push(event);
        if (outcome == http::EnqueueOutcome::Queued) continue;
        // Overflowed: the connection cuts the client off; Closed: it has gone. Either way it gets no more.
        if (outcome == http::EnqueueOutcome::Overflowed) overflow.recordDrop();
        remove(target.get());
        target.reset();
      }
    }
  }
};

StateStreamingHub::StateStreamingHub(runtime::Executor& workers, const core::Stopwatch& clock)
    : workers_(workers), core_(std::make_shared<Core>(clock)) {}

StateStreamingHub::~StateStreamingHub() {
  for (const auto& stream : core_->snapshot()) stream->close();
}

void StateStreamingHub::sendStates(std::vector<live::StateDto> states) {
  try {
    {
      std::lock_guard lock(core_->pendingMutex);
      core_->pending.push_back(std::move(states));
    }
    workers_.execute([core = core_] { core->emitOldest(); });
  } catch (const std::exception& error) {
    // Only while the server stops; producers are promised that sending never fails.
    streamLogger().debug("Live-state records dropped: %s", error.what());
  }
}

std::shared_ptr<http::PushStream> StateStreamingHub::getStateStream() {
  auto stream = http::PushStream::eventStream(kSubscriberBufferSize);
  {
    std::lock_guard lock(core_->subscribersMutex);
    core_->subscribers.push_back(stream);
  }
  std::weak_ptr<Core> core = core_;
  http::PushStream* raw = stream.get();
  stream->onEnd([core, raw](http::StreamEnd) {
    if (auto present = core.lock()) present->remove(raw);
  });
  return stream;
}

void StateStreamingHub::onOverflowDrop(const live::StateDto&) {
  core_->overflow.recordDrop();
}

std::int64_t StateStreamingHub::droppedTotal() const {
  return core_->overflow.total();
}

std::size_t StateStreamingHub::subscriberCount() const {
  std::lock_guard lock(core_->subscribersMutex);
  return core_->subscribers.size();
}

}  // namespace tavo::rest::stream
