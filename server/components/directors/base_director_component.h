#pragma once

#include <atomic>
#include <memory>
#include <type_traits>

#include "components/device_core.h"
#include "core/shared_slot.h"
#include "devices/base_component.h"
#include "devices/controller_component.h"
#include "devices/director_component.h"
#include "devices/errors.h"
#include "director/tracking_director.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::ControllerComponent;
using devices::DirectorComponent;
using devices::IllegalStateError;

// What the director kinds share: the director they built, whether the user enabled them, the counted pause
// that stands the director aside while presets and panorama capture move the camera, and the feedback rule.
// Pauses nest: the first pauses the director, the last one to end resumes it, in any order of ending.
// Compiled once for every kind; a kind derives from DirectorSettingsComponent<Record> below.
class BaseDirectorComponent : public BaseComponent, public virtual DirectorComponent {
 public:
  // Component
  bool isEnabled() const override { return enabled_.load(); }

  // DirectorComponent
  void pauseForAction(ptz::Completion action) override;

  // BaseComponent
  void onInstall() override {}

  int pauseCount() const { return pauseCount_.load(); }

 protected:
  // Ends one pause; the last one resumes the director. Runs on the thread that ended the action and never
  // throws, so the count falls also for a component that has left its device.
  void unblock();

  // The shared rule: what keeps the director from running, given the dependencies as the kind last saw them.
  ComponentFeedback getFeedback(const Component* trackerComponent, bool requiresTracker,
                                const ControllerComponent* controllerComponent, bool running) const;

  // A zero movement, unless the camera is busy with an action of its own.
  static void stopCamera(const std::shared_ptr<ptz::StatefulPTZController>& controller);
  // `limits` with `border` moved to the picture edge of the camera of `controller` (none: IllegalStateError "No
  // controller"), logged for the device.
  geometry::BorderLimits learnBorder(const ControllerComponent* controller, geometry::Border border,
                                     const geometry::BorderLimits& limits) const;

  std::shared_ptr<director::Director> director() const { return director_.load(); }
  void setDirector(std::shared_ptr<director::Director> director) { director_.store(std::move(director)); }
  void storeEnabled(bool enabled) { enabled_.store(enabled); }

 private:
  std::atomic<int> pauseCount_{0};
  core::SharedSlot<std::shared_ptr<director::Director>> director_;  // read by ticks on other threads
  std::atomic<bool> enabled_{false};
};

// A director kind whose settings are of the record type `Record`, over `Base` (BaseDirectorComponent or a compiled
// base derived from it): what SettingsComponent<Record> is to a kind over BaseComponent.
template <typename Record, typename Base = BaseDirectorComponent>
class DirectorSettingsComponent : public Base {
  static_assert(std::is_base_of_v<BaseDirectorComponent, Base>);

 public:
  std::shared_ptr<const Record> settings() const {
    return std::dynamic_pointer_cast<const Record>(this->getSettings());
  }

 protected:
  bool acceptsSettings(const devices::ComponentSettings& settings) const override {
    return dynamic_cast<const Record*>(&settings) != nullptr;
  }
};

}  // namespace tavo::components
