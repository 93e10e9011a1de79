/*
 * Merges the streams of several discoverers into one and bounds it by time. Each subscription
 * opens its own upstream subscription and schedules its own limit task, and the two share a flag
 * that lets just one of them end the sink. The sink's teardown releases whichever of the two is
 * still active.
 */
#include "discovery/device_discovery_service.h"

#include <atomic>
#include <memory>

namespace tavo::discovery {

DeviceDiscoveryService::DeviceDiscoveryService(std::vector<DeviceDiscoverer*> discoverers,
                                               runtime::ScheduledExecutor& timer, std::chrono::milliseconds limit)
    : discoverers_(std::move(discoverers)), timer_(timer), limit_(limit) {}

runtime::Stream<DiscoveredDevice> DeviceDiscoveryService::discoverDevices() {
  using Devices = runtime::Stream<DiscoveredDevice>;
  std::vector<Devices> streams;
  // The streams are obtained once here; the searches start when the returned stream is subscribed
  // to.
  for (auto* discoverer : discoverers_) streams.push_back(discoverer->discoverDevices());
  if (streams.empty()) return Devices::empty();
  Devices source = streams.size() == 1 ? streams.front() : Devices::merge(std::move(streams));
  // The timer is captured by reference and the service itself is not captured, so the stream
  // depends on the timer's lifetime but not on the service's.
  return Devices([source, &timer = timer_, limit = limit_](const runtime::SinkPtr<DiscoveredDevice>& sink) {
    // Completion, failure and the limit race; the first to flip `done` ends the subscription.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto upstream = std::make_shared<runtime::SubscriptionState>();
    source.subscribeWith(upstream, runtime::Observer<DiscoveredDevice>{
                                       [sink](const DiscoveredDevice& device) { sink->next(device); },
                                       [sink, done](std::exception_ptr error) {
                                         if (!done->exchange(true)) sink->error(error);
                                       },
                                       [sink, done] {
                                         if (!done->exchange(true)) sink->complete();
                                       }});
    auto limitTask = timer.schedule(
        [sink, done, upstream] {
          if (done->exchange(true)) return;
          // The sources are cancelled before the sink completes, so a subscriber that sees the end
          // can count on the cancellation having been requested.
          upstream->cancel();
          sink->complete();
        },
        limit);
    sink->subscription()->addTeardown([limitTask, done, upstream] {
      limitTask->cancel(false);
      if (!done->exchange(true)) upstream->cancel();
    });
  });
}

}  // namespace tavo::discovery
