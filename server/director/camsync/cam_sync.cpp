/*
 * Steers a follower camera so that it shows what a leader camera shows, shifted by fixed angular
 * offsets and corrected for the persons the leader sees. syncDetailed extrapolates both cameras to
 * the same moment, works out a target, steadies its field of view and turns the remaining distance
 * into speeds. Person boxes are positions in the leader's picture; they are projected to absolute
 * angles and shifted by the offsets before anything is compared with the follower's view. Pan and
 * field of view depend on each other and are therefore computed in turns, with tilt last. Angles
 * are in radians, and the previous field of view comes in as an argument.
 */
#include "director/camsync/cam_sync.h"

#include <algorithm>
#include <cmath>

#include "geometry/angle.h"
#include "geometry/math_utils.h"
#include "tracking/person_tracker.h"

namespace tavo::director::camsync {

using geometry::MathUtils;
using geometry::Point;
using geometry::PTZPosition;
using geometry::wrapAngle;

namespace {

double clampFov(double fov) {
  return std::clamp(fov, CamSync::kMinFov, CamSync::kMaxFov);
}

// Limits to [-limit, limit]; a NaN value stays NaN.
double symmetricClamp(double value, double limit) {
  return std::max(-limit, std::min(value, limit));
}

// A speed to send: within [-1, 1], and 0 in place of NaN, which no camera can take.
double speed(double value) {
  return std::isnan(value) ? 0.0 : symmetricClamp(value, 1.0);
}

// The tangents of the half angles scale with the picture's sides, not the angles themselves: 60
// degrees across at 16:9 is about 36 degrees high, not 60 / 1.78 = 33.75.
double verticalFov(double horizontal, double aspect) {
  return 2.0 * std::atan(std::tan(horizontal / 2.0) / aspect);
}

double horizontalFov(double vertical, double aspect) {
  return 2.0 * std::atan(aspect * std::tan(vertical / 2.0));
}

// Box centres in single precision, as the boxes hold them.
double centreX(const detection::BoundingBox& box) {
  return static_cast<double>((box.xMin() + box.xMax()) / 2.0f);
}
double centreY(const detection::BoundingBox& box) {
  return static_cast<double>((box.yMin() + box.yMax()) / 2.0f);
}

// Only the sides move, by a fraction of the picture width: with a margin of 0.1 a box from 0.4 to
// 0.6 becomes 0.3 to 0.7. The result may reach outside the picture, and the score is kept so that
// the box can still pass isUsableBoundingBox.
detection::BoundingBox widened(const detection::BoundingBox& box, double margin) {
  return {static_cast<float>(box.xMin() - margin), static_cast<float>(box.xMax() + margin), box.yMin(), box.yMax(),
          box.score()};
}

}  // namespace

// `nowNanos` must come from the same clock as the time later passed to syncDetailed, because the
// difference between the two decides how far the position is extrapolated.
std::optional<StateSnapshot> StateSnapshot::of(const ptz::PTZState& state, std::int64_t nowNanos) {
  auto position = state.getCurrentPosition();
  if (!position) return std::nullopt;
  const double panSpeed = state.getPanSpeed();
  const double tiltSpeed = state.getTiltSpeed();
  // A camera that reports no usable numbers gives no snapshot rather than steering to NaN.
  if (!std::isfinite(position->pan()) || !std::isfinite(position->tilt()) || !std::isfinite(position->fov()) ||
      !std::isfinite(panSpeed) || !std::isfinite(tiltSpeed)) {
    return std::nullopt;
  }
  return StateSnapshot{*position, panSpeed, tiltSpeed, state.getZoomSpeed(), state.getFrameAspectRatio(), nowNanos};
}

std::vector<PersonBoxes> CamSync::personsOf(const tracking::PersonTracker& tracker) {
  std::vector<PersonBoxes> boxes;
  for (const auto& person : tracker.getPersons()) {
    boxes.push_back({person->getHead(), person->getBody(), person->getTorso()});
  }
  return boxes;
}

CamSync::SyncResult CamSync::syncDetailed(const StateSnapshot& leader, const StateSnapshot& follower,
                                          const tracking::PersonTracker& leaderTracker, const Settings& settings,
                                          std::int64_t nowNanos, std::optional<double> previousFov) {
  // The tracker is held by reference, which is enough because the callback is only called before
  // this call returns. It reads the persons anew each time it is called.
  return syncDetailed(
      leader, follower, [&leaderTracker] { return personsOf(leaderTracker); }, settings, nowNanos, previousFov);
}

CamSync::SyncResult CamSync::syncDetailed(const StateSnapshot& leaderSnapshot, const StateSnapshot& followerSnapshot,
                                          const Persons& persons, const Settings& settings, std::int64_t nowNanos,
                                          std::optional<double> previousFov) {
  // Both cameras are brought to the same moment; comparing snapshots of different ages would turn
  // the age difference of a moving camera into a false distance.
  const PTZPosition leader = estimatePosition(leaderSnapshot, nowNanos);
  const PTZPosition follower = estimatePosition(followerSnapshot, nowNanos);
  const double leaderAspect = leaderSnapshot.frameAspectRatio;
  const double followerAspect = followerSnapshot.frameAspectRatio;
  const double baseline = determineBaselineTargetFov(leader.fov(), leaderAspect, followerAspect, settings.offsetZ());
  const PTZPosition candidate = determineTarget(leader, persons, settings, leaderAspect, followerAspect);

  // Only the field of view is steadied; pan and tilt are taken over from the candidate. Both
  // positions are returned, and the movement aims at the steadied one.
  const PTZPosition used(candidate.pan(), candidate.tilt(),
                         steadyFov(baseline, candidate.fov(), previousFov, settings.steadyFovThreshold()));
  return {candidate, used, movementForTarget(used, follower, settings.followSpeed())};
}

double CamSync::steadyFov(double baseline, double candidateFov, std::optional<double> previousFov, double threshold) {
  // Small changes of the widening are ignored; a change of the baseline (the leader zooming) passes at once.
  if (baseline >= candidateFov) return baseline;
  double extra = candidateFov - baseline;
  if (previousFov) {
    const double previousExtra = std::max(*previousFov - baseline, 0.0);
    // A difference equal to the threshold still keeps the previous widening, and so does a NaN
    // threshold, because the comparison is negated.
    if (!(std::abs(extra - previousExtra) > threshold)) extra = previousExtra;
  }
  return baseline + extra;
}

PTZPosition CamSync::estimatePosition(const StateSnapshot& snapshot, std::int64_t nowNanos) {
  // A snapshot stamped later than `nowNanos` counts as age 0 rather than moving the camera
  // backwards, and an old one is extrapolated no further than the cap, so a stalled camera report
  // cannot carry the estimate away.
  const std::int64_t elapsed = std::clamp<std::int64_t>(nowNanos - snapshot.timestampNanos, 0, kMaxExtrapolationNanos);
  const double seconds = static_cast<double>(elapsed) / 1e9;
  // A pan of 0.5 at speed 0.2 becomes 0.52 after 100 ms, if the cap allows that much. The field of
  // view is taken as reported, without its zoom speed.
  return {snapshot.position.pan() + seconds * snapshot.panSpeed,
          snapshot.position.tilt() + seconds * snapshot.tiltSpeed, snapshot.position.fov()};
}

// Matches the height of the two pictures, then derives the follower's width from its own aspect
// ratio. With offsetZ 0, a leader at 60 degrees and 16:9 is about 36 degrees high, which makes
// about 47 degrees across for a 4:3 follower. offsetZ is added to the vertical angle, and both
// results are limited.
double CamSync::determineBaselineTargetFov(double leaderFov, double leaderAspect, double followerAspect,
                                           double offsetZ) {
  const double vertical = clampFov(verticalFov(leaderFov, leaderAspect) + offsetZ);
  return clampFov(horizontalFov(vertical, followerAspect));
}

PTZPosition CamSync::determineTarget(const PTZPosition& leader, const Persons& persons, const Settings& settings,
                                     double leaderAspect, double followerAspect) {
  // This reading serves both pan passes and the tilt. determineTargetFov calls persons() itself,
  // so one target reads the persons three times.
  const std::vector<PersonBoxes> seen = persons();
  const double fov0 = determineBaselineTargetFov(leader.fov(), leaderAspect, followerAspect, settings.offsetZ());
  // Whether a body fits depends on the field of view, and the width needed depends on the pan, so
  // each result feeds the next: fov0, pan1, fov1, pan2, fov2. The number of passes is fixed and
  // does not wait for the values to settle. Tilt has to come last because the angle of the head
  // line depends on the final field of view.
  const double pan1 = determineTargetPan(leader, seen, settings, leaderAspect, followerAspect, fov0);
  const double fov1 = determineTargetFov(leader, persons, settings, leaderAspect, followerAspect, pan1);
  const double pan2 = determineTargetPan(leader, seen, settings, leaderAspect, followerAspect, fov1);
  const double fov2 = determineTargetFov(leader, persons, settings, leaderAspect, followerAspect, pan2);
  const double tilt = determineTargetTilt(leader, seen, settings, leaderAspect, followerAspect, fov2);
  return {pan2, tilt, fov2};
}

double CamSync::determineTargetPan(const PTZPosition& leader, const std::vector<PersonBoxes>& persons,
                                   const Settings& settings, double leaderAspect, double followerAspect,
                                   double followerFov) {
  // The leader's pan plus the offset is the result when the correction is off or no person is
  // usable, and the anchor the corrected pan is limited around.
  const double base = wrapAngle(leader.pan() + settings.offsetX());
  if (!settings.correctPan()) return base;
  auto average = averageProjectedCoordinate(leader, persons, Axis::PAN, settings.boundingBoxVariant(), leaderAspect,
                                            settings.offsetX(), settings.offsetY(), followerAspect, followerFov,
                                            settings.envelopeMarginX());
  if (!average) return base;
  // Never more than half the leader's picture away from where the leader looks.
  return clampAroundAnchor(base, *average, leader.fov() / 2.0);
}

double CamSync::determineTargetFov(const PTZPosition& leader, const Persons& persons, const Settings& settings,
                                   double leaderAspect, double followerAspect, double pan) {
  const double baseline = determineBaselineTargetFov(leader.fov(), leaderAspect, followerAspect, settings.offsetZ());
  // Uses the edges of the boxes, not the heads, so a person whose head box is unusable still
  // widens the view.
  auto envelope = buildFramingEnvelope(leader, persons(), settings.boundingBoxVariant(), leaderAspect,
                                       settings.offsetX(), settings.offsetY(), settings.envelopeMarginX());
  if (!envelope) return baseline;
  // Only ever wider than the baseline.
  return clampFov(std::max(determineRequiredHorizontalFov(*envelope, pan), baseline));
}

double CamSync::determineTargetTilt(const PTZPosition& leader, const std::vector<PersonBoxes>& persons,
                                    const Settings& settings, double leaderAspect, double followerAspect,
                                    double followerFov) {
  const double base = wrapAngle(leader.tilt() + settings.offsetY());
  if (!settings.correctTilt()) return base;
  auto average = averageProjectedCoordinate(leader, persons, Axis::TILT, settings.boundingBoxVariant(), leaderAspect,
                                            settings.offsetX(), settings.offsetY(), followerAspect, followerFov,
                                            settings.envelopeMarginX());
  if (!average) return base;
  // The tilt at which the follower sees its own head line, relative to its centre.
  const double headLine = MathUtils::framePointToAbsolute(Point(0.5, settings.targetCorrectedHeadY()),
                                                          PTZPosition(0, 0, followerFov), followerAspect)
                              .tilt();
  const double desired = wrapAngle(*average - headLine);
  // The limit is half the leader's vertical field of view, the counterpart of half the horizontal
  // one used for pan.
  return clampAroundAnchor(base, desired, std::atan(std::tan(leader.fov() / 2.0) / leaderAspect));
}

std::optional<double> CamSync::averageProjectedCoordinate(const PTZPosition& leader,
                                                          const std::vector<PersonBoxes>& persons, Axis axis,
                                                          Variant variant, double leaderAspect, double offsetX,
                                                          double offsetY, double followerAspect, double followerFov,
                                                          double margin) {
  // The uncorrected direction on the chosen axis. With a reference of 3.10, persons at 3.12 and
  // -3.12 differ from it by 0.02 and about 0.063, and their mean lies at the seam between them;
  // averaging the raw angles would give 0, the opposite direction.
  const double reference = axis == Axis::PAN ? wrapAngle(leader.pan() + offsetX) : wrapAngle(leader.tilt() + offsetY);
  double sum = 0.0;
  int count = 0;
  for (const auto& person : persons) {
    auto point = determineAverageTargetPoint(leader, person, axis, variant, leaderAspect, followerAspect, followerFov,
                                             offsetX, offsetY, margin);
    // A person without a usable point is left out of the count too, so it does not pull the mean
    // towards the reference.
    if (!point) continue;
    const PTZPosition projected =
        projectPointIntoOffsetCoordinateSystem(leader, *point, leaderAspect, offsetX, offsetY);
    // Differences to the reference keep the mean right across the pan seam.
    sum += wrapAngle((axis == Axis::PAN ? projected.pan() : projected.tilt()) - reference);
    ++count;
  }
  if (count == 0) return std::nullopt;
  return wrapAngle(sum / count + reference);
}

std::optional<Point> CamSync::determineAverageTargetPoint(const PTZPosition& leader, const PersonBoxes& person,
                                                          Axis axis, Variant variant, double leaderAspect,
                                                          double followerAspect, double followerFov, double offsetX,
                                                          double offsetY, double margin) {
  // A person needs a usable head to take part in the average at all, even where the body box is
  // good.
  if (!isUsableBoundingBox(person.head)) return std::nullopt;
  const Point head(centreX(person.head), centreY(person.head));
  // Tilt is aimed at the head only. For pan, the head also serves while the body is unusable or
  // fits the follower's picture; only a body that is too wide moves the point towards its centre.
  if (axis == Axis::TILT) return head;
  const detection::BoundingBox& body = getSelectedBoundingBox(person, variant);
  if (!isUsableBoundingBox(body)) return head;
  const detection::BoundingBox test = margin > 0 ? widened(body, margin) : body;
  if (!bodyExceedsFollowerFrame(leader, test, leaderAspect, followerFov, offsetX, offsetY)) return head;
  // The margin widens the box for the test above, while the target is the centre of the box as
  // detected.
  return pointClosestToBodyCenterKeepingHeadVisible(leader, head, Point(centreX(body), centreY(body)), leaderAspect,
                                                    followerAspect, followerFov, offsetX, offsetY, margin);
}

bool CamSync::bodyExceedsFollowerFrame(const PTZPosition& leader, const detection::BoundingBox& box,
                                       double leaderAspect, double followerFov, double offsetX, double offsetY) {
  const double y = centreY(box);
  const PTZPosition left =
      projectPointIntoOffsetCoordinateSystem(leader, Point(box.xMin(), y), leaderAspect, offsetX, offsetY);
  const PTZPosition centre =
      projectPointIntoOffsetCoordinateSystem(leader, Point(centreX(box), y), leaderAspect, offsetX, offsetY);
  const PTZPosition right =
      projectPointIntoOffsetCoordinateSystem(leader, Point(box.xMax(), y), leaderAspect, offsetX, offsetY);
  // The two halves of a box can span different angles once projected. A view centred on the box
  // must cover the larger one on both sides: 0.20 and 0.25 need 0.50, not 0.45.
  const double halfWidth =
      std::max(std::abs(wrapAngle(left.pan() - centre.pan())), std::abs(wrapAngle(right.pan() - centre.pan())));
  return 2.0 * halfWidth > followerFov;
}

Point CamSync::pointClosestToBodyCenterKeepingHeadVisible(const PTZPosition& leader, const Point& head,
                                                          const Point& body, double leaderAspect, double followerAspect,
                                                          double followerFov, double offsetX, double offsetY,
                                                          double margin) {
  // The angle from the centre of the follower's view to the edge of the margin. With a margin of
  // 0.13 and 60 degrees across, 0.37 of the width remains on each side, which is about 23 degrees.
  // A margin of 0.5 or more leaves no room, and the view stays on the head.
  const double maxOffset = std::atan(std::max(0.5 - margin, 0.0) * 2.0 * std::tan(followerFov / 2.0));
  if (!(maxOffset > 0)) return head;
  const PTZPosition headAngles = projectPointIntoOffsetCoordinateSystem(leader, head, leaderAspect, offsetX, offsetY);
  const PTZPosition bodyAngles = projectPointIntoOffsetCoordinateSystem(leader, body, leaderAspect, offsetX, offsetY);
  if (std::abs(wrapAngle(bodyAngles.pan() - headAngles.pan())) <= maxOffset) return body;
  // The point nearest the body on the way from the head whose view still keeps the head inside the margin.
  double low = 0.0;
  double high = 1.0;
  const Point step = body.difference(head);
  for (int i = 0; i < kBisections; ++i) {
    const double mid = (low + high) / 2.0;
    const Point candidate = head.plus(step.multipliedBy(mid));
    // The view takes the head's own tilt, so that only the sideways distance decides.
    const PTZPosition view(
        projectPointIntoOffsetCoordinateSystem(leader, candidate, leaderAspect, offsetX, offsetY).pan(),
        headAngles.tilt(), followerFov);
    if (headIsWithinFollowerMargin(headAngles, view, followerAspect, margin)) {
      low = mid;
    } else {
      high = mid;
    }
  }
  // Returns the `low` end, the last share that passed the test; `high` or the middle could leave
  // the head just outside the margin.
  return head.plus(step.multipliedBy(low));
}

bool CamSync::headIsWithinFollowerMargin(const PTZPosition& head, const PTZPosition& view, double followerAspect,
                                         double margin) {
  const double x = MathUtils::absoluteToFramePoint(head, view, followerAspect).getX();
  return margin <= x && x <= 1.0 - margin;  // false for NaN
}

// Collects two directions for each usable person, the left and right edge of the box at half its
// height. No usable person gives nullopt rather than an empty list, and the caller then keeps the
// baseline.
std::optional<std::vector<PTZPosition>> CamSync::buildFramingEnvelope(const PTZPosition& leader,
                                                                      const std::vector<PersonBoxes>& persons,
                                                                      Variant variant, double leaderAspect,
                                                                      double offsetX, double offsetY, double margin) {
  std::vector<PTZPosition> envelope;
  for (const auto& person : persons) {
    const detection::BoundingBox& selected = getSelectedBoundingBox(person, variant);
    const detection::BoundingBox box = margin > 0 ? widened(selected, margin) : selected;
    if (!isUsableBoundingBox(box)) continue;
    const double y = centreY(box);
    envelope.push_back(
        projectPointIntoOffsetCoordinateSystem(leader, Point(box.xMin(), y), leaderAspect, offsetX, offsetY));
    envelope.push_back(
        projectPointIntoOffsetCoordinateSystem(leader, Point(box.xMax(), y), leaderAspect, offsetX, offsetY));
  }
  if (envelope.empty()) return std::nullopt;
  return envelope;
}

double CamSync::determineRequiredHorizontalFov(const std::vector<PTZPosition>& envelope, double pan) {
  double left = 0.0;
  double right = 0.0;
  for (const auto& position : envelope) {
    // Wrapped, so that an edge just across the pan seam counts as near: -3.10 seen from 3.10 is
    // about 0.083 away, not -6.2.
    const double d = wrapAngle(position.pan() - pan);
    if (d < 0) {
      left = std::max(left, -d);
    } else {
      right = std::max(right, d);
    }
  }
  return clampFov(left > 0 && right > 0 ? left + right : 2.0 * std::max(left, right));
}

PTZPosition CamSync::projectPointIntoOffsetCoordinateSystem(const PTZPosition& leader, const Point& point,
                                                            double leaderAspect, double offsetX, double offsetY) {
  // The point is projected with the leader's real position first and the offsets are added to the
  // resulting angles, which makes them comparable with the follower's pan and tilt.
  return applyOffset(MathUtils::framePointToAbsolute(point, leader, leaderAspect), offsetX, offsetY);
}

PTZPosition CamSync::applyOffset(const PTZPosition& position, double offsetX, double offsetY) {
  return {wrapAngle(position.pan() + offsetX), wrapAngle(position.tilt() + offsetY), position.fov()};
}

double CamSync::clampAroundAnchor(double anchor, double value, double maxDeviation) {
  // The shorter way round from the anchor is what gets limited: from 3.0 to -3.0 it is about
  // 0.283, and with a limit of 0.2 the result is 3.2, wrapped to about -3.083.
  const double deviation = symmetricClamp(wrapAngle(value - anchor), maxDeviation);
  return wrapAngle(anchor + deviation);
}

const detection::BoundingBox& CamSync::getSelectedBoundingBox(const PersonBoxes& person, Variant variant) {
  // Falls back to the body when the torso is unusable, but does not test the body, so callers
  // check the result. It is a reference into `person`, which has to outlive its use.
  if (variant == Variant::TORSO && isUsableBoundingBox(person.torso)) return person.torso;
  return person.body;
}

// Rejects boxes with a NaN or infinite value, without width or height, or with a score of 0. A box
// that reaches past the picture's edge is still usable, which the widened boxes rely on.
bool CamSync::isUsableBoundingBox(const detection::BoundingBox& box) {
  return std::isfinite(box.xMin()) && std::isfinite(box.xMax()) && std::isfinite(box.yMin()) &&
         std::isfinite(box.yMax()) && std::isfinite(box.score()) && box.xMax() - box.xMin() > 0 &&
         box.yMax() - box.yMin() > 0 && box.score() > 0;
}

ptz::PTZMovement CamSync::movementForTarget(const PTZPosition& target, const PTZPosition& current, double followSpeed) {
  // The raw differences, not wrapped: a follower never crosses the seam the short way.
  return {speed(followSpeed * (target.pan() - current.pan())), speed(followSpeed * (target.tilt() - current.tilt())),
          speed(-(target.fov() - current.fov()) * followSpeed * 3.5)};
}

}  // namespace tavo::director::camsync
