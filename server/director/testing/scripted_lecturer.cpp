/*
 * Keeps one pose, and optionally a place in the room, and turns them into a tracker result for
 * each frame. Without a room the pose goes to the tracker as it is; with one, the head is
 * projected through the camera's current position first. The pose methods only change the stored
 * state, which the tracker sees at the next frame call.
 */
#include "director/testing/scripted_lecturer.h"

#include <vector>

#include "geometry/math_utils.h"

namespace tavo::director::testing {

tracking::testing::SyntheticPerson& ScriptedLecturer::person() {
  // Asking for the person brings an absent one back, so pointing an arm also ends an absence.
  if (!person_) person_ = tracking::testing::SyntheticPerson{.top = 0.1f};
  return *person_;
}

void ScriptedLecturer::faceAudience(double x) {
  // The whole pose is replaced, which lowers both arms. In the room `x` is a pan, and seenFrom
  // later overwrites the picture x.
  person() = tracking::testing::SyntheticPerson{.x = static_cast<float>(x), .top = 0.1f};
  if (room_) room_->pan = x;
}

void ScriptedLecturer::turnToBoard(double x) {
  person() = tracking::testing::SyntheticPerson{.x = static_cast<float>(x), .top = 0.1f, .backTurned = true};
  if (room_) room_->pan = x;
}

double ScriptedLecturer::x() const {
  if (room_) return room_->pan;
  return person_ ? person_->x : 0.5;
}

void ScriptedLecturer::standInRoom(double pan, double tilt, double height) {
  // Called for its effect: it makes the lecturer present and keeps an existing pose.
  person();
  room_ = Room{pan, tilt, height};
}

void ScriptedLecturer::moveTo(double x) {
  if (room_) {
    room_->pan = x;
    return;
  }
  tracking::testing::SyntheticPerson& p = person();
  // The shift is taken before x changes: from 0.5 to 0.6, a wrist at 0.7 goes to 0.8.
  const float dx = static_cast<float>(x) - p.x;
  p.x = static_cast<float>(x);
  // An arm held out moves with the body.
  if (p.leftWristX) *p.leftWristX += dx;
  if (p.rightWristX) *p.rightWristX += dx;
}

void ScriptedLecturer::pointLeft(std::optional<double> wristX) {
  person().leftWristX = wristX ? std::optional<float>(static_cast<float>(*wristX)) : std::nullopt;
}

void ScriptedLecturer::pointRight(std::optional<double> wristX) {
  person().rightWristX = wristX ? std::optional<float>(static_cast<float>(*wristX)) : std::nullopt;
}

std::optional<tracking::testing::SyntheticPerson> ScriptedLecturer::seenFrom(const ptz::PTZState* state) const {
  if (!person_ || !room_) return person_;
  const std::optional<geometry::PTZPosition> camera = state != nullptr ? state->getCurrentPosition() : std::nullopt;
  if (!camera) return std::nullopt;
  const double aspect = state->getFrameAspectRatio();
  const geometry::Point head =
      geometry::MathUtils::absoluteToFramePoint(geometry::PTZPosition(room_->pan, room_->tilt, 0), *camera, aspect);
  if (head.getX() < 0 || head.getX() > 1 || head.getY() < 0 || head.getY() > 1) return std::nullopt;
  // A copy, so that one frame's scale and place don't alter the stored pose. The wrists keep their
  // picture x.
  tracking::testing::SyntheticPerson seen = *person_;
  // The picture is 2 x the vertical half-angle high; the synthetic body spans 0.85 of its scale.
  seen.scale = static_cast<float>(room_->height / (2 * geometry::MathUtils::verticalHalfAngle(camera->fov(), aspect)) /
                                  0.85);
  seen.x = static_cast<float>(head.getX());
  // The head point lies 0.08 of the scale below the top, so a head at 0.4 with scale 1 gives a top
  // of 0.32.
  seen.top = static_cast<float>(head.getY()) - 0.08f * seen.scale;
  return seen;
}

void ScriptedLecturer::frame(std::int64_t nanos, const ptz::PTZState* state) {
  std::vector<tracking::testing::SyntheticPerson> people;
  if (std::optional<tracking::testing::SyntheticPerson> seen = seenFrom(state)) people.push_back(*seen);
  // An empty list is passed on too, so the tracker gets a frame even when nobody is seen.
  tracker_.update(tracking::testing::syntheticResult(people), tracking::testing::syntheticFrame(nanos), state);
}

}  // namespace tavo::director::testing
