#include "components/detectors/horse_tracker_state.h"

#include "components/detectors/person_tracker_state.h"

namespace tavo::devices {

HorseDto fromHorse(const tracking::HorseTrack& horse, std::int64_t timestamp) {
  HorseDto dto;
  dto.id = horse.getId();
  dto.box = fromTrackingBoundingBox(horse.box(), timestamp);
  dto.trackingPoint = fromTrackingPoint(horse.point());
  dto.target = horse.isTarget();
  dto.ptzPosition = fromSlidingPosition(horse.slidingPtzPosition());
  return dto;
}

HorseTrackerStateDto fromHorseTracker(std::int64_t deviceId, const tracking::HorseTracker& tracker,
                                      std::int64_t timestamp) {
  HorseTrackerStateDto state{deviceId, {}};
  for (const auto& horse : tracker.horses()) state.horses.push_back(fromHorse(*horse, timestamp));
  return state;
}

}  // namespace tavo::devices
