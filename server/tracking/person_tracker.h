#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "detection/pose/pose.h"
#include "detection/pose/pose_estimator_result.h"
#include "input/video_frame.h"
#include "ptz/ptz_state.h"
#include "runtime/executor.h"
#include "runtime/future.h"
#include "tracking/embedding_services.h"
#include "tracking/identity.h"
#include "tracking/identity_mix_up.h"
#include "tracking/person.h"
#include "tracking/person_recorder.h"
#include "tracking/real_person_check.h"
#include "tracking/sort_trackable_matcher.h"
#include "tracking/tracker.h"

namespace tavo::tracking {

// The tracker of persons of one device. Its component feeds it the pose result of every analysed frame with the
// frame and the camera's state; it keeps the tracked persons with stable identities, asks for face recognition
// and re-identification crops, resolves swapped identities, forgets persons that are gone and chooses the target
// that directors, automatic cutting and the live state follow (getTargetPerson).
//
// The target is held as an identity, so it survives the re-creation of its person and moves with an identity
// swap. Every operation holds the tracker's one re-entrant lock for its whole run; readers get copies (the
// persons list, the last result) and read persons without that lock. The real person check completes on the pose
// service's threads and takes the lock again, unless the tracker is gone by then.
class PersonTracker final : public Tracker {
 public:
  static constexpr double kCandidateScore = 0.42;
  static constexpr float kLostScore = 0.02f;
  static constexpr std::int64_t kLostAfterNanos = 1'000'000;
  static constexpr std::int64_t kIdentityMemoryNanos = 60'000'000'000;
  static constexpr std::int64_t kReselectNanos = 1'000'000'000;
  static constexpr std::int64_t kNoCandidateNanos = 1'000'000'001;
  static constexpr std::int64_t kFaceRequestNanos = 2'000'000'001;

  // The collaborators must outlive the tracker.
  PersonTracker(FaceRecognitionService& faceRecognitionService, RealPersonCheck& poseEstimationService,
                ReIdService& reIdService);
  ~PersonTracker() override;
  PersonTracker(const PersonTracker&) = delete;
  PersonTracker& operator=(const PersonTracker&) = delete;

  // One tracking step on the thread that delivers the result. The poses the tracker follows (filtered, inside
  // the detection limits) have their box scores raised to min(1, 1.5 x score); getLastResult holds them so.
  // Throws std::invalid_argument without a result or frame; an error of a step ends that step.
  void update(const std::shared_ptr<const detection::pose::PoseEstimatorResult>& result,
              const input::VideoFramePtr& frame, const ptz::PTZState* ptzState);
  // Removes every person and the target and restarts the SORT track ids; identities, mix-ups and settings stay.
  void reset();

  // Records five crops of the target's face from the following updates (a second apart, face visible); what
  // becomes of them is learnNewTargetPerson's. Fails with "No target person set for recording" when a frame comes
  // without a target, and with "Face recording replaced by a newer one" when another recording starts first;
  // cancelling the result stops the recording.
  runtime::Future<std::vector<cv::Mat>> recordTargetPersonFaces();
  FaceRecognitionService& faceRecognitionService() const { return faceRecognitionService_; }
  bool isRecordingFaces() const { return recorder_.isRecording(); }

  // Tracker
  // -1 clears the target; an unknown id leaves it as it is.
  void setTargetById(std::int32_t id) override;
  // Every person, then the mix-ups as a label at the bottom.
  void draw(cv::Mat& image) const override;
  // The mix-ups' text forms joined by ", ", then their number: " (0)" without any.
  std::string mixUpLabel() const;

  std::shared_ptr<Person> getTargetPerson() const;
  // A copy of the list, in the order the persons were added.
  std::vector<std::shared_ptr<Person>> getPersons() const;
  // Whether any person is tracked, without copying the list.
  bool hasPersons() const;
  // Null before the first update and after reset.
  std::shared_ptr<const detection::pose::PoseEstimatorResult> getLastResult() const;
  // The operator's choice left the tracker without a target; cleared when the automatic selection picks one.
  bool isTargetManuallyDeselected() const { return targetManuallyDeselected_.load(); }

  // Copies of the registry and the open mix-ups, for the live state and tests.
  std::vector<std::shared_ptr<Identity>> getIdentities() const;
  std::vector<std::shared_ptr<IdentityMixUp>> getMixUps() const;
  std::shared_ptr<Identity> getTargetIdentity() const;
  std::int64_t getTargetLostAt() const { return targetLostAt_.load(); }

  // Settings, copied in by the component when they change.
  std::int32_t getTargetFaceId() const { return targetFaceId_.load(); }
  void setTargetFaceId(std::int32_t faceId) { targetFaceId_.store(faceId); }
  bool isReIdEnabled() const { return reIdEnabled_.load(); }
  void setReIdEnabled(bool enabled) { reIdEnabled_.store(enabled); }
  bool isFaceIdEnabled() const { return faceIdEnabled_.load(); }
  void setFaceIdEnabled(bool enabled) { faceIdEnabled_.store(enabled); }

  const SortTrackableMatcher& matcher() const { return matcher_; }

 private:
  // The lock, shared with pending real person checks so that one completing late finds out the tracker is gone.
  struct Guard {
    std::recursive_mutex mutex;
    PersonTracker* tracker;
  };

  // A pose's box score raised to min(1, 1.5 x score).
  static float boostedScore(const detection::BoundingBox& box);
  // The result with the poses at `kept` boosted; the result itself when none is kept.
  std::shared_ptr<const detection::pose::PoseEstimatorResult> withBoostedPoses(
      const std::shared_ptr<const detection::pose::PoseEstimatorResult>& result, const std::vector<std::size_t>& kept);
  // `owner` is the shared pointer that holds `person`, which the tasks keep.
  void requestFaceRecognition(Person& person, const std::shared_ptr<TrackedEntity>& owner,
                              const detection::pose::Pose& pose, const input::VideoFrame& frame, std::int64_t nanos);
  void requestReId(Person& person, const std::shared_ptr<TrackedEntity>& owner, const detection::pose::Pose& pose,
                   const std::vector<Person::FrameBody>& bodies, const IdentityMixUp* mixUp,
                   const input::VideoFrame& frame, std::int64_t nanos);
  void checkForReappearance(std::int64_t nanos);
  // Removes the lost persons and the identities forgotten; the others record the camera position.
  void cleanUp(std::int64_t nanos, const ptz::PTZState* ptzState);
  void updateTarget(const input::VideoFramePtr& frame, std::int64_t nanos);
  void selectAnyNewTargetPerson(const input::VideoFramePtr& frame, std::int64_t nanos);
  void takeAsTarget(const Person& person);
  void startRealPersonCheck(const std::shared_ptr<Person>& person, const input::VideoFramePtr& frame);
  std::shared_ptr<Person> targetPersonLocked() const;

  FaceRecognitionService& faceRecognitionService_;
  RealPersonCheck& poseEstimationService_;
  ReIdService& reIdService_;

  // Settings and flags: written from the component's and the operator's threads.
  std::atomic<std::int32_t> targetFaceId_{-1};
  std::atomic<bool> reIdEnabled_{true};
  std::atomic<bool> faceIdEnabled_{false};
  std::atomic<bool> targetManuallyDeselected_{false};
  std::atomic<std::int64_t> targetLostAt_{-1};

  // The rest is guarded by guard_->mutex: a recursive mutex of a shared object that callbacks lock through their
  // own copy of the pointer, which the analysis cannot tie to guard_, so these carry no TAVO_GUARDED_BY.
  std::shared_ptr<Guard> guard_;
  std::vector<std::shared_ptr<Person>> persons_;
  // persons_ as the matcher takes them, changed with it: a step copies no pointer of them.
  SortTrackableMatcher::Entities personEntities_;
  SortTrackableMatcher matcher_;
  std::vector<std::shared_ptr<Identity>> identities_;
  std::vector<std::shared_ptr<IdentityMixUp>> mixUps_;
  PersonRecorder recorder_;
  std::shared_ptr<Identity> targetIdentity_;
  std::int64_t noCandidateSince_ = -1;
  std::shared_ptr<const detection::pose::PoseEstimatorResult> lastResult_;
  // The working lists of update, kept between steps for their capacity.
  std::vector<std::size_t> keptIndices_;
  std::vector<bool> keptMask_;
  std::vector<const detection::pose::Pose*> keptPoses_;
  std::vector<Person::FrameBody> keptBodies_;
  std::vector<const detection::Trackable*> trackables_;
};

}  // namespace tavo::tracking
