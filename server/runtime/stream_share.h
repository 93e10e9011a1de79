/*
 * Lets many sinks listen to one subscription of a source stream. The first sink opens a connection
 * and subscribes to the source; later ones join its fanout, and when the last leaves, the source
 * is cancelled after a grace period unless a sink has come back. When the source ends by itself,
 * the connection is detached before it is finished, so the next subscriber opens a fresh one. One
 * mutex guards the current connection, the grace timer and a generation number that tells outdated
 * timers from valid ones.
 */
#pragma once

// The shared, reference-counted subscription behind Stream::share(); included by stream.h.

#include <mutex>

#include "runtime/fanout.h"
#include "runtime/stream.h"

namespace tavo::runtime {
namespace detail {

template <typename T>
class ShareCore : public std::enable_shared_from_this<ShareCore<T>> {
 public:
  ShareCore(Stream<T> source, ScheduledExecutor& timer, std::chrono::nanoseconds grace, std::size_t prefetch)
      : source_(std::move(source)), timer_(timer), grace_(grace), prefetch_(prefetch) {}

  // Adds the sink under the lock, so a grace period running out at the same moment either sees it
  // or has already cleared current_, and then a new connection is made here. The source is
  // subscribed last and without the lock, because one that ends at once calls detach(), which
  // takes it.
  void subscribe(const SinkPtr<T>& down) {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<TaskHandle> graceTimer;
    bool connect = false;
    {
      std::lock_guard lock(mutex_);
      if (!current_) {
        current_ = std::make_shared<Connection>(prefetch_);
        connect = true;
      }
      connection = current_;
      graceTimer = std::exchange(graceTimer_, nullptr);
      ++generation_;
      connection->fanout.add(down);
    }
    if (graceTimer) graceTimer->cancel(false);
    std::weak_ptr<ShareCore> weakSelf = this->shared_from_this();
    std::weak_ptr<Connection> weakConnection = connection;
    Sink<T>* raw = down.get();
    // Registered after add(): if the subscription has already ended, the teardown runs at once and
    // leave() takes the sink out again. The weak pointers keep a long-lived subscriber from
    // holding the core or the connection.
    down->subscription()->addTeardown([weakSelf, weakConnection, raw] {
      auto self = weakSelf.lock();
      auto connection = weakConnection.lock();
      if (self && connection) self->leave(connection, raw);
    });
    if (connect) source_.subscribeSink(std::make_shared<UpstreamSink>(weakSelf, connection));
  }

 private:
  struct Connection {
    explicit Connection(std::size_t prefetch) : fanout(prefetch) {}
    std::shared_ptr<SubscriptionState> upstream = std::make_shared<SubscriptionState>();
    Fanout<T> fanout;
  };

  // The one sink subscribed to the source per connection.
  class UpstreamSink : public Sink<T> {
   public:
    UpstreamSink(std::weak_ptr<ShareCore> core, std::shared_ptr<Connection> connection)
        : Sink<T>(connection->upstream), core_(std::move(core)), connection_(std::move(connection)) {}
    void next(const T& item) override {
      if (!this->isActive() || connection_->fanout.publish(item)) return;
      end(std::make_exception_ptr(QueueFullError()), true);
    }
    void error(std::exception_ptr error) override { end(std::move(error), false); }
    void complete() override { end(nullptr, false); }

   private:
    void end(std::exception_ptr error, bool cancelSource) {
      // Detach before finish, so that a sink subscribing from inside finish() gets a new
      // connection and not the one that is ending.
      if (auto core = core_.lock()) core->detach(connection_);
      if (cancelSource) {
        connection_->upstream->cancel();
      } else {
        connection_->upstream->terminate();
      }
      connection_->fanout.finish(std::move(error));
    }

    std::weak_ptr<ShareCore> core_;
    std::shared_ptr<Connection> connection_;
  };

  void detach(const std::shared_ptr<Connection>& connection) {
    std::shared_ptr<TaskHandle> graceTimer;
    {
      std::lock_guard lock(mutex_);
      if (current_ != connection) return;
      current_ = nullptr;
      graceTimer = std::exchange(graceTimer_, nullptr);
    }
    if (graceTimer) graceTimer->cancel(false);
  }

  void leave(const std::shared_ptr<Connection>& connection, const Sink<T>* sink) {
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mutex_);
      if (connection->fanout.remove(sink) > 0 || current_ != connection) return;
      // Marks this departure. Example: a subscribe makes it 1 and the leave 2; if another
      // subscribe makes it 3 before the timer fires, expire() compares 3 with 2 and lets the
      // connection be.
      generation = ++generation_;
    }
    if (grace_ <= std::chrono::nanoseconds::zero()) {
      expire(connection, generation);
      return;
    }
    std::weak_ptr<ShareCore> weakSelf = this->shared_from_this();
    std::weak_ptr<Connection> weakConnection = connection;
    std::shared_ptr<TaskHandle> task;
    try {
      task = timer_.schedule(
          [weakSelf, weakConnection, generation] {
            auto self = weakSelf.lock();
            auto connection = weakConnection.lock();
            if (self && connection) self->expire(connection, generation);
          },
          grace_);
    } catch (...) {
      expire(connection, generation);  // no timer any more (shutting down): let go at once
      return;
    }
    std::shared_ptr<TaskHandle> stale;
    {
      std::lock_guard lock(mutex_);
      if (generation_ == generation) {
        stale = std::exchange(graceTimer_, task);
      } else {
        stale = task;  // a subscriber arrived while the timer was being set up
      }
    }
    if (stale) stale->cancel(false);
  }

  void expire(const std::shared_ptr<Connection>& connection, std::uint64_t generation) {
    {
      std::lock_guard lock(mutex_);
      if (current_ != connection || generation_ != generation || connection->fanout.size() > 0) return;
      current_ = nullptr;
      graceTimer_ = nullptr;
    }
    // Outside the lock, since cancel() can wait for a delivery on another thread, and that
    // delivery may itself need this mutex in detach().
    connection->upstream->cancel();
  }

  Stream<T> source_;
  // Only a reference: the executor must outlive the core, which the shared stream keeps alive.
  ScheduledExecutor& timer_;
  const std::chrono::nanoseconds grace_;
  const std::size_t prefetch_;
  std::mutex mutex_;
  std::shared_ptr<Connection> current_;
  std::shared_ptr<TaskHandle> graceTimer_;
  std::uint64_t generation_ = 0;
};

}  // namespace detail

// Each call makes its own core, so only subscribers of the same returned stream share a
// connection.
template <typename T>
Stream<T> Stream<T>::share(ScheduledExecutor& timer, std::chrono::nanoseconds grace, std::size_t prefetch) const {
  if (prefetch == 0) throw std::invalid_argument("prefetch must be positive");
  auto core = std::make_shared<detail::ShareCore<T>>(*this, timer, grace, prefetch);
  return Stream([core](const SinkPtr<T>& down) { core->subscribe(down); });
}

}  // namespace tavo::runtime
