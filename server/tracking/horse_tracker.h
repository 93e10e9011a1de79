#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/logging.h"
#include "detection/horse/horse_estimator_result.h"
#include "input/video_frame.h"
#include "ptz/ptz_state.h"
#include "tracking/horse_track.h"
#include "tracking/sort_trackable_matcher.h"
#include "tracking/tracker.h"

namespace tavo::tracking {

// The horses of one device: stable ids from SORT, smoothed values per horse, and one target, chosen
// automatically in mode ALL (the largest confident horse, taken back by id within 1 s of losing it) or by id.
// Every operation holds the tracker's lock; readers copy the list of shared horses under it and read the
// horses afterwards.
class HorseTracker final : public Tracker {
 public:
  using Horses = std::vector<std::shared_ptr<HorseTrack>>;

  HorseTracker();

  // One analysed frame; `ptzState` may be null (no camera).
  void update(const detection::horse::HorseEstimatorResult& result, const input::VideoFrame& frame,
              const ptz::PTZState* ptzState);
  std::shared_ptr<HorseTrack> getTargetHorse() const;
  Horses horses() const;
  // Every horse's target flag becomes (its id == id); an unknown id clears the target and stops the automatic
  // choice until a known id or a reset.
  void setTargetById(std::int32_t id) override;
  void reset();
  void draw(cv::Mat& image) const override;

  std::int32_t lostTargetId() const { return lostTargetId_.load(); }
  std::int64_t lostTargetTime() const { return lostTargetTime_.load(); }

 private:
  void cleanUpHorses(std::int64_t nanos);      // caller holds mutex_
  void updateTarget(std::int64_t frameNanos);  // caller holds mutex_
  void selectAnyNewTargetHorse();              // caller holds mutex_
  bool hasTarget() const;                      // caller holds mutex_

  mutable std::recursive_mutex mutex_;
  Horses horses_;
  SortTrackableMatcher matcher_{sort::SortSettings::horse()};
  std::atomic<std::int32_t> lostTargetId_{-1};
  std::atomic<std::int64_t> lostTargetTime_{-1};
  core::Logger logger_{"tavo.tracking"};
};

}  // namespace tavo::tracking
