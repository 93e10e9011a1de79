#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "core/stopwatch.h"
#include "director/head_tracker.h"
#include "director/horse/adaptive_sensitivity.h"
#include "director/horse/horse_tracking_strategy.h"
#include "director/horse_tracking_configuration.h"
#include "director/tracking_director.h"
#include "live/state_dto.h"
#include "live/state_streaming_service.h"
#include "tracking/horse_tracker.h"

namespace tavo::director {

// Keeps the target horse of a device's horse tracker framed by one camera: a strategy says where the horse
// belongs in the picture (a rule-of-thirds point, or a point pulled towards a course), and head-tracker tuning
// turns that error into pan, tilt and zoom speeds. An adaptive sensitivity makes the tuning more eager while the
// horse moves fast and tells the browser how much. The horse-tracking director component builds and feeds it.
//
// Threads: update runs on the device's tracker-update thread. setConfig and setPaused come from other threads.
// The configuration, its tuning, the adaptive sensitivity and the strategy form one bundle under one lock, held
// while a step computes and never while the camera is commanded, so a new configuration replaces them together
// and no caller waits on a camera.
class HorseTrackingDirector final : public TrackingDirector {
 public:
  using Configuration = director::HorseTrackingConfiguration;

  static constexpr std::int64_t kUnseenNanos = 100'000'000;
  static constexpr std::int64_t kStateIntervalNanos = 500'000'000;

  // Throws std::invalid_argument for an enabled course that no course path can be built from.
  HorseTrackingDirector(core::Stopwatch& stopwatch, std::shared_ptr<const Configuration> config, std::int64_t deviceId,
                        live::StateStreamingService& stateStreamingService);

  // The course strategy for an enabled course, else the frame strategy; throws as the constructor.
  static std::unique_ptr<HorseTrackingStrategy> buildTrackingStrategy(std::shared_ptr<const Configuration> config,
                                                                      std::int64_t deviceId);

  // Fresh tuning, adaptive sensitivity and strategy for `config`. A course that cannot be built throws
  // std::invalid_argument and changes nothing.
  void setConfig(std::shared_ptr<const Configuration> config);

  // Whether the current strategy lacked the camera's or the horse's position at its last attempt.
  bool isStateUnavailable() const;
  std::shared_ptr<const Configuration> horseConfig() const;
  HeadTrackerConfig headTrackerConfig() const;
  AdaptiveSensitivity adaptiveSensitivity() const;

  // TrackingDirector: the two attempts of a step, open to tests.
  bool tryTracking(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller, std::int64_t now) override;
  bool tryFallback(const tracking::Tracker* tracker, ptz::StatefulPTZController& controller, std::int64_t now) override;

 protected:
  // TrackingDirector
  ptz::PTZMovement getLastMovement() const override;
  bool isManuallyDeselected(const tracking::Tracker* tracker) const override;
  void onPaused() override;

 private:
  // Under mutex_.
  ptz::PTZMovement computeMovement(tracking::HorseTrack& horse, const ptz::PTZState* state, std::int64_t now,
                                   std::optional<live::HorseTrackingDirectorStateDto>& message);
  double computeZoomSpeed(const tracking::HorseTrack& horse) const;
  void updateAdaptiveSensitivity(tracking::HorseTrack& horse, std::int64_t now,
                                 std::optional<live::HorseTrackingDirectorStateDto>& message);

  live::StateStreamingService& stateStreamingService_;
  const std::int64_t deviceId_;

  mutable std::mutex mutex_;
  std::shared_ptr<const Configuration> config_;
  HeadTrackerConfig headTrackerConfig_;
  AdaptiveSensitivity adaptiveSensitivity_;
  std::unique_ptr<HorseTrackingStrategy> strategy_;
  // None until the first state message: it goes out on the first adaptive step whatever the clock reads.
  std::optional<std::int64_t> lastStateSentNanos_;
};

}  // namespace tavo::director
