#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "director/head_tracker.h"
#include "director/head_tracking_director_component_settings.h"
#include "director/rule_of_thirds_target_point_calculator.h"
#include "director/tracking_director.h"
#include "live/state_streaming_service.h"
#include "preferences/preferences_service.h"
#include "tracking/person.h"
#include "tracking/person_tracker.h"

namespace tavo::director {

// The tracking directors that keep the target person of a device's person tracker framed by the head, through a
// head tracker: the point kind holds the head at the settings' target, the rule-of-thirds kind on a third chosen
// from the way the head faces. When the target is lost they first move towards a head estimated from the raw
// poses. They also assist the camera's focus, judge whether the framing is stable for automatic cutting, and
// announce steady mode. The head-tracking director component builds one (create()) and feeds it.
//
// Threads: update, stopMovementTrackingState and isFramingStable run on the device's tracker-update thread.
// setPaused, setConfig and exitSteadyMode come from other threads. The head tracker and the settings are guarded
// by one lock, held only while a step computes, never while the camera is commanded, so no caller waits on a
// camera.
class HeadTrackingDirector : public TrackingDirector {
 public:
  using Settings = director::HeadTrackingDirectorComponentSettings;

  static constexpr std::int64_t kUnseenNanos = 100'000'000;

  HeadTrackingDirector(preferences::PreferencesService& preferencesService, core::Stopwatch& stopwatch,
                       std::shared_ptr<const Settings> settings, std::int64_t deviceId,
                       live::StateStreamingService& stateStreamingService);
  ~HeadTrackingDirector() override;

  // The kind the settings ask for: rule of thirds or point.
  static std::unique_ptr<HeadTrackingDirector> create(preferences::PreferencesService& preferencesService,
                                                      core::Stopwatch& stopwatch,
                                                      std::shared_ptr<const Settings> settings, std::int64_t deviceId,
                                                      live::StateStreamingService& stateStreamingService);
  // Whether this director is of the kind `settings` ask for, so that new settings need no new director.
  virtual bool isKindOf(const Settings& settings) const = 0;

  // New settings without a rebuild; a new target point or shot size ends steady mode.
  void setConfig(std::shared_ptr<const Settings> settings);
  void exitSteadyMode();
  // The head near its target and the camera still.
  bool isFramingStable(const tracking::Tracker* tracker);
  // Records a stop without sending it, while the component keeps the live camera from moving.
  void stopMovementTrackingState();

  std::shared_ptr<const Settings> settings() const;
  bool isSteady() const;
  ptz::PTZMovement headTrackerMovement() const;

 protected:
  // The three points are asked for with the director's lock held, on the tracker-update thread.
  virtual geometry::Point getFramingStabilityTargetPoint(const tracking::Person& person) = 0;
  virtual geometry::Point getTargetPoint(const tracking::Person& person) = 0;
  virtual geometry::Point getTrackingPoint(const tracking::Person& person);

  // The settings and the head tracker, for the subclasses' points (lock held).
  const Settings& currentSettings() const { return *settings_; }
  const HeadTracker& headTracker() const { return headTracker_; }

  // TrackingDirector
  bool tryTracking(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller, std::int64_t now) override;
  bool tryFallback(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller, std::int64_t now) override;
  ptz::PTZMovement getLastMovement() const override;
  bool isManuallyDeselected(const tracking::Tracker* tracker) const override;
  void onPaused() override;

 private:
  // The head tracker with this director's points, its panic cap and its steady-mode message.
  class HeadTrackerImpl final : public HeadTracker {
   public:
    HeadTrackerImpl(HeadTrackingDirector& director, HeadTrackerConfig config)
        : HeadTracker(config), director_(director) {}

   protected:
    geometry::Point getTargetPoint(const tracking::Person& person) override { return director_.getTargetPoint(person); }
    geometry::Point getTrackingPoint(const tracking::Person& person) override {
      return director_.getTrackingPoint(person);
    }
    ptz::PTZMovement limitMovement(const ptz::PTZMovement& movement, std::int64_t now) override {
      return director_.limitMovementAfterPanic(movement, now);
    }
    void onUpdateSteady(bool enabled) override;

   private:
    HeadTrackingDirector& director_;
  };

  static HeadTrackerConfig trackerConfig(const Settings& settings);
  void updateFocus(const tracking::Person& person, ptz::StatefulPTZController& controller, const Settings& settings);

  preferences::PreferencesService& preferencesService_;
  core::Stopwatch& stopwatch_;
  live::StateStreamingService& stateStreamingService_;
  const std::int64_t deviceId_;

  // Guards the settings and the head tracker (and the subclasses' target point state).
  mutable std::mutex mutex_;
  std::shared_ptr<const Settings> settings_;
  HeadTrackerImpl headTracker_;
};

// Holds the head at the settings' target point.
class PointHeadTrackingDirector final : public HeadTrackingDirector {
 public:
  using HeadTrackingDirector::HeadTrackingDirector;

  bool isKindOf(const Settings& settings) const override { return !settings.ruleOfThirds(); }

 protected:
  geometry::Point getFramingStabilityTargetPoint(const tracking::Person& person) override;
  geometry::Point getTargetPoint(const tracking::Person& person) override;
};

// Holds the head on the third that leaves room where the person looks, gliding from one third to the other.
class RuleOfThirdsHeadTrackingDirector final : public HeadTrackingDirector {
 public:
  using HeadTrackingDirector::HeadTrackingDirector;

  bool isKindOf(const Settings& settings) const override { return settings.ruleOfThirds(); }

 protected:
  geometry::Point getFramingStabilityTargetPoint(const tracking::Person& person) override;
  // Every call glides one step further.
  geometry::Point getTargetPoint(const tracking::Person& person) override;

 private:
  RuleOfThirdsTargetPointCalculator calculator_{false, true, false, 0.01, 0.03, 0.33f};
  std::optional<geometry::Point> lastTargetPoint_;
};

}  // namespace tavo::director
