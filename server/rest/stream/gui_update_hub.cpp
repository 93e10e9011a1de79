#include "rest/stream/gui_update_hub.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "core/logging.h"
#include "rest/stream/gui_update_json.h"

namespace tavo::rest::stream {

namespace {
const core::Logger& log() {
  static const core::Logger logger("tavo.rest.stream");
  return logger;
}

// How soon a worker looks again at a stage that a client does not empty.
constexpr auto kStageRecheck = std::chrono::milliseconds(10);
}  // namespace

// One attached event stream: the buffer that pushes fill and the worker hand-off into the stream, which is the
// delivery stage that the connection empties as it writes.
class GUIUpdateSubscriber : public std::enable_shared_from_this<GUIUpdateSubscriber> {
 public:
  GUIUpdateSubscriber(std::shared_ptr<http::PushStream> stage, runtime::Executor& workers,
                      runtime::ScheduledExecutor& timer)
      : stage_(std::move(stage)), workers_(workers), timer_(timer) {}

  // Hand-out side: the events of one hand-out in order, under one lock, so that the stage's connection is woken
  // once for all of them. False once the subscriber has ended: the hub lets it go.
  bool offer(std::span<const http::StreamChunk> events) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    if (!stage_->isOpen()) return endLocked();
    for (const auto& event : events) {
      if (!offerLocked(event)) return false;
    }
    return true;
  }

  void end() {
    std::lock_guard lock(mutex_);
    endLocked();
  }

 private:
  bool offerLocked(const http::StreamChunk& event) {
    // Nothing waits in front of a stage with room: straight in, without a worker task per subscriber and event.
    if (buffer_.empty() && !deliveryPending_ && stage_->waiting() < stage_->capacity()) {
      return stage_->write(event) || endLocked();
    }
    // A full buffer means a full stage, unless the worker has not caught up yet: then this write finds room.
    // Beyond the stage's bound it makes the connection cut the client off at once.
    while (buffer_.size() >= GUIUpdateHub::kBufferSize) {
      if (!stage_->write(buffer_.front())) return endLocked();
      buffer_.pop_front();
    }
    buffer_.push_back(event);
    if (!deliveryPending_) scheduleLocked(std::chrono::nanoseconds::zero());
    return true;
  }

  // Worker side.
  void deliver() {
    std::lock_guard lock(mutex_);
    deliveryPending_ = false;
    if (ended_) return;
    moveToStageLocked();
    if (!buffer_.empty()) scheduleLocked(kStageRecheck);
  }

  void moveToStageLocked() {
    while (!buffer_.empty() && stage_->waiting() < stage_->capacity()) {
      if (!stage_->write(std::move(buffer_.front()))) {
        endLocked();
        return;
      }
      buffer_.pop_front();
    }
  }

  void scheduleLocked(std::chrono::nanoseconds delay) {
    deliveryPending_ = true;
    std::weak_ptr<GUIUpdateSubscriber> weak = shared_from_this();
    auto task = [weak] {
      if (auto self = weak.lock()) self->deliver();
    };
    try {
      if (delay == std::chrono::nanoseconds::zero()) {
        workers_.execute(std::move(task));
      } else {
        timer_.schedule(std::move(task), delay);
      }
    } catch (const std::exception& error) {
      // The server is stopping: nothing will be delivered any more.
      log().debug("Change notification delivery refused: %s", error.what());
      endLocked();
    }
  }

  // After an overflow the stream is already cut off; otherwise it ends after what it holds.
  bool endLocked() {
    ended_ = true;
    buffer_.clear();
    stage_->close();
    return false;
  }

  const std::shared_ptr<http::PushStream> stage_;
  runtime::Executor& workers_;
  runtime::ScheduledExecutor& timer_;
  std::mutex mutex_;
  std::deque<http::StreamChunk> buffer_;
  bool deliveryPending_ = false;
  bool ended_ = false;
};

struct GUIUpdateHub::Subscribers : std::enable_shared_from_this<Subscribers> {
  struct Entry {
    std::shared_ptr<GUIUpdateSubscriber> subscriber;
    std::uint64_t joinedAfter;  // the last event pushed before it attached
  };
  struct Event {
    std::uint64_t sequence;
    http::StreamChunk text;
  };

  explicit Subscribers(runtime::Executor& workers) : workers(workers) {}

  runtime::Executor& workers;
  mutable std::mutex mutex;  // everything below
  std::vector<Entry> list;
  std::deque<Event> pending;
  std::uint64_t lastSequence = 0;
  bool handingOut = false;

  void remove(const GUIUpdateSubscriber* subscriber) {
    std::lock_guard lock(mutex);
    std::erase_if(list, [&](const auto& present) { return present.subscriber.get() == subscriber; });
  }

  void endAllLocked() {
    for (const auto& entry : list) entry.subscriber->end();
    list.clear();
    pending.clear();
  }

  // Pusher side: queues the events in push order and makes sure one hand-out runs.
  void queue(std::vector<http::StreamChunk> events) {
    std::lock_guard lock(mutex);
    if (list.empty()) return;
    for (auto& event : events) pending.push_back(Event{++lastSequence, std::move(event)});
    if (pending.size() > kPendingBound) {
      log().warn("Change notifications came faster than they could be handed out; %zu streams cut off", list.size());
      return endAllLocked();
    }
    if (handingOut) return;
    handingOut = true;
    try {
      workers.execute([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->handOut();
      });
    } catch (const std::exception& error) {
      // The server is stopping: nothing will be delivered any more.
      log().debug("Change notification hand-out refused: %s", error.what());
      handingOut = false;
      endAllLocked();
    }
  }

  // Worker side, one run at a time: every queued event to each subscriber attached before it was pushed.
  void handOut() {
    std::unique_lock lock(mutex);
    while (!pending.empty()) {
      auto events = std::move(pending);
      pending.clear();
      auto entries = list;
      lock.unlock();
      std::vector<http::StreamChunk> texts;
      texts.reserve(events.size());
      for (const auto& event : events) texts.push_back(event.text);
      std::vector<const GUIUpdateSubscriber*> ended;
      for (const auto& entry : entries) {
        // Sequences rise in push order: a subscriber gets the events from the first pushed after it attached.
        auto first = std::ranges::upper_bound(events, entry.joinedAfter, {}, &Event::sequence) - events.begin();
        if (first == static_cast<std::ptrdiff_t>(events.size())) continue;
        if (!entry.subscriber->offer(std::span(texts).subspan(static_cast<std::size_t>(first)))) {
          ended.push_back(entry.subscriber.get());
        }
      }
      lock.lock();
      std::erase_if(list,
                    [&](const auto& entry) { return std::ranges::find(ended, entry.subscriber.get()) != ended.end(); });
    }
    handingOut = false;
  }
};

GUIUpdateHub::GUIUpdateHub(runtime::Executor& workers, runtime::ScheduledExecutor& timer)
    : workers_(workers), timer_(timer), subscribers_(std::make_shared<Subscribers>(workers)) {}

GUIUpdateHub::~GUIUpdateHub() {
  std::lock_guard lock(subscribers_->mutex);
  subscribers_->endAllLocked();
}

void GUIUpdateHub::pushUpdates(std::vector<live::GUIUpdate> updates) {
  if (subscriberCount() == 0) return;
  // Each written once for every subscriber, which all share its one buffer.
  std::vector<http::StreamChunk> events;
  events.reserve(updates.size());
  for (const auto& update : updates) events.push_back(http::sharedEvent(guiUpdateJsonText(update)));
  subscribers_->queue(std::move(events));
}

void GUIUpdateHub::pushUpdate(live::GUIUpdate update) {
  if (subscriberCount() == 0) return;
  std::vector<http::StreamChunk> events;
  events.push_back(http::sharedEvent(guiUpdateJsonText(update)));
  subscribers_->queue(std::move(events));
}

std::shared_ptr<http::PushStream> GUIUpdateHub::getMulti() {
  auto stage = http::PushStream::eventStream(kDeliveryStageSize);
  auto subscriber = std::make_shared<GUIUpdateSubscriber>(stage, workers_, timer_);
  {
    std::lock_guard lock(subscribers_->mutex);
    subscribers_->list.push_back(Subscribers::Entry{subscriber, subscribers_->lastSequence});
  }
  std::weak_ptr<Subscribers> subscribers = subscribers_;
  std::weak_ptr<GUIUpdateSubscriber> weak = subscriber;
  stage->onEnd([subscribers, weak](http::StreamEnd) {
    auto self = weak.lock();
    if (!self) return;
    self->end();
    if (auto list = subscribers.lock()) list->remove(self.get());
  });
  log().info("GUI Update stream created");
  return stage;
}

std::size_t GUIUpdateHub::subscriberCount() const {
  std::lock_guard lock(subscribers_->mutex);
  return subscribers_->list.size();
}

}  // namespace tavo::rest::stream
