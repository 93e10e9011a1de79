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

// The life cycle of a director kind fed by the device's tracker: every update of the tracker component
// (`TrackerRole`) runs the kind's `Director`, which steers the camera of the device's controller component.
//
// Every announcement of the tracker or controller, every settings change and enable rebuilds, one build at a
// time: the kind reuses its director with the new settings where it can. Whatever ends the feeding stops the
// camera it steered. The update step runs on the tracker's publishing thread.
//
// A kind's destructor calls closeBuilds() first, since a build on another thread may still touch its members.
template <typename Record, typename TrackerRole, typename Director>
class TrackerDirectorComponent : public BaseDirectorComponent<Record>, public virtual TrackingDirectorComponent {
 public:
  using Settings = std::remove_cvref_t<decltype(std::declval<const Record&>().record())>;
  using Tracker = typename std::remove_cvref_t<
      decltype(std::declval<const TrackerRole&>().getTrackerUpdates())>::value_type::element_type;

  ~TrackerDirectorComponent() override {
    closeBuilds();
    trackerSubscription_.cancel();
  }

  // Component
  ComponentFeedback getFeedback() const override { return feedbackOf(dependencies()); }
  void onComponentUpdated(Component& component) override {
    if (followed_.follow(component)) buildAndSubscribe();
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
    buildAndSubscribe();
  }
  // Ends the feeding; the camera is left alone.
  void onUninstall() override {
    builds_.execute([this] {
      trackerSubscription_.cancel();
      cancelOwnSubscriptions();
      drivenController_.reset();
      fed_.store(false);
    });
    onFeedingEnded();
  }
  void setEnabled(bool enabled) override {
    this->storeEnabled(enabled);
    buildAndSubscribe();
    if (enabled) return;
    // Disabled: the camera does not keep drifting at its last speed.
    auto deps = dependencies();
    if (deps.controller && deps.controller->isEnabled()) this->stopCamera(deps.controller->getController());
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
    if (this->isEnabled()) buildAndSubscribe();
  }

  // BaseComponent
  void onSettingsChanged() override {
    if (this->isEnabled()) buildAndSubscribe();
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
    return BaseDirectorComponent<Record>::getFeedback(deps.tracker.get(), true, deps.controller.get(), fed_.load());
  }
  std::shared_ptr<Director> typedDirector() const { return std::dynamic_pointer_cast<Director>(this->director()); }
  std::shared_ptr<const Settings> currentSettings() const {
    auto record = this->settings();
    return {record, &record->record()};
  }
  void closeBuilds() { builds_.close(); }

  // The kind's steps of a build, all on the build sequence.
  // First in every build: the kind's log line and resets.
  virtual void beginBuild() = 0;
  // The director to feed: the current one (may be none) set up for `settings`, or a new one.
  virtual std::shared_ptr<Director> configuredDirector(std::shared_ptr<Director> current,
                                                       const std::shared_ptr<const Settings>& settings,
                                                       const Device& device) = 0;
  // What the kind follows besides the tracker while the director is fed.
  virtual void startOwnSubscriptions(const std::shared_ptr<ptz::StatefulPTZController>&, const Settings&) {}
  virtual void cancelOwnSubscriptions() {}
  // The feeding ended or did not start.
  virtual void onFeedingEnded() {}

  // One tracker update, on the tracker's thread.
  virtual void updateStep(const std::shared_ptr<Director>& director,
                          const std::shared_ptr<ptz::StatefulPTZController>& controller, const Settings& settings,
                          const std::shared_ptr<Tracker>& tracker) = 0;
  virtual bool hasTarget(const TrackerRole& tracker) const = 0;
  // A followed controller left the device; the rebuild comes after.
  virtual void onControllerRemoved(Component&) {}

  void buildAndSubscribe() {
    // At once when no build runs; else queued, and the thread running one builds again right after it.
    builds_.execute([this] {
      fed_.store(buildLocked());
      this->onStateChanged();
    });
  }

 private:
  // On builds_: the build itself; true when the director is fed afterwards.
  bool buildLocked() {
    TAVO_DCHECK_ON_SEQUENCE(builds_);
    beginBuild();
    trackerSubscription_.cancel();
    cancelOwnSubscriptions();
    auto previous = std::exchange(drivenController_, nullptr);
    auto notFed = [this, &previous] {
      this->stopCamera(previous);
      onFeedingEnded();
      return false;
    };

    auto device = this->getDevice();
    auto deps = dependencies();
    if (!this->isEnabled() || !device || !deps.tracker || !deps.controller) {
      if (auto director = this->director()) {
        director->setPaused(true, false);
        this->setDirector(nullptr);
      }
      return notFed();
    }
    auto controller = deps.controller->getController();
    if (!deps.tracker->isEnabled() || !controller || !deps.controller->isEnabled()) return notFed();
    auto updates = deps.tracker->getTrackerUpdates();

    auto settings = currentSettings();
    auto director = configuredDirector(typedDirector(), settings, *device);
    // Runs at once, also while an action holds a pause.
    director->setPaused(false, true);

    std::weak_ptr<BaseComponent> weak = this->weak_from_this();
    trackerSubscription_ =
        updates.subscribe([weak, director, controller, settings](const std::shared_ptr<Tracker>& tracker) {
          if (auto self = weak.lock()) {
            static_cast<TrackerDirectorComponent&>(*self).updateStep(director, controller, *settings, tracker);
          }
        });
    startOwnSubscriptions(controller, *settings);
    this->setDirector(director);
    drivenController_ = controller;
    return true;
  }

  Followed followed_;
  std::atomic<bool> fed_{false};

  // Touched by builds only, on builds_.
  runtime::Subscription trackerSubscription_;
  // The camera the fed director steers, stopped when the feeding ends.
  std::shared_ptr<ptz::StatefulPTZController> drivenController_;

  runtime::InlineExecutor inline_;
  runtime::SerialExecutor builds_{inline_};  // one build at a time, in order; last: it goes first
};

}  // namespace tavo::components
