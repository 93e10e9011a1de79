#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "detection/drawable.h"
#include "detection/trackable.h"

namespace tavo::tracking {

class Identity;

// A subject that a tracker follows from frame to frame under the id of the SORT track that created it: a
// person or a horse. The matcher updates it once per step, with its detection or as not seen.
class TrackedEntity : public detection::Drawable {
 public:
  ~TrackedEntity() override = default;

  virtual std::int32_t getId() const = 0;
  // Seen with `detection` in the frame of `nanos`, or, with null, not seen in it.
  virtual void update(const detection::Trackable* detection, std::int64_t nanos) = 0;
  // The matcher's call for a detection: `matched` is false when the entity was created for it in this step.
  virtual void update(const detection::Trackable& detection, std::int64_t nanos, bool matched) {
    static_cast<void>(matched);
    update(&detection, nanos);
  }
  virtual std::string toString() const = 0;
};

// Makes the entity of a new SORT track; the person tracker's factory binds the identity, the horse tracker's
// ignores it.
class TrackableFactory {
 public:
  virtual ~TrackableFactory() = default;

  virtual std::shared_ptr<TrackedEntity> createTrackable(std::int32_t id, std::shared_ptr<Identity> identity) const = 0;
};

}  // namespace tavo::tracking
