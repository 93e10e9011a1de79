#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "director/area_limiter.h"
#include "geometry/blocked_axes.h"
#include "geometry/point.h"
#include "geometry/ptz_position.h"
#include "ptz/ptz_movement.h"
#include "ptz/ptz_state.h"
#include "ptz/stateful_ptz_controller.h"
#include "tracking/person.h"
#include "tracking/tracking_value.h"

namespace tavo::director {

// The tuning of a head tracker, derived from the operator's sensitivity by build(). Immutable; the constructor
// keeps the steady radius within [0, 0.3] and the resume time within [0.1, 2] s (0 meaning the default 0.5 s).
struct HeadTrackerConfig {
  double panAdjustTime = 0.0;
  double minPanSpeed = 0.0;
  double maxPanSpeed = 0.0;
  double minPanStartSpeed = 0.0;
  double tiltAdjustTime = 0.0;
  double minTiltSpeed = 0.0;
  double maxTiltSpeed = 0.0;
  double minTiltStartSpeed = 0.0;
  double baseZoomSpeed = 0.0;
  double minZoomSpeed = 0.0;
  double maxZoomSpeed = 0.0;
  double steadyRadius = 0.0;
  double steadyResumeTimeSeconds = 0.5;

  HeadTrackerConfig(double panAdjustTime, double minPanSpeed, double maxPanSpeed, double minPanStartSpeed,
                    double tiltAdjustTime, double minTiltSpeed, double maxTiltSpeed, double minTiltStartSpeed,
                    double baseZoomSpeed, double minZoomSpeed, double maxZoomSpeed, double steadyRadius,
                    double steadyResumeTimeSeconds);

  // Higher sensitivity reacts faster, starts on smaller errors and zooms harder. Throws std::invalid_argument
  // "Value must be in range [0,1]" for a sensitivity outside [0, 1].
  static HeadTrackerConfig build(float sensitivity, double steadyRadius, double steadyResumeTimeSeconds);

  bool operator==(const HeadTrackerConfig&) const = default;
  // "HeadTrackerConfig[panAdjustTime=0.63125..., minPanSpeed=..., ...]"
  std::string toString() const;
};

// The motion controller that holds a person's head at a target point and size: pan and tilt proportional to the
// framing error, zoom to the head-size error, with thresholds, the border brake and an owner's cap. Once the
// person has stood still inside the picture for 0.7 s it enters steady mode: the camera freezes on an anchor,
// corrects the anchor's drift for at most 2 s, and ignores small movements until the person moves away, nears the
// top of the picture or changes size; then the speed ramps back up over the resume time.
//
// The head-tracking and lecture directors own one through a subclass that supplies the target and tracking
// points. Not synchronised: the owner serialises track, update and the steady-mode calls.
class HeadTracker {
 public:
  static constexpr std::int64_t kSteadyEntryNanos = 700'000'000;
  static constexpr std::int64_t kSteadyCorrectionNanos = 2'000'000'000;
  static constexpr std::int64_t kResumeRampAfterNanos = 100'000'001;
  static constexpr double kSmoothingRate = 1.2;

  explicit HeadTracker(HeadTrackerConfig config);
  virtual ~HeadTracker() = default;

  // The movement to send for this tracker update; the caller sends it. A camera has a state here when it is a
  // stateful controller whose state is there.
  ptz::PTZMovement track(const tracking::Person& person, ptz::PTZController& controller, double targetHeadHeight,
                         std::int64_t now);
  // Records `movement` as the current one; a stop or a fallback move comes without `panTilt`.
  void update(const ptz::PTZMovement& movement, const std::optional<ptz::PTMovement>& panTilt, std::int64_t now);
  void enableSteadyMode(const geometry::PTZPosition& anchor, bool slowly, std::int64_t now);
  // Nothing when steady mode is off. A resume ramp follows when it lasted more than 100 ms; a time of -1 never
  // ramps.
  void disableSteadyMode(std::int64_t now);

  const HeadTrackerConfig& config() const { return config_; }
  void setConfig(const HeadTrackerConfig& config) { config_ = config; }
  void setBlockedAxes(const geometry::BlockedAxes& axes) { blockedAxes_ = axes; }
  // Null: no border brake. The limiter must outlive the tracker.
  void setAreaLimiter(AreaLimiter* areaLimiter) { areaLimiter_ = areaLimiter; }

  double panSpeed() const { return panSpeed_; }
  double tiltSpeed() const { return tiltSpeed_; }
  double zoomSpeed() const { return zoomSpeed_; }
  const ptz::PTZMovement& lastMovement() const { return lastMovement_; }
  const std::optional<geometry::Point>& lastTrackingPoint() const { return lastTrackingPoint_; }
  double smoothedPan() const { return smoothedPan_.value(); }
  double smoothedTilt() const { return smoothedTilt_.value(); }
  double smoothedZoom() const { return smoothedZoom_.value(); }
  bool isSteady() const { return steadyAnchor_.has_value(); }
  const std::optional<geometry::PTZPosition>& steadyAnchor() const { return steadyAnchor_; }

 protected:
  virtual geometry::Point getTargetPoint(const tracking::Person& person) = 0;
  virtual geometry::Point getTrackingPoint(const tracking::Person& person) = 0;
  // The owner's extra cap on a movement about to be sent.
  virtual ptz::PTZMovement limitMovement(const ptz::PTZMovement& movement, std::int64_t now) = 0;
  virtual void onUpdateSteady(bool enabled) = 0;

 private:
  geometry::Point zoomCentred(const geometry::Point& target) const;
  ptz::PTMovement computePanAndTilt(const tracking::Person& person, const ptz::PTZState* state, std::int64_t now);
  ptz::PTMovement steadyCorrection(const geometry::Point& target, const ptz::PTZState* state);
  // Where the anchor lies in the current picture, as an error from the target; none when the camera's picture
  // gives no finite answer (no position, a field of view of 0).
  std::optional<geometry::Point> computeAbsoluteSteadyError(const geometry::PTZPosition& anchor,
                                                            const geometry::Point& target,
                                                            const ptz::PTZState& state) const;
  void setCorrectionDirections(const geometry::Point& error);
  ptz::PTMovement computePTVelocity(const geometry::Point& error, const ptz::PTZState* state) const;
  double computeZoom(const tracking::Person& person, const ptz::PTZController& controller, const ptz::PTZState* state,
                     double targetHeadHeight, std::int64_t now);
  double getSlowFactor(std::int64_t now) const;
  ptz::PTZMovement applySteadyCorrectionSafety(const ptz::PTZMovement& movement, std::int64_t now);
  void checkSteadyMode(const ptz::PTZState* state, const tracking::Person& person, std::int64_t now);
  bool shouldEnterSteadyMode(const ptz::PTZState* state, std::int64_t now, const tracking::Person& person) const;
  bool shouldEnterSteadyModeSlowly(const ptz::PTZState* state, const geometry::PTZPosition& anchor) const;
  bool wouldExitSteadyModeDueToPtDistanceImmediately(const tracking::Person& person);
  bool isTooFarForSteadyMode(double dx, double dy, const tracking::TrackingPoint& trackingPoint) const;
  geometry::Point blockedZeroed(const geometry::Point& error) const;

  HeadTrackerConfig config_;
  geometry::BlockedAxes blockedAxes_;
  AreaLimiter* areaLimiter_ = nullptr;

  double panSpeed_ = 0.0;
  double tiltSpeed_ = 0.0;
  double zoomSpeed_ = 0.0;
  ptz::PTZMovement lastMovement_;
  std::optional<geometry::Point> lastTrackingPoint_;
  tracking::TrackingValue smoothedPan_{kSmoothingRate};
  tracking::TrackingValue smoothedTilt_{kSmoothingRate};
  tracking::TrackingValue smoothedZoom_{kSmoothingRate};

  // Steady mode: on while the anchor is set.
  std::optional<geometry::PTZPosition> steadyAnchor_;
  std::int64_t steadyCandidateSince_ = -1;
  std::int64_t steadyEnteredAt_ = -1;
  std::int64_t steadyExitedAt_ = -1;
  bool enteredSlowly_ = false;
  bool panResting_ = true;
  bool tiltResting_ = true;
  bool correctionDirectionsSet_ = false;
  int panCorrectionDirection_ = 0;
  int tiltCorrectionDirection_ = 0;
  bool panCorrectionDone_ = false;
  bool tiltCorrectionDone_ = false;
};

}  // namespace tavo::director
