#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "devices/component.h"
#include "devices/component_settings.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::devices {

// The only place where components are built. Each kind's subsystem registers a constructor (which captures the
// services its components need) and the reader of its settings record; the composition root does this once at
// start. A kind without a constructor gets a placeholder that keeps its settings and shows an ERROR feedback
// saying that it is not available, so a device that names it still loads and saves unchanged.
class ComponentFactory final : public ComponentSettingsReader {
 public:
  using Creator = std::function<std::shared_ptr<Component>()>;
  using SettingsReader = std::function<SettingsPtr(const nlohmann::ordered_json&)>;

  // Throws std::invalid_argument for an empty creator or a kind registered already.
  void registerComponent(ComponentId kind, Creator creator);
  void registerSettingsReader(ComponentId kind, SettingsReader reader);

  bool isAvailable(ComponentId kind) const;
  // A new component of the kind with its default settings, on no device. Throws std::logic_error when a
  // registered constructor builds nothing or a component of another kind.
  std::shared_ptr<Component> create(ComponentId kind) const;

  // ComponentSettingsReader: the kind's registered reader, or raw JSON settings for kinds without one.
  SettingsPtr readSettings(ComponentId kind, const nlohmann::ordered_json& json) const override;

  // The one "critical-scheduler" thread on which the vMix framers of all devices tick, built at the first call.
  // It runs at normal priority: an unprivileged process cannot raise a thread's.
  runtime::ScheduledExecutor& criticalScheduler();
  // Stops the critical scheduler, once the devices whose components use it are closed.
  void close();

 private:
  std::mutex criticalMutex_;
  std::unique_ptr<runtime::ScheduledThreadPool> criticalScheduler_;
  mutable std::shared_mutex mutex_;
  std::array<Creator, kComponentIdCount> creators_;
  std::array<SettingsReader, kComponentIdCount> readers_;
};

}  // namespace tavo::devices
