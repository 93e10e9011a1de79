#pragma once

#include <cstdint>

#include "live/state_dto.h"
#include "tracking/horse_track.h"
#include "tracking/horse_tracker.h"

namespace tavo::components {

// The live-state message of a horse tracker after one frame, built on the thread that just updated the tracker;
// every value is copied. `timestamp` is the frame's capture time.
live::HorseTrackerStateDto fromHorseTracker(std::int64_t deviceId, const tracking::HorseTracker& tracker,
                                            std::int64_t timestamp);
// `target` is the track's own flag, not the tracker's current choice.
live::HorseDto fromHorse(const tracking::HorseTrack& horse, std::int64_t timestamp);

}  // namespace tavo::components
