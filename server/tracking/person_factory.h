#pragma once

#include <cstdint>
#include <memory>

#include "tracking/person.h"
#include "tracking/tracked_entity.h"

namespace tavo::tracking {

// The person tracker's factory: a new Person of that id carrying that identity.
class PersonFactory final : public TrackableFactory {
 public:
  std::shared_ptr<TrackedEntity> createTrackable(std::int32_t id, std::shared_ptr<Identity> identity) const override {
    return std::make_shared<Person>(id, std::move(identity));
  }
};

}  // namespace tavo::tracking
