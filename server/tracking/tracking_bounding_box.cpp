#include "tracking/tracking_bounding_box.h"

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::tracking {

void TrackingBoundingBox::markNotSeen(std::int64_t nanos) {
  if (notSeenSince_ == -1) notSeenSince_ = nanos;
  setScore(score() - score() * scoreRunningAvgFactor_);
}

bool TrackingBoundingBox::equals(const detection::BoundingBox& other) const {
  const auto& box = static_cast<const TrackingBoundingBox&>(other);
  return BoundingBox::equals(other) && core::sameValue(runningAvgFactor_, box.runningAvgFactor_) &&
         notSeenSince_ == box.notSeenSince_ && core::sameValue(scoreRunningAvgFactor_, box.scoreRunningAvgFactor_) &&
         initialized_ == box.initialized_;
}

std::int32_t TrackingBoundingBox::hashCode() const {
  std::int32_t hash = BoundingBox::hashCode();
  hash = core::hashCombine(hash, core::hashFloat(runningAvgFactor_));
  hash = core::hashCombine(hash, core::hashLong(notSeenSince_));
  hash = core::hashCombine(hash, core::hashFloat(scoreRunningAvgFactor_));
  return core::hashCombine(hash, core::hashBool(initialized_));
}

std::string TrackingBoundingBox::toString() const {
  return core::RecordText("TrackingBoundingBox", '{', '}')
      .add("runningAvgFactor", runningAvgFactor_)
      .add("scoreRunningAvgFactor", scoreRunningAvgFactor_)
      .add("initialized", initialized_)
      .add("notSeenSince", notSeenSince_)
      .str();
}

}  // namespace tavo::tracking
