#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/shared_slot.h"
#include "director/lecture/lecture_states.h"
#include "director/tracking_director.h"

namespace tavo::director::lecture {

// Frames one lecturer who moves between a stage and blackboards: a state machine of Stage, Tracking, Blackboard
// and Continuous Blackboard, fed with every person-tracker update of its device. The lecture director component
// owns it, passes it new settings, pauses it and reads its state's name and kind.
//
// Threads: update runs on the device's tracker-update thread and owns the states. setPaused, setSettings,
// exitSteadyMode and exitAdaptiveShotSize may come from any thread, also from inside a step (a played preset's
// settings command or pause): they only leave a request that the next step applies first, paused or not, so no
// lock is held across a service or camera call. The state's name and kind are published for any reader.
class LectureDirector final : public Director {
 public:
  LectureDirector(std::int64_t deviceId, std::shared_ptr<const LectureSettings> settings,
                  LectureDirectorService& service);
  ~LectureDirector() override;

  void update(const tracking::PersonTracker* tracker, ptz::PTZController* controller);
  // Pausing in Tracking ends steady mode without a ramp; pausing sends no stop.
  void setPaused(bool paused, bool stopMovement) override;
  // A new tracking shot size ends steady mode at `now`.
  void setSettings(std::shared_ptr<const LectureSettings> settings, std::int64_t now);
  void exitSteadyMode();
  // Resets the adaptive shot size while tracking.
  void exitAdaptiveShotSize();
  // Clears the border display of this device.
  void hideBorders();
  // Back to the stage with nothing played yet, from the next step on; the stage is published at once.
  void resetToStage();

  std::string getStateName() const { return *stateName_.load(); }
  // The same without a copy, for a reader on every step.
  std::shared_ptr<const std::string> getStateNameRef() const { return stateName_.load(); }
  LectureStateKind getStateKind() const { return stateKind_.load(); }
  std::shared_ptr<const LectureSettings> settings() const { return settings_.load(); }

 private:
  struct Requests {
    std::shared_ptr<const LectureSettings> settings;
    std::optional<std::int64_t> settingsAt;
    std::optional<std::int64_t> steadyExitAt;
    bool adaptiveReset = false;
    bool reset = false;
  };

  void applyRequests();
  void publishState();

  const std::int64_t deviceId_;
  LectureDirectorService& service_;

  // Requests from any thread, taken by the next step.
  std::mutex requestsMutex_;
  Requests requests_;

  // Published for readers; written on the update thread.
  core::SharedSlot<std::shared_ptr<const LectureSettings>> settings_;
  core::SharedSlot<std::shared_ptr<const std::string>> stateName_;
  std::atomic<LectureStateKind> stateKind_{LectureStateKind::STAGE};

  // Update thread only.
  std::shared_ptr<const LectureSettings> current_;
  std::unique_ptr<LectureState> state_;
};

}  // namespace tavo::director::lecture
