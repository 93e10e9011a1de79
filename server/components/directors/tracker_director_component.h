#pragma once

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

#include "components/device_core.h"
#include "components/directors/base_director_component.h"
#include "devices/followed_components.h"
#include "devices/tracker_component.h"
#include "runtime/serial_executor.h"
#include "runtime/subscription.h"

namespace tavo::components {

using devices::BaseComponent;
using devices::ControllerComponent;
using devices::FollowedComponents;
using devices::TrackingDirectorComponent;

// The part of a tracker-fed director's life cycle that does not depend on its kind, compiled once: the build
// sequence, the feeding flag, the tracker subscription and the camera the fed director steers. The typed part,
// which follows the tracker and controller and feeds the kind's director, is TrackerDirectorComponent below.
class BaseTrackerDirectorComponent : public BaseDirectorComponent, public virtual TrackingDirectorComponent {
 public:
  ~BaseTrackerDirectorComponent() override;

  // Component
  // Ends the feeding; the camera is left alone.
  void onUninstall() override;
  void setEnabled(bool enabled) override;

  // BaseComponent
  void onSettingsChanged() override;

 protected:
  bool fed() const { return fed_.load(); }
  void closeBuilds() { builds_.close(); }
  void buildAndSubscribe();

  // The followed controller component, none while there is none.
  virtual std::shared_ptr<ControllerComponent> followedController() const = 0;

  // The kind's steps of a build, all on the build sequence.
  // First in every build: the kind's log line and resets.
  virtual void beginBuild() = 0;
  // Feeds the kind's director from the tracker where everything is there, handing the tracker subscription to
  // feed(); the camera the director steers then, or none when it is not fed.
  virtual std::shared_ptr<ptz::StatefulPTZController> startFeeding() = 0;
  virtual void cancelOwnSubscriptions() {}
  // The feeding ended or did not start.
  virtual void onFeedingEnded() {}

  // From startFeeding(): the subscription that feeds the director.
  void feed(runtime::Subscription trackerSubscription) { trackerSubscription_ = std::move(trackerSubscription); }

 private:
  // On builds_: the build itself; true when the director is fed afterwards.
  bool buildLocked();

  std::atomic<bool> fed_{false};

  // Touched by builds only, on builds_.
  runtime::Subscription trackerSubscription_;
  // The camera the fed director steers, stopped when the feeding ends.
  std::shared_ptr<ptz::StatefulPTZController> drivenController_;

  runtime::InlineExecutor inline_;
  runtime::SerialExecutor builds_{inline_};  // one build at a time, in order; last: it goes first
};

// The life cycle of a director kind fed by the device's tracker: every update of the tracker component
// (`TrackerRole`) runs the kind's `Director`, which steers the camera of the device's controller component.
//
// Every announcement of the tracker or controller, every settings change and enable rebuilds, one build at a
// time: the kind reuses its director with the new settings where it can. Whatever ends the feeding stops the
// camera it steered. The update step runs on the tracker's publishing thread.
//
// A kind's destructor calls closeBuilds() first, since a build on another thread may still touch its members.
// A kind instantiates it in its own .cpp (and declares that extern beside the kind), so its users do not.
template <typename Record, typename TrackerRole, typename Director>
class TrackerDirectorComponent : public DirectorSettingsComponent<Record, BaseTrackerDirectorComponent> {
 public:
  using Settings = std::remove_cvref_t<decltype(std::declval<const Record&>().record())>;
  using Tracker = typename std::remove_cvref_t<
      decltype(std::declval<const TrackerRole&>().getTrackerUpdates())>::value_type::element_type;

  // Component
  ComponentFeedback getFeedback() const override { return feedbackOf(dependencies()); }
  void onComponentUpdated(Component& component) override {
    if (followed_.follow(component)) this->buildAndSubscribe();
  }
  void onComponentRemoved(Component& component) override {
    bool controllerRemoved = false;
    {
      // The forgotten controller's camera stops here, before the rebuild.
      auto forgotten = followed_.forget(component);
      if (!forgotten) return;
      controllerRemoved = forgotten.role() == Followed::template kRole<ControllerComponent>;
    }
    if (controllerRemoved) onControllerRemoved(component);
    this->buildAndSubscribe();
  }

  // DirectorComponent
  bool isTracking() const override {
    auto deps = dependencies();
    if (!this->isEnabled() || !deps.tracker || !deps.tracker->isEnabled() || !deps.controller ||
        !deps.controller->isEnabled()) {
      return false;
    }
    return hasTarget(*deps.tracker);
  }
  // TrackingDirectorComponent. Throws IllegalStateError "No controller" without a controller component.
  void learnBorderLimit(geometry::Border border) override {
    auto current = this->settings();
    auto limits = this->learnBorder(dependencies().controller.get(), border, current->record().borderLimits());
    // Stored without the settings-changed step; an enabled director takes the limits from the rebuild.
    this->storeSettings(Record::of(current->record().withBorderLimits(limits)));
    if (this->isEnabled()) this->buildAndSubscribe();
  }

 protected:
  using Followed = FollowedComponents<TrackerRole, ControllerComponent>;
  struct Dependencies {
    std::shared_ptr<TrackerRole> tracker;
    std::shared_ptr<ControllerComponent> controller;
  };

  Dependencies dependencies() const {
    auto [tracker, controller] = followed_.current();
    return {std::move(tracker), std::move(controller)};
  }
  ComponentFeedback feedbackOf(const Dependencies& deps) const {
    return BaseDirectorComponent::getFeedback(deps.tracker.get(), true, deps.controller.get(), this->fed());
  }
  std::shared_ptr<Director> typedDirector() const { return std::dynamic_pointer_cast<Director>(this->director()); }
  std::shared_ptr<const Settings> currentSettings() const {
    auto record = this->settings();
    return {record, &record->record()};
  }

  // The kind's typed steps of a build, on the build sequence.
  // The director to feed: the current one (may be none) set up for `settings`, or a new one.
  virtual std::shared_ptr<Director> configuredDirector(std::shared_ptr<Director> current,
                                                       const std::shared_ptr<const Settings>& settings,
                                                       const Device& device) = 0;
  // What the kind follows besides the tracker while the director is fed.
  virtual void startOwnSubscriptions(const std::shared_ptr<ptz::StatefulPTZController>&, const Settings&) {}

  // One tracker update, on the tracker's thread.
  virtual void updateStep(const std::shared_ptr<Director>& director,
                          const std::shared_ptr<ptz::StatefulPTZController>& controller, const Settings& settings,
                          const std::shared_ptr<Tracker>& tracker) = 0;
  virtual bool hasTarget(const TrackerRole& tracker) const = 0;
  // A followed controller left the device; the rebuild comes after.
  virtual void onControllerRemoved(Component&) {}

 private:
  std::shared_ptr<ControllerComponent> followedController() const override {
    return followed_.template get<ControllerComponent>();
  }

  std::shared_ptr<ptz::StatefulPTZController> startFeeding() override {
    auto device = this->getDevice();
    auto deps = dependencies();
    if (!this->isEnabled() || !device || !deps.tracker || !deps.controller) {
      if (auto director = this->director()) {
        director->setPaused(true, false);
        this->setDirector(nullptr);
      }
      return nullptr;
    }
    auto controller = deps.controller->getController();
    if (!deps.tracker->isEnabled() || !controller || !deps.controller->isEnabled()) return nullptr;
    auto updates = deps.tracker->getTrackerUpdates();

    auto settings = currentSettings();
    auto director = configuredDirector(typedDirector(), settings, *device);
    // Runs at once, also while an action holds a pause.
    director->setPaused(false, true);

    std::weak_ptr<BaseComponent> weak = this->weak_from_this();
    this->feed(updates.subscribe([weak, director, controller, settings](const std::shared_ptr<Tracker>& tracker) {
      if (auto self = weak.lock()) {
        static_cast<TrackerDirectorComponent&>(*self).updateStep(director, controller, *settings, tracker);
      }
    }));
    startOwnSubscriptions(controller, *settings);
    this->setDirector(director);
    return controller;
  }

  Followed followed_;
};

}  // namespace tavo::components
