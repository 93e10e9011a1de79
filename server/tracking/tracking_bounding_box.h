#pragma once

#include <cstdint>
#include <string>

#include "detection/bounding_box.h"

namespace tavo::tracking {

// A running-average box of a tracked subject: each seen box moves it by a fixed weight, each miss decays its
// score, and the first box after a miss moves it at half weight. It opens from the centre of its first box. All
// arithmetic is single precision. Not synchronised: one owner updates it, readers may see a state between two
// updates.
class TrackingBoundingBox final : public detection::BoundingBox {
 public:
  // `runningAvgFactor` weighs a new position, `scoreRunningAvgFactor` a new score and the decay per miss.
  TrackingBoundingBox(float runningAvgFactor, float scoreRunningAvgFactor)
      : BoundingBox(0, 0, 0, 0, 0),
        runningAvgFactor_(runningAvgFactor),
        scoreRunningAvgFactor_(scoreRunningAvgFactor) {}

  // Inline: a tracked person moves four of them in every frame.
  void update(float xMin, float xMax, float yMin, float yMax, float score) {
    if (!initialized_) {
      const float centerX = (xMin + xMax) / 2;
      const float centerY = (yMin + yMax) / 2;
      setBounds(centerX, centerX, centerY, centerY);
      setScore(0.0f);
      initialized_ = true;
    }
    const float factor = notSeenSince_ == -1 ? runningAvgFactor_ : runningAvgFactor_ / 2;
    setBounds(this->xMin() + factor * (xMin - this->xMin()), this->xMax() + factor * (xMax - this->xMax()),
              this->yMin() + factor * (yMin - this->yMin()), this->yMax() + factor * (yMax - this->yMax()));
    setScore(this->score() + scoreRunningAvgFactor_ * (score - this->score()));
    notSeenSince_ = -1;
  }
  // The subject was not found in this frame; the time of the first miss is kept through further misses.
  void markNotSeen(std::int64_t nanos);

  float runningAvgFactor() const { return runningAvgFactor_; }
  float scoreRunningAvgFactor() const { return scoreRunningAvgFactor_; }
  bool initialized() const { return initialized_; }
  // The time of the first miss since the subject was last seen, -1 while it is seen.
  std::int64_t notSeenSince() const { return notSeenSince_; }

  std::int32_t hashCode() const override;
  // "TrackingBoundingBox{runningAvgFactor=0.32, scoreRunningAvgFactor=0.08, initialized=true, notSeenSince=-1}"
  std::string toString() const override;

 protected:
  bool equals(const detection::BoundingBox& other) const override;

 private:
  float runningAvgFactor_;
  std::int64_t notSeenSince_ = -1;
  float scoreRunningAvgFactor_;
  bool initialized_ = false;
};

}  // namespace tavo::tracking
