#pragma once

#include <cstdint>

#include "live/state_dto.h"
#include "tracking/person.h"
#include "tracking/person_tracker.h"
#include "tracking/sliding_ptz_position.h"
#include "tracking/tracking_bounding_box.h"
#include "tracking/tracking_point.h"

namespace tavo::components {

// The live-state message of a person tracker after one frame, built on the thread that just updated the
// tracker. Every value is copied: the message shows that moment however long it waits.

// `timestamp` is the frame's capture time; persons not seen since an earlier frame count their time unseen to it.
live::PersonTrackerStateDto fromPersonTracker(std::int64_t deviceId, const tracking::PersonTracker& tracker,
                                              std::int64_t timestamp, std::int32_t frameWidth,
                                              std::int32_t frameHeight);
live::PersonDto fromPerson(const tracking::Person& person, std::int64_t timestamp, bool target);
live::TrackingBoundingBoxDto fromTrackingBoundingBox(const tracking::TrackingBoundingBox& box, std::int64_t timestamp);
live::TrackingPointDto fromTrackingPoint(const tracking::TrackingPoint& point);
// None while the sliding position has no current position.
std::optional<live::SlidingPTZPositionDto> fromSlidingPosition(const tracking::SlidingPTZPosition& sliding);

}  // namespace tavo::components
