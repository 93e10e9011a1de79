/*
 * Turns a person tracker into the live-state message sent to the browser. fromPersonTracker()
 * walks the persons and lets fromPerson() build each entry from the smaller converters for boxes,
 * tracking point and camera position. The functions keep no state of their own.
 */
#include "components/detectors/person_tracker_state.h"

#include "tracking/head_direction.h"

namespace tavo::components {

using live::PersonDto;
using live::PersonTrackerStateDto;
using live::SlidingPTZPositionDto;
using live::TrackingBoundingBoxDto;
using live::TrackingPointDto;

TrackingBoundingBoxDto fromTrackingBoundingBox(const tracking::TrackingBoundingBox& box, std::int64_t timestamp) {
  // -1 marks a box that is currently seen and gives 0 unseen time. Otherwise the difference
  // counts: with 100 stored and a timestamp of 250 the result is 150.
  const std::int64_t notSeenSince = box.notSeenSince();
  return {box.xMin(), box.xMax(),  box.yMin(),
          box.yMax(), box.score(), notSeenSince == -1 ? 0 : timestamp - notSeenSince};
}

TrackingPointDto fromTrackingPoint(const tracking::TrackingPoint& point) {
  return {point.getX(), point.getY(), point.getVelocityX(), point.getVelocityY()};
}

std::optional<SlidingPTZPositionDto> fromSlidingPosition(const tracking::SlidingPTZPosition& sliding) {
  const auto& current = sliding.getCurrentPosition();
  if (!current) return std::nullopt;
  return SlidingPTZPositionDto{*current, sliding.getMinPan(), sliding.getMaxPan(), sliding.getMinTilt(),
                               sliding.getMaxTilt()};
}

PersonDto fromPerson(const tracking::Person& person, std::int64_t timestamp, bool target) {
  PersonDto dto;
  dto.id = person.getId();
  dto.body = fromTrackingBoundingBox(person.getBody(), timestamp);
  dto.head = fromTrackingBoundingBox(person.getHead(), timestamp);
  dto.face = fromTrackingBoundingBox(person.getFace(), timestamp);
  dto.trackingPoint = fromTrackingPoint(person.getTrackingPoint());
  dto.target = target;
  dto.headDirection = tracking::toString(person.getHeadDirection());
  // Face and identity may both be unknown; their fields then stay unset.
  if (auto face = person.getFaceId()) {
    dto.faceId = face->getId();
    dto.faceIdName = face->getName();
  }
  dto.isFaceVisible = person.isFaceVisible();
  dto.ptzPosition = fromSlidingPosition(person.getPtzPosition());
  if (auto identity = person.getIdentity()) dto.identityId = identity->id();
  return dto;
}

PersonTrackerStateDto fromPersonTracker(std::int64_t deviceId, const tracking::PersonTracker& tracker,
                                        std::int64_t timestamp, std::int32_t frameWidth, std::int32_t frameHeight) {
  // The target first, then the list: a person that leaves in between is simply not in the message.
  const auto target = tracker.getTargetPerson();
  PersonTrackerStateDto state{deviceId, frameWidth, frameHeight, {}};
  for (const auto& person : tracker.getPersons()) {
    // The target is matched by object, not by id. With no target the pointer is null and equals
    // none of the listed persons, so no entry is flagged.
    state.persons.push_back(fromPerson(*person, timestamp, person == target));
  }
  return state;
}

}  // namespace tavo::components
