#pragma once

#include <cstdint>
#include <memory>

#include "director/lecture/lecture_director_service.h"
#include "director/lecture_director_component_settings.h"
#include "ptz/ptz_controller.h"
#include "tracking/person_tracker.h"

namespace tavo::director::lecture {

using LectureSettings = director::LectureDirectorComponentSettings;

// What a lecture state gets for one step; built anew for every update.
struct StateArgs {
  const tracking::PersonTracker* tracker;  // may be null
  std::shared_ptr<const LectureSettings> settings;
  ptz::PTZController& controller;
  LectureDirectorService& service;
  std::int64_t deviceId;

  std::shared_ptr<tracking::Person> targetPerson() const {
    return tracker != nullptr ? tracker->getTargetPerson() : nullptr;
  }
};

// The kinds of state, for the components that ask what the director does.
enum class LectureStateKind { STAGE, TRACKING, BLACKBOARD, CONTINUOUS_BLACKBOARD };

// One state of the lecture director.
class LectureState {
 public:
  virtual ~LectureState() = default;

  // The next state, or null to stay.
  virtual std::unique_ptr<LectureState> update(const StateArgs& args) = 0;
  // A reference to text the state keeps, so reading it every step allocates nothing.
  virtual const std::string& name() const = 0;
  virtual LectureStateKind kind() const = 0;
  // "TrackingLectureState@7f3a..."; the states have no text form of their own.
  std::string identity() const;
};

}  // namespace tavo::director::lecture
