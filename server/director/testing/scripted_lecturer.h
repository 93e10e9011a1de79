#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ptz/ptz_state.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::director::testing {

// One lecturer in front of a real person tracker: 17 key points facing the camera or turned to the board, an arm
// stretched out to a given x, or nobody in the picture. Each frame hands the current pose to the tracker.
class ScriptedLecturer {
 public:
  ScriptedLecturer() = default;
  ScriptedLecturer(const ScriptedLecturer&) = delete;
  ScriptedLecturer& operator=(const ScriptedLecturer&) = delete;

  // The head at `x` of the picture (a pan in the room), facing the audience, arms down.
  void faceAudience(double x);
  // The head at `x`, seen from behind.
  void turnToBoard(double x);
  // Keeps the way the lecturer faces; arms stay as they are.
  void moveTo(double x);
  // Stretches the lecturer's left or right arm out to `wristX`; none lowers it.
  void pointLeft(std::optional<double> wristX);
  void pointRight(std::optional<double> wristX);
  void leave() { person_.reset(); }
  // From now on the lecturer stands in the room: the head at (`pan`, `tilt`) radians and the body `height`
  // radians tall, each frame mapped into the picture of the camera's current position (nobody is seen when the
  // head is outside it or the camera has no position). moveTo then takes a pan.
  void standInRoom(double pan, double tilt, double height);

  bool present() const { return person_.has_value(); }
  // The head's x in the picture, or its pan in the room; 0.5 while absent from the picture.
  double x() const;

  // One frame at `nanos` as seen by a camera in `state` (may be null).
  void frame(std::int64_t nanos, const ptz::PTZState* state);

  tracking::PersonTracker& tracker() { return tracker_; }

 private:
  struct Room {
    double pan;
    double tilt;
    double height;
  };

  tracking::testing::SyntheticPerson& person();
  std::optional<tracking::testing::SyntheticPerson> seenFrom(const ptz::PTZState* state) const;

  tracking::testing::RecordingFaceRecognitionService faces_;
  tracking::testing::RecordingReIdService reIds_;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck_;
  tracking::PersonTracker tracker_{faces_, realPersonCheck_, reIds_};
  std::optional<tracking::testing::SyntheticPerson> person_;
  std::optional<Room> room_;
};

}  // namespace tavo::director::testing
