/*
 * Turns a frame's horse detections into lasting tracks and keeps one marked as the target when the
 * mode and the user's choice allow it. Detections are filtered and matched to the known horses,
 * new tracks are appended and stale ones dropped; the target and the camera positions follow from
 * what is left. The private helpers do not lock, so their caller has to hold the mutex. Dropping a
 * target leaves its id and time behind for the next choice.
 */
#include "tracking/horse_tracker.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>

namespace tavo::tracking {

namespace {

constexpr std::int64_t kMaxMissedNanos = 300'000'000;
constexpr float kMinSmoothedScore = 0.02f;
constexpr std::int64_t kTakeBackNanos = 1'000'000'000;
constexpr float kTargetScore = 0.7f;

}  // namespace

HorseTracker::HorseTracker() = default;

void HorseTracker::update(const detection::horse::HorseEstimatorResult& result, const input::VideoFrame& frame,
                          const ptz::PTZState* ptzState) {
  std::lock_guard lock(mutex_);
  // Limits drop detections without a trackable point, so SORT only ever sees poses that have a box.
  const auto detections = filterDetectionLimits(ptzState, result.list());
  // These pointers lead into detections, which has to stay alive and unchanged until the match is
  // done.
  std::vector<const detection::Trackable*> trackables;
  trackables.reserve(detections.size());
  for (const auto& pose : detections) {
    if (pose.trackableBox()) trackables.push_back(&pose);
  }
  SortTrackableMatcher::Entities entities(horses_.begin(), horses_.end());
  const auto created =
      matcher_.match(entities, trackables, nullptr, nullptr, frame.timestamp(), HorseTrackFactory(), nullptr);
  // The factory passed above makes nothing but HorseTrack objects, which is what makes the static
  // cast valid.
  for (const auto& entity : created) horses_.push_back(std::static_pointer_cast<HorseTrack>(entity));
  // Runs before the choice, so that a target dropped in this frame is already recorded and no
  // longer counts as the current one.
  cleanUpHorses(frame.timestamp());
  updateTarget(frame.timestamp());
  for (const auto& horse : horses_) horse->updatePtzPosition(ptzState, frame.timestamp());
}

void HorseTracker::cleanUpHorses(std::int64_t nanos) {
  std::erase_if(horses_, [&](const std::shared_ptr<HorseTrack>& horse) {
    const std::int64_t notSeenSince = horse->box().notSeenSince();
    // -1 counts as not missed at all. Exactly 300 ms missed still stays; one nanosecond more
    // removes the horse.
    const std::int64_t missed = notSeenSince == -1 ? 0 : nanos - notSeenSince;
    const bool remove = missed > kMaxMissedNanos || horse->box().score() < kMinSmoothedScore;
    if (remove && horse->isTarget()) {
      lostTargetTime_.store(nanos);
      lostTargetId_.store(horse->getId());
    }
    return remove;
  });
}

bool HorseTracker::hasTarget() const {
  return std::any_of(horses_.begin(), horses_.end(), [](const auto& horse) { return horse->isTarget(); });
}

void HorseTracker::updateTarget(std::int64_t frameNanos) {
  if (horses_.empty() || getTrackingMode() != records::TrackingMode::ALL || hasTarget() || wasManuallyDeselected()) {
    return;
  }
  // A target lost at 5.0 s is looked for by its id until just before 6.0 s; from then on size
  // decides. With no loss recorded the time is -1, and no horse is found under the id -1 either,
  // so size decides then too.
  if (frameNanos - lostTargetTime_.load() >= kTakeBackNanos) {
    selectAnyNewTargetHorse();
    return;
  }
  const std::int32_t lostId = lostTargetId_.load();
  for (const auto& horse : horses_) {
    if (horse->getId() == lostId) {
      horse->setTarget(true);
      lostTargetTime_.store(-1);
      break;
    }
  }
  if (!hasTarget()) selectAnyNewTargetHorse();
}

void HorseTracker::selectAnyNewTargetHorse() {
  std::shared_ptr<HorseTrack> best;
  float bestArea = 0;
  for (const auto& horse : horses_) {
    // The negated comparison skips a NaN score along with scores up to 0.7.
    if (!(horse->box().score() > kTargetScore)) continue;
    const float area = horse->box().area();
    if (!best || area > bestArea) {
      best = horse;
      bestArea = area;
    }
  }
  if (!best) {
    logger_.debug("No high scoring horse to select as target.");
    return;
  }
  best->setTarget(true);
  setWasManuallyDeselected(false);
}

std::shared_ptr<HorseTrack> HorseTracker::getTargetHorse() const {
  std::lock_guard lock(mutex_);
  for (const auto& horse : horses_) {
    if (horse->isTarget()) return horse;
  }
  return nullptr;
}

HorseTracker::Horses HorseTracker::horses() const {
  std::lock_guard lock(mutex_);
  return horses_;
}

void HorseTracker::setTargetById(std::int32_t id) {
  std::lock_guard lock(mutex_);
  for (const auto& horse : horses_) horse->setTarget(horse->getId() == id);
  // Has to follow the loop, as it reads the new flags: an id that matched no horse counts as a
  // deselection.
  setWasManuallyDeselected(!hasTarget());
}

void HorseTracker::reset() {
  std::lock_guard lock(mutex_);
  horses_.clear();
  matcher_.reset();
  lostTargetId_.store(-1);
  lostTargetTime_.store(-1);
  setWasManuallyDeselected(false);
}

void HorseTracker::draw(cv::Mat& image) const {
  std::lock_guard lock(mutex_);
  for (const auto& horse : horses_) horse->draw(image);
  cv::putText(image, "horses " + std::to_string(horses_.size()), {10, image.rows - 20}, cv::FONT_HERSHEY_SIMPLEX, 0.6,
              cv::Scalar(0, 128, 0, 255), 2);
}

}  // namespace tavo::tracking
