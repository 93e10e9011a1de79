#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "components/device_core.h"
#include "components/vmix_framer_component_settings.h"
#include "core/error_episode.h"
#include "core/stopwatch.h"
#include "devices/base_component.h"
#include "devices/component_factory.h"
#include "devices/devices_logger.h"
#include "devices/followed_components.h"
#include "devices/tracker_component.h"
#include "devices/vmix_framer_role.h"
#include "director/framer/vmix_framer.h"
#include "live/state_streaming_service.h"
#include "runtime/executor.h"
#include "switcher/switcher_service.h"

namespace tavo::components {

using devices::FollowedComponents;
using devices::PersonTrackerRole;
using devices::SettingsComponent;
using devices::VMixFramerRole;

// Frames the device's target person in a vMix input without moving a camera: a fixed-rate loop of 60 ticks a
// second on the shared critical scheduler steps the framer after the person tracker's target and hands the
// window to the connected vMix switcher as pan values of the input or one of its layers. The window goes to the
// browser as "frame" live state, at most every 30 ms.
//
// Ticks run on the critical scheduler; management calls come from the device on other threads. Flags, time
// stamps and the framer's window are atomics; the tracker and the loop handle sit under a small mutex. A tick that
// fails (vMix dropping between the status check and the write) is shown in the feedback; the loop goes on.
class VMixFramerComponent final : public SettingsComponent<VMixFramerComponentSettingsRecord>, public VMixFramerRole {
 public:
  static constexpr std::chrono::nanoseconds kTickPeriod{16'666'666};
  static constexpr std::int64_t kStatePeriodNanos = 30'000'000;
  static constexpr double kExpectedDelayMillis = 16.666666666666668;
  static constexpr double kDelayToleranceMillis = 3.0;

  struct Services {
    switcher::SwitcherService& switcher;
    core::Stopwatch& stopwatch;
    runtime::ScheduledExecutor& criticalScheduler;
    live::StateStreamingService& stateStreaming;
  };

  explicit VMixFramerComponent(Services services);
  ~VMixFramerComponent() override;

  static std::shared_ptr<const VMixFramerComponentSettingsRecord> defaults();

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::FRAMER_VMIX; }
  bool isEnabled() const override { return enabled_.load(); }
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  void onUninstall() override;
  void setEnabled(bool enabled) override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaults(); }
  void onInstall() override {}
  void onSettingsChanged() override;

  // VMixFramerRole
  void adjustOnce() override { framer_.requestAdjust(); }
  void beginManualMove(double x, double y) override { framer_.startManualMove(x, y); }

  // One tick of the loop; public for the tests and the benchmark.
  void update();
  const director::framer::VMixFramer& framer() const { return framer_; }

 private:
  void applySettings(const VMixFramerComponentSettings& settings);
  // One tick of the loop: a failure is shown and logged, and the next tick runs as usual.
  void tick();
  void startLoop();
  // Cancels the loop, interrupting a running tick; the handle is dropped.
  void stopLoop();
  void sendEmptyFrame();
  void updateState();
  std::shared_ptr<PersonTrackerRole> trackerComponent() const;

  Services services_;
  director::framer::VMixFramer framer_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> switcherUnavailable_{false};
  std::atomic<std::int64_t> lastStateSentNanos_{-1};
  std::atomic<std::int64_t> lastSwitcherUpdateNanos_{-1};

  FollowedComponents<PersonTrackerRole> followed_;
  // A failure repeats at 60 ticks a second while its cause lasts (a vMix that has just dropped).
  core::ErrorEpisode tickFailures_{devices::devicesLogger(), "vMix framer tick failed: "};

  mutable std::mutex mutex_;  // guards the fields below
  std::shared_ptr<runtime::TaskHandle> loopHandle_;
  // The last tick's failure, shown until a tick works again.
  std::optional<std::string> tickError_;
};

// Registers the vMix framer kind and the reader of its settings. Every framer ticks on the factory's critical
// scheduler, taken when the first one is built.
void registerVMixFramerComponent(ComponentFactory& factory, switcher::SwitcherService& switcher,
                                 core::Stopwatch& stopwatch, live::StateStreamingService& stateStreaming);

}  // namespace tavo::components
