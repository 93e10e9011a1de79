#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "detection/bounding_box.h"
#include "director/cam_sync_director_component_settings.h"
#include "geometry/point.h"
#include "geometry/ptz_position.h"
#include "ptz/ptz_movement.h"
#include "ptz/ptz_state.h"

namespace tavo::tracking {
class PersonTracker;
}

namespace tavo::director::camsync {

// One camera's state at one instant, as the geometry reads it.
struct StateSnapshot {
  geometry::PTZPosition position;
  double panSpeed = 0.0;  // as the state reports it, used as radians per second
  double tiltSpeed = 0.0;
  double zoomSpeed = 0.0;
  double frameAspectRatio = 0.0;
  std::int64_t timestampNanos = 0;

  // None without a position, or with a position or pan or tilt speed that is not finite.
  static std::optional<StateSnapshot> of(const ptz::PTZState& state, std::int64_t nowNanos);
};

// The boxes of one tracked person, in the leader's picture.
struct PersonBoxes {
  detection::BoundingBox head;
  detection::BoundingBox body;
  detection::BoundingBox torso;
};

// The geometry of camera synchronisation: where a follower camera must point (pan, tilt, field of view) to
// frame the persons a leader camera tracks, and the speeds that take it there. The two cameras differ by a fixed
// angular offset; no camera positions in space. Pure functions of their arguments; the persons are read afresh
// wherever a step needs them, as the tracker has them at that moment.
class CamSync {
 public:
  using Settings = director::CamSyncDirectorComponentSettings;
  using Variant = director::CamSyncBoundingBoxVariant;
  // The leader's tracked persons now; called once per step that needs them.
  using Persons = std::function<std::vector<PersonBoxes>()>;
  enum class Axis { PAN, TILT };

  static constexpr std::int64_t kMaxExtrapolationNanos = 150'000'000;
  static constexpr double kMinFov = 0.001;
  static constexpr double kMaxFov = 3.1405926535897932;  // pi - 0.001
  static constexpr int kBisections = 32;

  struct SyncResult {
    geometry::PTZPosition candidateTarget;
    geometry::PTZPosition usedTarget;
    ptz::PTZMovement movement;
  };

  // `previousFov` is the used field of view of the previous step, none after a (re)start.
  static SyncResult syncDetailed(const StateSnapshot& leader, const StateSnapshot& follower,
                                 const tracking::PersonTracker& leaderTracker, const Settings& settings,
                                 std::int64_t nowNanos, std::optional<double> previousFov);
  static SyncResult syncDetailed(const StateSnapshot& leader, const StateSnapshot& follower, const Persons& persons,
                                 const Settings& settings, std::int64_t nowNanos, std::optional<double> previousFov);

  // The used field of view: the candidate's widening beyond the baseline, held at the previous widening while it
  // changes by no more than the threshold.
  static double steadyFov(double baseline, double candidateFov, std::optional<double> previousFov, double threshold);
  // Every person the tracker follows, target or not.
  static std::vector<PersonBoxes> personsOf(const tracking::PersonTracker& tracker);

  // The steps, in the order syncDetailed uses them.
  static geometry::PTZPosition estimatePosition(const StateSnapshot& snapshot, std::int64_t nowNanos);
  static double determineBaselineTargetFov(double leaderFov, double leaderAspect, double followerAspect,
                                           double offsetZ);
  static geometry::PTZPosition determineTarget(const geometry::PTZPosition& leader, const Persons& persons,
                                               const Settings& settings, double leaderAspect, double followerAspect);
  static double determineTargetPan(const geometry::PTZPosition& leader, const std::vector<PersonBoxes>& persons,
                                   const Settings& settings, double leaderAspect, double followerAspect,
                                   double followerFov);
  static double determineTargetFov(const geometry::PTZPosition& leader, const Persons& persons,
                                   const Settings& settings, double leaderAspect, double followerAspect, double pan);
  static double determineTargetTilt(const geometry::PTZPosition& leader, const std::vector<PersonBoxes>& persons,
                                    const Settings& settings, double leaderAspect, double followerAspect,
                                    double followerFov);
  static std::optional<double> averageProjectedCoordinate(const geometry::PTZPosition& leader,
                                                          const std::vector<PersonBoxes>& persons, Axis axis,
                                                          Variant variant, double leaderAspect, double offsetX,
                                                          double offsetY, double followerAspect, double followerFov,
                                                          double margin);
  static std::optional<geometry::Point> determineAverageTargetPoint(const geometry::PTZPosition& leader,
                                                                    const PersonBoxes& person, Axis axis,
                                                                    Variant variant, double leaderAspect,
                                                                    double followerAspect, double followerFov,
                                                                    double offsetX, double offsetY, double margin);
  static bool bodyExceedsFollowerFrame(const geometry::PTZPosition& leader, const detection::BoundingBox& box,
                                       double leaderAspect, double followerFov, double offsetX, double offsetY);
  static geometry::Point pointClosestToBodyCenterKeepingHeadVisible(const geometry::PTZPosition& leader,
                                                                    const geometry::Point& head,
                                                                    const geometry::Point& body, double leaderAspect,
                                                                    double followerAspect, double followerFov,
                                                                    double offsetX, double offsetY, double margin);
  static bool headIsWithinFollowerMargin(const geometry::PTZPosition& head, const geometry::PTZPosition& view,
                                         double followerAspect, double margin);
  static std::optional<std::vector<geometry::PTZPosition>> buildFramingEnvelope(const geometry::PTZPosition& leader,
                                                                                const std::vector<PersonBoxes>& persons,
                                                                                Variant variant, double leaderAspect,
                                                                                double offsetX, double offsetY,
                                                                                double margin);
  static double determineRequiredHorizontalFov(const std::vector<geometry::PTZPosition>& envelope, double pan);
  static geometry::PTZPosition projectPointIntoOffsetCoordinateSystem(const geometry::PTZPosition& leader,
                                                                      const geometry::Point& point, double leaderAspect,
                                                                      double offsetX, double offsetY);
  static geometry::PTZPosition applyOffset(const geometry::PTZPosition& position, double offsetX, double offsetY);
  static double clampAroundAnchor(double anchor, double value, double maxDeviation);
  static const detection::BoundingBox& getSelectedBoundingBox(const PersonBoxes& person, Variant variant);
  static bool isUsableBoundingBox(const detection::BoundingBox& box);
  static ptz::PTZMovement movementForTarget(const geometry::PTZPosition& target, const geometry::PTZPosition& current,
                                            double followSpeed);
};

}  // namespace tavo::director::camsync
