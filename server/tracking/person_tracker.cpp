/*
 * Runs the tracking step of a frame and keeps the persons, identities and mix-ups it works on. A
 * step filters and boosts the poses, matches them to the known persons and schedules face and
 * re-id work for the matches. It then adds new persons, solves mix-ups, feeds the recorder, checks
 * for reappearances, removes lost persons and finally looks after the target. Later parts rely on
 * earlier ones, so their order matters. The frame's timestamp is the clock throughout, and the
 * guard's lock covers the whole step as well as the readers and the late real person check.
 */
#include "tracking/person_tracker.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>

#include "core/error_text.h"
#include "tracking/exact_cast.h"
#include "tracking/person_factory.h"
#include "tracking/tracking_logger.h"

namespace tavo::tracking {
namespace {

using detection::pose::Pose;
using detection::pose::PoseEstimatorResult;

constexpr float kScoreBoost = 1.5f;

// The matcher receives poses whose box scores are already boosted, so a raw score of 0.2 reaches
// it as about 0.3.
sort::SortSettings personSortSettings() {
  sort::SortSettings settings;
  settings.maxAge = 100;
  settings.minHits = 3;
  settings.confirmationTimeout = 30;
  settings.minDetectionScore = 0.3f;
  settings.overlapThreshold = 0.75f;
  return settings;
}

// Scores compare as doubles with NaN above every number.
bool greater(double a, double b) {
  // Two NaNs count as equal, so neither is greater. The order stays strict, and a NaN already
  // chosen is not replaced by another.
  if (std::isnan(a)) return !std::isnan(b);
  if (std::isnan(b)) return false;
  return a > b;
}

// The first of the persons with the greatest key; null for none.
template <typename Key>
std::shared_ptr<Person> firstWithGreatest(const std::vector<std::shared_ptr<Person>>& persons, Key key) {
  std::shared_ptr<Person> best;
  double bestKey = 0.0;
  for (const std::shared_ptr<Person>& person : persons) {
    const double value = key(*person);
    // The null test lets the first person in whatever its key; without it, keys of 0 or below
    // would lose to the initial bestKey. Ties keep the earlier person: keys 1, 3, 3 choose the
    // second.
    if (best == nullptr || greater(value, bestKey)) {
      best = person;
      bestKey = value;
    }
  }
  return best;
}

double bodyScore(const Person& person) {
  return person.getBody().score();
}

}  // namespace

PersonTracker::PersonTracker(FaceRecognitionService& faceRecognitionService, RealPersonCheck& poseEstimationService,
                             ReIdService& reIdService)
    : faceRecognitionService_(faceRecognitionService),
      poseEstimationService_(poseEstimationService),
      reIdService_(reIdService),
      guard_(std::make_shared<Guard>()),
      matcher_(personSortSettings()) {
  // Pending real person checks reach the tracker through this pointer alone.
  guard_->tracker = this;
}

PersonTracker::~PersonTracker() {
  // Waits for a check that is just using the tracker. One that completes later finds null and
  // leaves; the mutex lives on as long as such a check holds the guard.
  std::lock_guard lock(guard_->mutex);
  guard_->tracker = nullptr;
}

runtime::Future<std::vector<cv::Mat>> PersonTracker::recordTargetPersonFaces() {
  std::lock_guard lock(guard_->mutex);
  return recorder_.recordTargetPersonFaces();
}

void PersonTracker::update(const std::shared_ptr<const PoseEstimatorResult>& result, const input::VideoFramePtr& frame,
                           const ptz::PTZState* ptzState) {
  // Tested before the lock and before any change, so a refused call leaves the tracker as it was.
  if (result == nullptr || frame == nullptr)
    throw std::invalid_argument("A tracking step needs a pose result and a frame");
  std::lock_guard lock(guard_->mutex);
  const std::int64_t nanos = frame->timestamp();
  // If a later call throws before the boosted result is ready, readers already have this frame's
  // result.
  lastResult_ = result;
  // The poses followed: filtered and inside the detection limits, in the filtered order. They are tracked where
  // they stand in the last result, with their scores raised, so that no step copies them again.
  std::vector<std::size_t>& kept = keptIndices_;
  result->getFilteredPoseIndices(kept);
  const DetectionLimitsCheck limits = detectionLimitsCheck(ptzState);
  // The limits are tested on the poses as delivered, before any boost.
  if (!limits.keepsAll()) std::erase_if(kept, [&](std::size_t index) { return !limits.keeps(result->poses()[index]); });
  lastResult_ = withBoostedPoses(result, kept);
  std::vector<const Pose*>& poses = keptPoses_;
  poses.clear();
  // These pointers lead into lastResult_, whose poses have the same order and number as the
  // original, so the kept indices still fit. They hold until lastResult_ is replaced; the list is
  // refilled in each step before it is used.
  for (const std::size_t index : kept) poses.push_back(&lastResult_->poses()[index]);
  std::vector<Person::FrameBody>& bodies = keptBodies_;
  bodies.clear();
  for (const Pose* pose : poses) {
    // A pose without a box is left out here and so cannot count as overlapping anyone. Mind the
    // order: FrameBody takes both minima first, whereas BoundingBox takes xMin, xMax, yMin, yMax.
    if (const auto& box = pose->boundingBox())
      bodies.push_back({pose, box->xMin(), box->yMin(), box->xMax(), box->yMax()});
  }

  std::vector<const detection::Trackable*>& trackables = trackables_;
  trackables.assign(poses.begin(), poses.end());
  // Two words, which std::function keeps without an allocation.
  const struct {
    const input::VideoFrame& frame;
    const std::vector<Person::FrameBody>& bodies;
    std::int64_t nanos;
  } step{*frame, bodies, nanos};
  // Captures the local `step` by reference, so the callback must not be called after this function
  // ends.
  const auto onMatch = [this, &step](const std::shared_ptr<TrackedEntity>& entity,
                                     const detection::Trackable& detection, const IdentityMixUp* mixUp) {
    auto* person = exactCast<Person>(entity.get());
    const auto* pose = exactCast<const Pose>(&detection);
    // A match of another entity or detection type gets no requests.
    if (person == nullptr || pose == nullptr) return;
    requestFaceRecognition(*person, entity, *pose, step.frame, step.nanos);
    requestReId(*person, entity, *pose, step.bodies, mixUp, step.frame, step.nanos);
  };
  const SortTrackableMatcher::Entities created =
      matcher_.match(personEntities_, trackables, &identities_, &mixUps_, nanos, PersonFactory(), onMatch);
  for (const std::shared_ptr<TrackedEntity>& entity : created) {
    // The new persons join both lists together, so the lists keep the same persons in the same
    // order. Only the cast copy is moved from, which leaves `entity` valid for the second list.
    if (auto person = std::dynamic_pointer_cast<Person>(entity)) {
      persons_.push_back(std::move(person));
      personEntities_.push_back(entity);
    }
  }

  // Solving a mix-up changes no other entry of the list.
  for (std::size_t i = 0; i < mixUps_.size();) {
    const std::shared_ptr<IdentityMixUp> mixUp = mixUps_[i];
    mixUp->trySolve(persons_, nanos);
    // Erasing moves the next mix-up to index i, so i advances only when the entry stays. With A,
    // B, C and A solved, the next round looks at B, still at index 0.
    if (mixUp->isEmpty()) {
      mixUps_.erase(mixUps_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // The recorder gets the target as it stands before this step's clean-up and selection. A target
  // chosen at the end of this step is first recorded in the next one.
  recorder_.updateRecordTargetPerson(*frame, targetPersonLocked());
  checkForReappearance(nanos);
  // Must come before updateTarget: lost persons are then no longer up for selection, and the time
  // the target was lost is already set.
  cleanUp(nanos, ptzState);
  updateTarget(frame, nanos);
}

float PersonTracker::boostedScore(const detection::BoundingBox& box) {
  // 0.5 becomes 0.75, while 0.8 would become 1.2 and is cut to 1.
  float score = box.score() * kScoreBoost;
  if (score > 1.0f) score = 1.0f;  // a NaN score stays NaN
  return score;
}

std::shared_ptr<const PoseEstimatorResult> PersonTracker::withBoostedPoses(
    const std::shared_ptr<const PoseEstimatorResult>& result, const std::vector<std::size_t>& kept) {
  // With nothing to boost, the caller's result is shared and no pose is copied.
  if (kept.empty()) return result;
  const std::vector<Pose>& original = result->poses();
  std::vector<bool>& isKept = keptMask_;
  // The mask lets the loop below go through the poses in their original order, which keeps the
  // indices in `kept` valid for the new result.
  isKept.assign(original.size(), false);
  for (const std::size_t index : kept) isKept[index] = true;
  std::vector<Pose> all;
  all.reserve(original.size());
  for (std::size_t i = 0; i < original.size(); ++i) {
    // One copy each, made in place: a pose passed through a conditional or returned would be copied again.
    const Pose& pose = original[i];
    // A kept pose without a box has no score to raise and is copied as it is.
    if (isKept[i] && pose.boundingBox()) {
      all.emplace_back(pose, boostedScore(*pose.boundingBox()));
    } else {
      all.push_back(pose);
    }
  }
  return std::make_shared<const PoseEstimatorResult>(std::move(all), result->fullFrameSize(), result->hasBoxes());
}

void PersonTracker::requestFaceRecognition(Person& person, const std::shared_ptr<TrackedEntity>& owner,
                                           const Pose& pose, const input::VideoFrame& frame, std::int64_t nanos) {
  // The person took this pose just before, so its flag is the pose's.
  if (!person.isFaceVisible()) return;
  const std::int64_t lastRequest = person.lastFaceRecognitionRequest();
  // Due when never requested (-1), when the identity changed after the last request, or when
  // enough time has passed. After a request at 10 s, one at exactly 12 s is still too early; a
  // nanosecond later it is due.
  const bool due =
      lastRequest == -1 || person.lastIdentityChange() > lastRequest || nanos - lastRequest >= kFaceRequestNanos;
  if (!due) return;
  // Drops the face id without noting a request, so the person stays due and is asked about at its
  // next visible face once face recognition is enabled.
  if (!faceIdEnabled_.load()) {
    person.setFaceId(nullptr);
    return;
  }
  const cv::Mat& image = frame.frame();
  // A view of the frame's pixels, not a copy, unlike the crop for re-identification.
  const cv::Mat face = image(pose.getFaceBoundingBox().toCVRect(image.cols, image.rows));
  // The task's pointer shares ownership with `owner`, so the person lives until the task is done,
  // even if the tracker drops it first.
  faceRecognitionService_.scheduleFaceRecognition(
      FaceRecognitionTask{face, std::shared_ptr<Person>(owner, &person), person.getIdentity()->isUncertain(), nanos});
  // Noted only after scheduling, so a call that throws leaves the request due.
  person.setLastFaceRecognitionRequest(nanos);
}

void PersonTracker::requestReId(Person& person, const std::shared_ptr<TrackedEntity>& owner, const Pose& pose,
                                const std::vector<Person::FrameBody>& bodies, const IdentityMixUp* mixUp,
                                const input::VideoFrame& frame, std::int64_t nanos) {
  if (!person.shouldComputeReId(pose, bodies, nanos, mixUp)) return;
  const cv::Mat& image = frame.frame();
  // A missing box becomes an empty rectangle and takes the same way out as one less than a pixel
  // wide or high.
  const cv::Rect rect = pose.boundingBox() ? pose.boundingBox()->toCVRect(image.cols, image.rows) : cv::Rect();
  if (rect.width < 1 || rect.height < 1) {
    trackingLogger().error("Re-id failed: Body bounding box of %s for person %d is empty", pose.toString(),
                           person.getId());
    return;
  }
  // The clone gives the task pixels of its own. The box is certain to exist here, as an empty
  // rectangle has already returned, and its score is the boosted one.
  reIdService_.scheduleReIdTask(ReIdTask{image(rect).clone(), std::shared_ptr<Person>(owner, &person),
                                         person.stepIdentity()->isUncertain(mixUp), pose.boundingBox()->score(),
                                         person.getLastIdentityChange(mixUp), nanos});
}

void PersonTracker::checkForReappearance(std::int64_t nanos) {
  if (!reIdEnabled_.load()) return;
  for (const std::shared_ptr<Person>& person : persons_) {
    const Identity& current = *person->stepIdentity();
    if (current.reappearanceChecked()) continue;
    trackingLogger().debug("Person %d / identity %d check not yet completed", person->getId(), current.id());
    // The check waits for the mix-up: no copy for the persons of a crowd, which are in one.
    if (current.isInStepMixUp()) continue;
    // A copy: a reappearance re-binds the person, and this identity must live to the end of its check.
    const std::shared_ptr<Identity> identity = person->stepIdentity();
    // On a reappearance the person's former identity leaves the registry, so the persons checked
    // after it no longer have it as a candidate.
    if (identity->checkForReappearance(*person, identities_, nanos)) std::erase(identities_, identity);
  }
}

void PersonTracker::cleanUp(std::int64_t nanos, const ptz::PTZState* ptzState) {
  std::vector<std::shared_ptr<Person>> lost;
  // A body unseen since t is not yet lost in a step at t, but it is in one 33 ms later, being past
  // the 1 ms limit. -1 means it is seen. A low score alone also suffices; a NaN score compares
  // false and does not.
  const auto isLost = [nanos](const TrackingBoundingBox& body) {
    const bool gone = body.notSeenSince() != -1 && nanos - body.notSeenSince() > kLostAfterNanos;
    return gone || body.score() < kLostScore;
  };
  // The persons that stay record the camera position under the same lock; no step's later part reads it. The
  // camera is read once for all of them.
  const Person::CameraView camera = Person::cameraViewOf(ptzState);
  for (const std::shared_ptr<Person>& person : persons_) {
    // Lost persons are only collected here, since erasing from persons_ would upset the loop over
    // it.
    if (person->updatePtzPositionUnlessLost(camera, isLost)) lost.push_back(person);
  }
  // Identities are looked through only in a step that loses a person, so an old one may stay past
  // its memory time until then.
  if (lost.empty()) return;
  for (const std::shared_ptr<Person>& person : lost) {
    const std::shared_ptr<Identity> identity = person->getIdentity();
    // Only the time is noted. The target identity stays, so a person who gets it back is the
    // target again.
    if (identity == targetIdentity_) targetLostAt_.store(nanos);
    identity->setPersonRemoved(nanos);
    std::erase(persons_, person);
    std::erase(personEntities_, person);
  }
  std::erase_if(identities_, [nanos](const std::shared_ptr<Identity>& identity) {
    // -1 has to be ruled out first: taken as a time, it would make the identity look lost since
    // the clock's start.
    const std::int64_t lostSince = identity->lostSince();
    return lostSince != -1 && nanos - lostSince > kIdentityMemoryNanos;
  });
  // A target whose identity has just been forgotten could not come back, so it goes too.
  if (targetIdentity_ != nullptr &&
      std::find(identities_.begin(), identities_.end(), targetIdentity_) == identities_.end()) {
    targetIdentity_ = nullptr;
  }
}

void PersonTracker::updateTarget(const input::VideoFramePtr& frame, std::int64_t nanos) {
  switch (getTrackingMode()) {
    case records::TrackingMode::ALL: {
      if (targetPersonLocked() != nullptr) {
        targetLostAt_.store(-1);
        return;
      }
      const std::int64_t lostAt = targetLostAt_.load();
      // Never lost: at once, whatever the frame clock reads.
      if (!persons_.empty() && (lostAt == -1 || nanos - lostAt >= kReselectNanos))
        selectAnyNewTargetPerson(frame, nanos);
      return;
    }
    // The step leaves the target to the operator, who sets it through setTargetById.
    case records::TrackingMode::MANUAL:
      return;
    // Keeps a target that is present; otherwise it takes the first person whose recognised face
    // has the configured id. Without such a person the target identity stays unchanged.
    case records::TrackingMode::SINGLE: {
      if (targetPersonLocked() != nullptr) return;
      const std::int32_t faceId = targetFaceId_.load();
      for (const std::shared_ptr<Person>& person : persons_) {
        // A local copy, so that the tests and the comparison look at the same face id.
        const Person::FaceId face = person->getFaceId();
        if (face && face->getId() && *face->getId() == faceId) {
          targetIdentity_ = person->getIdentity();
          return;
        }
      }
      return;
    }
  }
}

void PersonTracker::selectAnyNewTargetPerson(const input::VideoFramePtr& frame, std::int64_t nanos) {
  std::vector<std::shared_ptr<Person>> candidates;
  for (const std::shared_ptr<Person>& person : persons_) {
    if (bodyScore(*person) > kCandidateScore) candidates.push_back(person);
  }
  std::vector<std::shared_ptr<Person>> facing;
  for (const std::shared_ptr<Person>& candidate : candidates) {
    if (candidate->getHeadDirection() != HeadDirection::BACKWARD) facing.push_back(candidate);
  }
  // Among candidates not turned away, the greatest head height wins. If all of them are turned
  // away, the best body score among them decides.
  std::shared_ptr<Person> chosen = firstWithGreatest(facing, [](const Person& p) { return p.getHeadHeight().value(); });
  if (chosen == nullptr) chosen = firstWithGreatest(candidates, bodyScore);
  if (chosen != nullptr) {
    takeAsTarget(*chosen);
    return;
  }
  // Reached only when no person scores above kCandidateScore. The first such step starts the wait,
  // and finding a candidate ends it.
  if (noCandidateSince_ == -1) {
    noCandidateSince_ = nanos;
    return;
  }
  if (nanos - noCandidateSince_ < kNoCandidateNanos) return;
  // Starts the wait anew, so checks do not follow in every frame. With a wait since 5 s, a step at
  // exactly 6 s still returns, and one a nanosecond later starts the check.
  noCandidateSince_ = -1;
  if (const std::shared_ptr<Person> best = firstWithGreatest(persons_, bodyScore)) startRealPersonCheck(best, frame);
}

void PersonTracker::takeAsTarget(const Person& person) {
  targetIdentity_ = person.getIdentity();
  // An automatic choice overrides the operator's earlier deselection.
  targetManuallyDeselected_.store(false);
  noCandidateSince_ = -1;
}

void PersonTracker::startRealPersonCheck(const std::shared_ptr<Person>& person, const input::VideoFramePtr& frame) {
  const std::int32_t id = person->getId();
  runtime::Future<std::optional<bool>> check;
  try {
    check = poseEstimationService_.verifyRealPerson(frame, person->getBody());
  } catch (const std::exception& error) {
    trackingLogger().error("Person %d real person check failed: %s", id, error.what());
    return;
  }
  // The check holds the person and the guard, never the tracker itself: the tracker may be gone when it ends.
  check.onComplete([guard = guard_, person, id](const runtime::Future<std::optional<bool>>& done) {
    if (done.hasError()) {
      trackingLogger().error("Person %d real person check failed: %s", id, core::errorMessage(done.error()));
      return;
    }
    const std::optional<bool> real = done.get();
    trackingLogger().info("Person %d real person check: %s", id, real ? (*real ? "true" : "false") : "null");
    // An empty answer also differs from true, so "unknown" counts like "no".
    if (real != true) return;
    std::lock_guard lock(guard->mutex);
    // A target may have been found while the check ran, and that one stays. Otherwise the person's
    // identity as of now is taken, not the one it had when the check began.
    if (guard->tracker != nullptr && guard->tracker->targetPersonLocked() == nullptr) {
      guard->tracker->targetIdentity_ = person->getIdentity();
    }
  });
}

// The caller must hold the lock. The result is null both without a target and when no tracked
// person has the target's identity at the moment.
std::shared_ptr<Person> PersonTracker::targetPersonLocked() const {
  if (targetIdentity_ == nullptr) return nullptr;
  for (const std::shared_ptr<Person>& person : persons_) {
    if (person->stepIdentity() == targetIdentity_) return person;
  }
  return nullptr;
}

std::shared_ptr<Person> PersonTracker::getTargetPerson() const {
  std::lock_guard lock(guard_->mutex);
  return targetPersonLocked();
}

std::vector<std::shared_ptr<Person>> PersonTracker::getPersons() const {
  std::lock_guard lock(guard_->mutex);
  return persons_;
}

bool PersonTracker::hasPersons() const {
  std::lock_guard lock(guard_->mutex);
  return !persons_.empty();
}

std::shared_ptr<const PoseEstimatorResult> PersonTracker::getLastResult() const {
  std::lock_guard lock(guard_->mutex);
  return lastResult_;
}

std::vector<std::shared_ptr<Identity>> PersonTracker::getIdentities() const {
  std::lock_guard lock(guard_->mutex);
  return identities_;
}

std::vector<std::shared_ptr<IdentityMixUp>> PersonTracker::getMixUps() const {
  std::lock_guard lock(guard_->mutex);
  return mixUps_;
}

std::shared_ptr<Identity> PersonTracker::getTargetIdentity() const {
  std::lock_guard lock(guard_->mutex);
  return targetIdentity_;
}

void PersonTracker::setTargetById(std::int32_t id) {
  std::lock_guard lock(guard_->mutex);
  if (id == -1) {
    targetIdentity_ = nullptr;
  } else {
    const auto person = std::find_if(persons_.begin(), persons_.end(),
                                     [id](const std::shared_ptr<Person>& p) { return p->getId() == id; });
    if (person != persons_.end()) targetIdentity_ = (*person)->getIdentity();
  }
  // Follows from the outcome and not from the id given: an unknown id keeps a present target and
  // gives false, but without a target it gives true.
  targetManuallyDeselected_.store(targetIdentity_ == nullptr);
}

void PersonTracker::reset() {
  std::lock_guard lock(guard_->mutex);
  persons_.clear();
  personEntities_.clear();
  targetIdentity_ = nullptr;
  // With no loss on record, automatic selection need not wait a second for the first persons after
  // the reset.
  targetLostAt_.store(-1);
  lastResult_ = nullptr;
  matcher_.reset();
}

std::string PersonTracker::mixUpLabel() const {
  std::lock_guard lock(guard_->mutex);
  std::string label;
  for (const std::shared_ptr<IdentityMixUp>& mixUp : mixUps_) {
    // The separator goes before every entry but the first; two mix-ups give "A, B (2)".
    if (!label.empty()) label += ", ";
    label += mixUp->toString();
  }
  return label + " (" + std::to_string(mixUps_.size()) + ")";
}

void PersonTracker::draw(cv::Mat& image) const {
  std::lock_guard lock(guard_->mutex);
  for (const std::shared_ptr<Person>& person : persons_) person->draw(image);
  // mixUpLabel takes the lock that draw already holds, which works only because the mutex is
  // recursive.
  const std::string label = mixUpLabel();
  // The black bar covers the rows from 40 to 10 above the bottom edge. It is drawn after the
  // persons, so they cannot cover the label, whose baseline lies 20 rows above the edge.
  cv::rectangle(image, cv::Point(5, image.rows - 40), cv::Point(image.cols - 5, image.rows - 10), cv::Scalar(0, 0, 0),
                cv::FILLED);
  cv::putText(image, label, cv::Point(10, image.rows - 20), cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(0, 128, 0), 2);
}

}  // namespace tavo::tracking
