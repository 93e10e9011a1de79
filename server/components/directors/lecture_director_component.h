#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "components/device_core.h"
#include "components/directors/base_director_component.h"
#include "components/directors/director_settings_records.h"
#include "core/stopwatch.h"
#include "devices/component_factory.h"
#include "devices/component_listeners.h"
#include "devices/followed_components.h"
#include "devices/tracker_component.h"
#include "director/lecture/lecture_director.h"
#include "runtime/executor.h"
#include "runtime/subscription.h"

namespace tavo::components {

using devices::ControllerComponent;
using devices::FollowedComponents;
using devices::LectureDirectorRole;
using devices::LectureDirectorState;
using devices::PersonTrackerRole;
using devices::PresetDeleteListener;

// The lecture director of a device: every update of the device's person tracker steps a LectureDirector that
// moves the device's camera between the stage, the blackboards and tracking the lecturer. The director is made
// once the component knows its device and kept for the device's life; enabling, disabling and announcements
// only change what feeds it. The feedback shows the director's state.
//
// Threads: the step runs on the tracker's publishing thread and may play a preset whose settings command for
// this device takes the device's lock, which REST, announcements and preset deletion hold while they call in
// here. So nothing here waits for a step: a resubscription retires the old feed without waiting and moves the
// generation on; a step of an older generation ends at once, also before each preset it would play and (under
// the send lock that a stop takes) before each speed it would send. Steps never overlap.
class LectureDirectorComponent final : public DirectorSettingsComponent<LectureDirectorComponentSettingsRecord>,
                                       public LectureDirectorRole,
                                       public PresetDeleteListener {
 public:
  struct Services {
    core::Stopwatch& stopwatch;
    director::lecture::LectureDirectorService& lectureDirectorService;
    runtime::Executor& workers;  // ends retired feeds
  };

  explicit LectureDirectorComponent(Services services);
  ~LectureDirectorComponent() override;

  static std::shared_ptr<const LectureDirectorComponentSettingsRecord> defaults();
  // The stored JSON form; throws std::invalid_argument for a member of the wrong shape.
  static std::shared_ptr<const LectureDirectorComponentSettingsRecord> readSettings(const nlohmann::ordered_json& json);

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::DIRECTOR_LECTURE; }
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  // Ends the feeding; the director stays.
  void onUninstall() override;
  void setEnabled(bool enabled) override;
  // Keeps the preset choices, everything else back to the defaults.
  void resetSettings() override;

  // DirectorComponent
  bool isTracking() const override;
  // TrackingDirectorComponent
  void exitSteadyMode() override;
  void learnBorderLimit(geometry::Border border) override;
  // LectureDirectorRole
  void exitAdaptiveShotSize() override;
  // PresetDeleteListener
  void onPresetDeleted(std::int64_t presetId) override;

  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return defaults(); }
  void onInstall() override { onSettingsChanged(); }
  void onSettingsChanged() override;
  // Orders the blackboards by the service's rule once the device is known, then stores and applies.
  void setSettings(SettingsPtr settings) override;

  // What automatic cutting's speaker role reads: Stage counts as lost; none while disabled.
  std::optional<LectureDirectorState> lectureState() const override;
  std::shared_ptr<director::lecture::LectureDirector> lectureDirector() const;

  // What the feed of one generation shares with its steps and its guarded camera and service.
  struct Gate;

 private:
  struct Dependencies {
    std::shared_ptr<PersonTrackerRole> tracker;
    std::shared_ptr<ControllerComponent> controller;
  };

  Dependencies dependencies() const;
  std::shared_ptr<const director::lecture::LectureSettings> currentSettings() const;
  // Ends the current feed without waiting for its step and, where everything is there, starts a new one; then
  // announces. A live feed that ends stops the camera it drove; true when it did.
  bool resubscribe();
  void retire(runtime::Subscription subscription);
  void step(const std::shared_ptr<director::lecture::LectureDirector>& director, ptz::StatefulPTZController& controller,
            std::uint64_t generation, const std::shared_ptr<tracking::PersonTracker>& tracker);

  Services services_;
  const std::shared_ptr<Gate> gate_;
  // The service the director works through: the real one, refusing to play for a stale generation.
  const std::shared_ptr<director::lecture::LectureDirectorService> guardedService_;

  // A removed controller's camera is stopped under the send lock, unless the ended feed stopped it.
  FollowedComponents<PersonTrackerRole, ControllerComponent> followed_;

  mutable std::mutex mutex_;  // guards the fields below; never held across a call out
  runtime::Subscription trackerSubscription_;
  std::shared_ptr<ptz::StatefulPTZController> drivenController_;
  std::string lastStateName_;
  bool fed_ = false;
};

// Registers the lecture director kind and the reader of its settings.
void registerLectureDirectorComponent(ComponentFactory& factory, const LectureDirectorComponent::Services& services);

}  // namespace tavo::components
