#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "components/device_core.h"
#include "components/directors/base_director_component.h"
#include "components/directors/director_settings_records.h"
#include "core/stopwatch.h"
#include "db/preset_entity.h"
#include "devices/component_factory.h"
#include "devices/followed_components.h"
#include "director/automove/auto_move_director.h"
#include "presets/preset_service.h"
#include "runtime/executor.h"
#include "runtime/serial_executor.h"

namespace tavo::components {

using devices::AutoMoveDirectorRole;
using devices::ControllerComponent;
using devices::DirectorPreset;
using devices::DirectorProject;
using devices::FollowedComponents;
using devices::PresetMoveResponse;
using devices::PresetPosition;

// The automatic-move director of a device: moves its camera by itself after presets, as random drift or a tour
// of neighbouring presets, ticking the director every 100 ms on the scheduled executor with the camera of the
// device's controller component. Every settings change, enable and controller announcement builds a fresh
// director (dropping what the old one had pending). Builds and ticks run on the component's sequence, so a tick
// never overlaps a build; a tick of an earlier build that was still queued does nothing.
class AutoMoveDirectorComponent final : public DirectorSettingsComponent<AutoMoveDirectorComponentSettingsRecord>,
                                        public AutoMoveDirectorRole {
 public:
  static constexpr std::chrono::milliseconds kTickPeriod{100};

  struct Services {
    presets::PresetService& presetService;
    core::Stopwatch& stopwatch;
    runtime::ScheduledExecutor& scheduler;
    // The active project's stored preset of an id, none without it; the chosen preset is played as stored.
    std::function<std::optional<db::PresetEntity>(std::int64_t)> findPreset;
  };

  explicit AutoMoveDirectorComponent(Services services) : services_(services) {}
  ~AutoMoveDirectorComponent() override;

  static std::shared_ptr<const AutoMoveDirectorComponentSettingsRecord> defaults();

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::DIRECTOR_AUTO_MOVE; }
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  void onUninstall() override { setEnabled(false); }
  // Disabling stops the camera once; either way a fresh director is built.
  void setEnabled(bool enabled) override;

  // DirectorComponent
  bool isTracking() const override { return false; }
  // AutoMoveDirectorRole
  void triggerRandomAutoMove() override;
  void stopAutoMove() override;
  PresetMoveResponse triggerPresetMove(const std::vector<DirectorPreset>& presets) override;
  void onPresetCommandApplied(const std::optional<DirectorProject>& project, const PresetPosition& command,
                              const std::shared_ptr<presets::ActivePreset>& activePreset) override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaults(); }
  void onSettingsChanged() override {
    if (isEnabled()) buildDirector();
  }

  std::shared_ptr<director::automove::AutoMoveDirector> autoMoveDirector() const;
  bool isTicking() const;

 private:
  // `stopCamera`: the build also stops the camera, after the old tick has ended.
  void buildDirector(bool stopCamera = false);
  void buildOnSequence(bool stopCamera);
  void tick(const std::shared_ptr<ptz::StatefulPTZController>& controller, std::uint64_t build);
  std::shared_ptr<director::automove::AutoMoveDirector> requireDirector() const;
  std::shared_ptr<ControllerComponent> controllerComponent() const;

  Services services_;
  // Set when a tick failed: ticks stop and the feedback shows the error until the next build.
  std::atomic<bool> tickFailed_{false};

  FollowedComponents<ControllerComponent> followed_;

  // Published at the end of each build, for readers on any thread.
  std::atomic<bool> ticking_{false};

  // Touched on builds_ only.
  std::shared_ptr<runtime::TaskHandle> tickTask_;
  std::uint64_t build_ = 0;  // a tick of an older build does nothing

  runtime::InlineExecutor inline_;
  runtime::SerialExecutor builds_{inline_};  // builds and ticks, one at a time; last: it goes first
};

// Registers the automatic-move director kind and the reader of its settings.
void registerAutoMoveDirectorComponent(ComponentFactory& factory, const AutoMoveDirectorComponent::Services& services);

}  // namespace tavo::components
