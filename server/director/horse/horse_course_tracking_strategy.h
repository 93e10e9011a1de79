#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/enum_names.h"
#include "director/horse/horse_tracking_strategy.h"
#include "geometry/course_path.h"
#include "geometry/ptz_position.h"

namespace tavo::director {

enum class CourseSearchState { TRACKING, FORWARD_SEARCH, BACKWARD_SEARCH, ENDPOINT_HOLD, NO_HISTORY_HOLD };
enum class SearchDirection { FORWARD, BACKWARD };

std::string_view toString(CourseSearchState state);

// With a course: the horse is framed at a point pulled from its own bearing towards the nearest course point, by
// the course's adherence. While the horse is lost the camera sweeps along the course the way the horse was last
// seen ahead of it, slows down towards a course end and holds there; with no direction or no camera position it
// holds in place. It always handles a lost horse, so the director never panics while a course is active.
class HorseCourseTrackingStrategy final : public HorseTrackingStrategy {
 public:
  struct SearchMovement {
    ptz::PTZMovement movement;
    bool endpointReached = false;
    bool operator==(const SearchMovement&) const = default;
  };

  HorseCourseTrackingStrategy(geometry::CoursePath path, double adherence, std::int64_t deviceId);

  // HorseTrackingStrategy
  std::optional<geometry::Point> getDiffVector(tracking::HorseTrack& horse, const ptz::PTZState* state,
                                               std::int64_t nowNanos) override;
  ptz::PTZMovement getLastMovement() const override { return lastMovement_; }
  bool isStateUnavailable() const override { return stateUnavailable_; }
  void onTrackingSuccess() override;
  void reset() override;
  void setLastMovement(const ptz::PTZMovement& movement) override { lastMovement_ = movement; }
  bool shouldLimitMovementAfterPanic() const override { return false; }
  bool tryFallback(const tracking::Tracker* tracker, const ptz::PTZState* state,
                   const director::HorseTrackingConfiguration& config, AreaLimiter& areaLimiter,
                   std::optional<ptz::PTZMovement>& send) override;

  // Where in the picture of `camera` the horse at `horse` is to be framed.
  geometry::Point getDesiredFramePoint(const geometry::PTZPosition& horse, const geometry::PTZPosition& camera,
                                       double aspectRatio);
  // The sweep from `camera` along the course, braked and limited; none without a direction.
  std::optional<SearchMovement> getSearchMovement(const geometry::PTZPosition& camera,
                                                  const director::HorseTrackingConfiguration& config,
                                                  AreaLimiter& areaLimiter);
  std::optional<SearchMovement> getUnboundedSearchMovement(const geometry::PTZPosition& camera);

  const std::optional<CourseSearchState>& searchState() const { return searchState_; }
  const std::optional<SearchDirection>& lastDirection() const { return lastDirection_; }
  double horseProgress() const { return horseProgress_; }
  double cameraProgress() const { return cameraProgress_; }
  const geometry::CoursePath& path() const { return path_; }

 private:
  void recordTrackingHistory(const geometry::PTZPosition& horse, const geometry::PTZPosition& camera);
  void applySearchMovement(const geometry::PTZPosition& camera, const director::HorseTrackingConfiguration& config,
                           AreaLimiter& areaLimiter, std::optional<ptz::PTZMovement>& send);
  void holdCourseSearch(CourseSearchState next, std::string_view reason, std::optional<ptz::PTZMovement>& send);
  void transitionCourseSearchState(CourseSearchState next, std::string_view reason);

  const geometry::CoursePath path_;
  const double adherence_;
  const std::int64_t deviceId_;
  std::optional<SearchDirection> lastDirection_;
  ptz::PTZMovement lastMovement_;
  std::optional<CourseSearchState> searchState_;
  double horseProgress_ = 0.0;
  double cameraProgress_ = 0.0;
  bool stateUnavailable_ = false;
};

}  // namespace tavo::director

namespace tavo::core {

template <>
struct EnumNames<director::CourseSearchState> {
  static constexpr std::string_view kTypeName = "CourseSearchState";
  static constexpr std::array kValues{
      std::pair{director::CourseSearchState::TRACKING, std::string_view("TRACKING")},
      std::pair{director::CourseSearchState::FORWARD_SEARCH, std::string_view("FORWARD_SEARCH")},
      std::pair{director::CourseSearchState::BACKWARD_SEARCH, std::string_view("BACKWARD_SEARCH")},
      std::pair{director::CourseSearchState::ENDPOINT_HOLD, std::string_view("ENDPOINT_HOLD")},
      std::pair{director::CourseSearchState::NO_HISTORY_HOLD, std::string_view("NO_HISTORY_HOLD")}};
};

}  // namespace tavo::core
