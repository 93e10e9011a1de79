#include "tracking/sort_trackable_matcher.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "detection/pose/pose.h"
#include "tracking/exact_cast.h"
#include "tracking/person.h"
#include "tracking/tracking_logger.h"

namespace tavo::tracking {
namespace {

using detection::BoundingBox;

// The place of an unseen entry whose entity was matched in this step.
constexpr std::size_t kSeen = std::numeric_limits<std::size_t>::max();

bool strictlyOverlap(const BoundingBox& a, const BoundingBox& b) {
  return a.xMax() > b.xMin() && b.xMax() > a.xMin() && a.yMax() > b.yMin() && b.yMax() > a.yMin();
}

}  // namespace

SortTrackableMatcher::Entities SortTrackableMatcher::match(const Entities& entities,
                                                           const std::vector<const detection::Trackable*>& trackables,
                                                           Identities* identities, MixUps* mixUps,
                                                           std::int64_t frameNanos, const TrackableFactory& factory,
                                                           const OnMatch& onMatch) {
  // The entities not matched yet by id, as their places in `entities`, which holds them for the step: sorted,
  // with no allocation per entity as a map makes and no count of references taken; of equal ids the last one is
  // kept, as a map's assignment would; a matched one stays with its place set to kSeen. Emptied again on the way
  // out.
  std::vector<std::pair<std::int32_t, std::size_t>>& unseen = unseen_;
  unseen.clear();
  struct Empty {
    std::vector<std::pair<std::int32_t, std::size_t>>& unseen;
    std::vector<MatchedPerson>& matched;
    std::vector<std::shared_ptr<IdentityMixUp>>& held;
    ~Empty() {
      unseen.clear();
      matched.clear();
      held.clear();
    }
  } const emptyOnExit{unseen, matched_, heldMixUps_};
  for (std::size_t i = 0; i < entities.size(); ++i) unseen.emplace_back(entities[i]->getId(), i);
  // Insertion sort: stable, allocates nothing, and the entities come mostly in the order of their ids.
  for (std::size_t i = 1; i < unseen.size(); ++i) {
    for (std::size_t k = i; k > 0 && unseen[k].first < unseen[k - 1].first; --k) std::swap(unseen[k], unseen[k - 1]);
  }
  const auto lastOfEqual =
      std::unique(unseen.rbegin(), unseen.rend(), [](const auto& a, const auto& b) { return a.first == b.first; });
  unseen.erase(unseen.begin(), lastOfEqual.base());
  const auto findUnseen = [&unseen](std::int32_t id) {
    const auto at = std::lower_bound(unseen.begin(), unseen.end(), id,
                                     [](const auto& entry, std::int32_t key) { return entry.first < key; });
    return at != unseen.end() && at->first == id && at->second != kSeen ? at : unseen.end();
  };

  for (std::int32_t empty = clock_.advance(frameNanos); empty > 0; --empty) sort_.update({});

  std::vector<BoundingBox>& boxes = boxes_;
  boxes.clear();
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  for (const detection::Trackable* trackable : trackables) {
    // A detection without a box takes a step but can match nothing.
    boxes.push_back(trackable->trackableBox().value_or(BoundingBox(kNan, kNan, kNan, kNan, kNan)));
  }
  const std::vector<std::int32_t> ids = sort_.update(boxes);

  Entities created;
  for (std::size_t i = 0; i < ids.size() && i < trackables.size(); ++i) {
    const std::int32_t id = ids[i];
    if (id == -1) continue;
    const detection::Trackable& detection = *trackables[i];
    std::shared_ptr<TrackedEntity> createdEntity;
    const std::shared_ptr<TrackedEntity>* held = nullptr;
    if (const auto known = findUnseen(id); known != unseen.end()) {
      held = &entities[known->second];
      // Marked seen in place: erasing would move every later entry, for every detection.
      known->second = kSeen;
      (*held)->update(detection, frameNanos, true);
    } else {
      const std::shared_ptr<Identity> identity = identities ? identityFor(id, *identities) : nullptr;
      createdEntity = factory.createTrackable(id, identity);
      if (auto* person = exactCast<Person>(createdEntity.get()); person != nullptr && identity != nullptr) {
        person->setIdentity(identity, frameNanos);
      }
      createdEntity->update(detection, frameNanos, false);
      created.push_back(createdEntity);
      held = &createdEntity;
    }
    const std::shared_ptr<TrackedEntity>& entity = *held;
    const IdentityMixUp* mixUp = nullptr;
    // Only persons take part in mix-ups; the matched entities stay alive through `entities` and `created`.
    if (const auto* person = exactCast<const Person>(entity.get()); person != nullptr && mixUps != nullptr) {
      MatchedPerson matched{.trackable = &detection, .identity = &person->stepIdentity()};
      if (const auto* pose = exactCast<const detection::pose::Pose>(&detection)) {
        const BoundingBox& box = pose->getCriticalBox();
        matched.isPose = true;
        matched.xMin = box.xMin();
        matched.xMax = box.xMax();
        matched.yMin = box.yMin();
        matched.yMax = box.yMax();
      }
      matched.mixUp = holdStepMixUp(*matched.identity);
      lookForPossibleMixUps(frameNanos, *mixUps, matched_, matched);
      mixUp = matched.mixUp;
      matched_.push_back(matched);
    }
    if (onMatch) onMatch(entity, detection, mixUp);
  }

  for (const auto& [id, index] : unseen) {
    if (index != kSeen) entities[index]->update(nullptr, frameNanos);
  }
  return created;
}

std::shared_ptr<Identity> SortTrackableMatcher::identityFor(std::int32_t trackId, Identities& identities) {
  const auto known = std::find_if(identities.begin(), identities.end(), [&](const std::shared_ptr<Identity>& identity) {
    return identity->personId() == trackId;
  });
  if (known != identities.end()) return *known;
  auto identity = std::make_shared<Identity>(nextIdentityNumber_++, trackId);
  identities.push_back(identity);
  return identity;
}

IdentityMixUp* SortTrackableMatcher::holdStepMixUp(const std::shared_ptr<Identity>& identity) {
  if (identity == nullptr) return nullptr;
  const std::weak_ptr<IdentityMixUp>& reference = identity->stepMixUpReference();
  // The same owner as a held mix-up is that live mix-up.
  for (const std::shared_ptr<IdentityMixUp>& held : heldMixUps_) {
    if (!reference.owner_before(held) && !held.owner_before(reference)) return held.get();
  }
  std::shared_ptr<IdentityMixUp> mixUp = reference.lock();
  if (mixUp == nullptr) return nullptr;
  heldMixUps_.push_back(std::move(mixUp));
  return heldMixUps_.back().get();
}

void SortTrackableMatcher::lookForPossibleMixUps(std::int64_t nanos, MixUps& mixUps,
                                                 std::vector<MatchedPerson>& earlier, MatchedPerson& matched) {
  for (MatchedPerson& pair : earlier) {
    // Two restarted members of one mix-up stay as they are whether they overlap or not, so the pair is passed over
    // before the overlap test: in a crowd most pairs are of that kind, and this test, unlike the overlap test,
    // comes out the same for most of them.
    if (pair.restarted && matched.restarted && pair.mixUp != nullptr && pair.mixUp == matched.mixUp) continue;
    // As isOverlapping: critical boxes of two poses, trackable boxes otherwise.
    const bool overlapping = matched.isPose && pair.isPose ? matched.xMax > pair.xMin && pair.xMax > matched.xMin &&
                                                                 matched.yMax > pair.yMin && pair.yMax > matched.yMin
                                                           : isOverlapping(*matched.trackable, *pair.trackable);
    if (!overlapping) continue;
    const std::shared_ptr<Identity>& a = *pair.identity;
    const std::shared_ptr<Identity>& b = *matched.identity;
    // Both stay as they are until the reload below, which comes after their last use.
    IdentityMixUp* const ma = pair.mixUp;
    IdentityMixUp* const mb = matched.mixUp;
    if (ma != nullptr && ma == mb) {
      // Restarting a member again at the same time would change nothing: in a crowd most pairs are of one
      // mix-up, and most of their members met another before.
      if (!pair.restarted && !matched.restarted) {
        ma->notifyOfInnerMixUp(*a, *b, nanos);
      } else if (!pair.restarted) {
        ma->notifyOfInnerMixUp(*a, nanos);
      } else if (!matched.restarted) {
        ma->notifyOfInnerMixUp(*b, nanos);
      }
      pair.restarted = true;
      matched.restarted = true;
      continue;
    }
    if (ma != nullptr && mb != nullptr) {
      ma->addAll(*mb, nanos);
      // Still held until the step ends.
      std::erase_if(mixUps, [mb](const std::shared_ptr<IdentityMixUp>& listed) { return listed.get() == mb; });
    } else if (ma != nullptr) {
      ma->addIdentity(b, a, nanos);
    } else if (mb != nullptr) {
      mb->addIdentity(a, b, nanos);
    } else {
      std::shared_ptr<IdentityMixUp> mixUp = IdentityMixUp::create(a, b, nanos);
      trackingLogger().info("Created mix-up between %s and %s", a->toString(), b->toString());
      mixUps.push_back(std::move(mixUp));
    }
    pair.restarted = true;
    matched.restarted = true;
    // Membership changed: the mix-ups noted so far may be stale.
    for (MatchedPerson& other : earlier) other.mixUp = holdStepMixUp(*other.identity);
    matched.mixUp = holdStepMixUp(b);
  }
}

bool SortTrackableMatcher::isOverlapping(const detection::Trackable& a, const detection::Trackable& b) {
  const auto* poseA = exactCast<const detection::pose::Pose>(&a);
  const auto* poseB = exactCast<const detection::pose::Pose>(&b);
  if (poseA != nullptr && poseB != nullptr) return strictlyOverlap(poseA->getCriticalBox(), poseB->getCriticalBox());
  const std::optional<BoundingBox> boxA = a.trackableBox();
  const std::optional<BoundingBox> boxB = b.trackableBox();
  return boxA && boxB && strictlyOverlap(*boxA, *boxB);
}

}  // namespace tavo::tracking
