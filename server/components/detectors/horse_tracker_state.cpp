/*
 * Converts a horse tracker's tracks into the message sent to the browser, using the shared box,
 * point and position conversions of the person tracker.
 */
#include "components/detectors/horse_tracker_state.h"

#include "components/detectors/person_tracker_state.h"

namespace tavo::components {

live::HorseDto fromHorse(const tracking::HorseTrack& horse, std::int64_t timestamp) {
  live::HorseDto dto;
  dto.id = horse.getId();
  // The timestamp lets the box carry the time since it was last seen, which is 0 for a horse found
  // in this very frame.
  dto.box = fromTrackingBoundingBox(horse.box(), timestamp);
  dto.trackingPoint = fromTrackingPoint(horse.point());
  dto.target = horse.isTarget();
  dto.ptzPosition = fromSlidingPosition(horse.slidingPtzPosition());
  return dto;
}

live::HorseTrackerStateDto fromHorseTracker(std::int64_t deviceId, const tracking::HorseTracker& tracker,
                                            std::int64_t timestamp) {
  live::HorseTrackerStateDto state{deviceId, {}};
  for (const auto& horse : tracker.horses()) state.horses.push_back(fromHorse(*horse, timestamp));
  return state;
}

}  // namespace tavo::components
