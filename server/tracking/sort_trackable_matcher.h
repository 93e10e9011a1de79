#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "detection/pose/pose.h"
#include "detection/trackable.h"
#include "tracking/identity.h"
#include "tracking/identity_mix_up.h"
#include "tracking/nominal_step_clock.h"
#include "tracking/sort/box_sort.h"
#include "tracking/tracked_entity.h"

namespace tavo::tracking {

class Person;

// Turns a tracker's detections into tracked entities: one SORT step per frame at the fixed nominal rate of 30
// steps per second (empty steps first for the 1/30 s that passed without a frame), the track ids into entities
// (known ones updated, new ones created with their identity, the rest told they were not seen), and overlapping
// persons noted as possible identity mix-ups. Not synchronised: its tracker calls it under its own lock.
class SortTrackableMatcher {
 public:
  using Entities = std::vector<std::shared_ptr<TrackedEntity>>;
  using Identities = std::vector<std::shared_ptr<Identity>>;
  using MixUps = std::vector<std::shared_ptr<IdentityMixUp>>;
  // Called for every detection given to an entity, new or known, in detection order, with the mix-up of a
  // person's identity as the step left it so far (null for none, for other entities and without `mixUps`).
  using OnMatch =
      std::function<void(const std::shared_ptr<TrackedEntity>&, const detection::Trackable&, const IdentityMixUp*)>;

  explicit SortTrackableMatcher(sort::SortSettings settings) : sort_(settings) {}

  // One step for the frame stamped `frameNanos`; returns the entities created, in detection order, for the
  // caller to add. Without `identities` no identity is attached, without `mixUps` no overlap is looked for.
  Entities match(const Entities& entities, const std::vector<const detection::Trackable*>& trackables,
                 Identities* identities, MixUps* mixUps, std::int64_t frameNanos, const TrackableFactory& factory,
                 const OnMatch& onMatch);
  // Empties the SORT tracks, whose ids restart at 0; the nominal clock and the identity numbers go on.
  void reset() { sort_.reset(); }

  // Boxes that overlap with positive area on both axes; touching edges do not. Poses compare their critical
  // boxes, other detections their trackable boxes.
  static bool isOverlapping(const detection::Trackable& a, const detection::Trackable& b);

  std::int64_t lastSortTime() const { return clock_.lastStepNanos(); }
  std::int32_t nextIdentityNumber() const { return nextIdentityNumber_; }
  const sort::BoxSort& sort() const { return sort_; }

 private:
  // A person given a detection in this step, with what the mix-up search asks of it for every pair worked out
  // once: the critical box of a pose, the identity (which no step changes once the person is matched, so it is
  // read where the person holds it) and the identity's mix-up (held in heldMixUps_), found again whenever the
  // search changes mix-ups.
  struct MatchedPerson {
    const detection::Trackable* trackable;
    bool isPose = false;
    float xMin = 0.0f;
    float xMax = 0.0f;
    float yMin = 0.0f;
    float yMax = 0.0f;
    const std::shared_ptr<Identity>* identity;
    IdentityMixUp* mixUp = nullptr;
    // Its identity restarted in its mix-up in this step: no embeddings after the mix-up, the overlap now. Only the
    // re-identification worker can change that before the step ends, and only with a crop newer than the frame,
    // as it could just as well after the step.
    bool restarted = false;
  };

  std::shared_ptr<Identity> identityFor(std::int32_t trackId, Identities& identities);
  // The mix-up of `identity` as the step has it, held in heldMixUps_ until the step ends; null for none.
  IdentityMixUp* holdStepMixUp(const std::shared_ptr<Identity>& identity);
  void lookForPossibleMixUps(std::int64_t nanos, MixUps& mixUps, std::vector<MatchedPerson>& earlier,
                             MatchedPerson& matched);

  sort::BoxSort sort_;
  NominalStepClock clock_;
  // Kept between steps so that a step allocates nothing for them.
  std::vector<std::pair<std::int32_t, std::size_t>> unseen_;
  std::vector<detection::BoundingBox> boxes_;
  std::vector<MatchedPerson> matched_;
  // Every mix-up a matched person's identity had in this step, one reference each: the persons of a crowd share a
  // few mix-ups, and a reference per person would change one shared count twice for each of them.
  std::vector<std::shared_ptr<IdentityMixUp>> heldMixUps_;
  std::int32_t nextIdentityNumber_ = 0;
};

}  // namespace tavo::tracking
