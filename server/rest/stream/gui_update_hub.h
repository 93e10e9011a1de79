#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/device_change_listener.h"
#include "http/push_stream.h"
#include "live/gui_update_service.h"
#include "runtime/executor.h"

namespace tavo::rest::stream {

// The hub of change notifications: every push goes to the subscribers attached at that moment, nothing is kept
// for later ones. Each subscriber (an open GET /api/stream/gui) has a buffer of 10 notifications in front of a
// delivery stage of 256, its event stream; events go straight to a stage with room, and a worker moves them
// on from the buffer once a full stage has room again. A push that finds both full
// cuts that subscriber off. Pushers (device, switcher and preset code, REST workers) never wait on a subscriber
// and do the same work however many there are: a push queues its events, and one worker task at a time hands
// them to every subscriber.
class GUIUpdateHub final : public live::GUIUpdateService, public devices::DeviceChangeListener {
 public:
  static constexpr std::size_t kBufferSize = 10;
  static constexpr std::size_t kDeliveryStageSize = 256;
  // Events queued for the hand-out; more than this and every subscriber is behind, so all are cut off.
  static constexpr std::size_t kPendingBound = 1024;

  // `workers` runs the deliveries; `timer` re-checks the stage of a client that is not reading for room.
  GUIUpdateHub(runtime::Executor& workers, runtime::ScheduledExecutor& timer);
  ~GUIUpdateHub() override;

  // live::GUIUpdateService
  void pushUpdates(std::vector<live::GUIUpdate> updates) override;
  void pushUpdate(live::GUIUpdate update) override;

  // devices::DeviceChangeListener: the browser reloads the devices, or one device's components.
  void devicesChanged() override { pushUpdate(live::GUIUpdate::of(live::GUIUpdateType::DEVICES_UPDATED)); }
  void componentsChanged(std::int64_t deviceId) override {
    pushUpdate(live::GUIUpdate::forDevice(live::GUIUpdateType::COMPONENTS_UPDATED, deviceId));
  }

  // A new event stream attached to the hub: it receives what is pushed from now on until it ends.
  std::shared_ptr<http::PushStream> getMulti();

  std::size_t subscriberCount() const;

 private:
  struct Subscribers;

  runtime::Executor& workers_;
  runtime::ScheduledExecutor& timer_;
  // Shared with the streams' end callbacks, which may come after the hub is gone.
  std::shared_ptr<Subscribers> subscribers_;
};

}  // namespace tavo::rest::stream
