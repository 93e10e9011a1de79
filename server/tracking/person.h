#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/mutex.h"
#include "core/shared_slot.h"
#include "db/faces/face_id_entity.h"
#include "detection/bounding_box.h"
#include "detection/embedding/embedding.h"
#include "detection/key_point.h"
#include "detection/pose/pose.h"
#include "ptz/ptz_state.h"
#include "tracking/head_direction.h"
#include "tracking/identity.h"
#include "tracking/sliding_ptz_position.h"
#include "tracking/tracked_entity.h"
#include "tracking/tracking_bounding_box.h"
#include "tracking/tracking_point.h"
#include "tracking/tracking_value.h"

namespace tavo::tracking {

// One tracked person of a device's person tracker: what the noisy pose of each frame says about it, smoothed
// (the head's tracking point, body, torso, face and head boxes, head height, ears, wrists, head direction, the
// camera positions that would centre it), a few flags of the last pose, its re-identification identity and its
// recognised face.
//
// Threads: the tracker's update thread updates it under the tracker's lock; the face-recognition worker writes
// the face embedding, face identity and its time; the re-identification worker reads the identity; directors,
// components and the live state read it from their own threads. The smoothed values change and are copied out
// under the person's own small lock, so a reader gets one consistent copy; what other threads replace is a shared
// pointer swapped under a leaf lock of its own (core::SharedSlot); flags and times are atomics. Always held by a
// std::shared_ptr.
class Person final : public TrackedEntity {
 public:
  using Embedding = detection::embedding::Embedding;
  using FaceId = std::shared_ptr<db::FaceIdEntity>;

  static constexpr float kPositionFactor = 0.32f;
  static constexpr float kHeadPositionFactor = 0.2f;
  static constexpr float kScoreFactor = 0.08f;
  static constexpr double kHeadHeightRate = 1.5;
  static constexpr std::int32_t kPositionSamples = 100;

  Person(std::int32_t id, std::shared_ptr<Identity> identity);

  // TrackedEntity
  std::int32_t getId() const override { return id_; }
  using TrackedEntity::update;
  // Seen with this pose, or (null) not seen in the frame of `nanos`; another kind of detection is refused with
  // std::invalid_argument "Unexpected value: ...".
  void update(const detection::Trackable* detection, std::int64_t nanos) override;
  // "Person{id=7, body=..., trackingPoint=..., headDirection=FORWARD, faceId=null}"
  std::string toString() const override;
  void draw(cv::Mat& image) const override;
  // The identity line of draw: "7 I3?(2)" (identity 3 uncertain with two embeddings), "!" once its reappearance
  // check ran, then its mix-up's members, " (I3, I5)".
  std::string drawLabel() const;

  // Records where the camera would centre the tracking point; nothing while the person is missed or without a
  // camera position.
  void updatePtzPosition(const ptz::PTZState* state);
  // The camera's position and frame shape as one read: the camera's own locks are taken here, before any
  // person's, never inside one.
  struct CameraView {
    std::optional<geometry::PTZPosition> position;
    double aspectRatio = 0.0;
  };
  static CameraView cameraViewOf(const ptz::PTZState* state);
  // The end of the tracker's step: whether `lost(body)` says the person is gone by its smoothed body; if not,
  // updatePtzPosition with `camera`, which the step reads once for all its persons. Only the tracker's thread
  // changes the smoothed values, so it reads them here without the lock, and takes it only to change the camera
  // position: without a camera position or while missed that clears the current one, which, once clear, needs no
  // lock at all.
  template <typename Lost>
  bool updatePtzPositionUnlessLost(const CameraView& camera, Lost lost);
  // From the face-recognition worker: folds `embedding` into the running average (weight 0.8 for the new one,
  // then unit length); none clears it. The time is recorded either way.
  void updateFaceEmbedding(const std::optional<Embedding>& embedding, std::int64_t nanos);
  void setFaceId(FaceId faceId) { faceId_.store(std::move(faceId)); }
  void setLastFaceRecognitionRequest(std::int64_t nanos) { lastFaceRecognitionRequest_.store(nanos); }
  // Binds `identity` to this person: it carries this person's id and is present again.
  void setIdentity(std::shared_ptr<Identity> identity, std::int64_t nanos);

  // Whether to crop this person's `pose` for re-identification now: its identity asks for an embedding and no
  // other pose of the frame (`poses`, compared by address) overlaps it, which would mix two people into one.
  bool shouldComputeReId(const detection::pose::Pose& pose, const std::vector<detection::pose::Pose>& poses,
                         std::int64_t nanos) const;
  // A body box of the frame, laid out flat for the overlap scan that every person's check makes over all of them.
  struct FrameBody {
    const detection::pose::Pose* pose;
    float xMin;
    float yMin;
    float xMax;
    float yMax;
  };
  // The same over the bodies of the frame's poses that have a box, for the tracker's step (see stepIdentity),
  // which gives the mix-up of the person's identity as its matcher holds it (null for none).
  bool shouldComputeReId(const detection::pose::Pose& pose, const std::vector<FrameBody>& bodies, std::int64_t nanos,
                         const IdentityMixUp* stepMixUp) const;
  // The later of its last re-binding and, in a mix-up, its identity's last overlap there.
  std::int64_t getLastIdentityChange() const;
  // The same for the tracker's step, with the mix-up of the identity as the step holds it (null for none).
  std::int64_t getLastIdentityChange(const IdentityMixUp* stepMixUp) const;

  // The box of the torso key points usable in `pose` (at least two), scored with the pose; none otherwise.
  static std::optional<detection::BoundingBox> deriveTorsoBoundingBox(const detection::pose::Pose& pose);
  // Scored above 0.15 with both coordinates finite and within 0 to 1.
  static bool isTorsoKeyPointUsable(const detection::KeyPoint& point);

  // Reads for other threads: copies taken under the person's lock.
  TrackingPoint getTrackingPoint() const;
  TrackingPoint getLeftEar() const;
  TrackingPoint getRightEar() const;
  TrackingPoint getLeftWrist() const;
  TrackingPoint getRightWrist() const;
  TrackingBoundingBox getBody() const;
  TrackingBoundingBox getTorso() const;
  TrackingBoundingBox getFace() const;
  TrackingBoundingBox getHead() const;
  TrackingValue getHeadHeight() const;
  SlidingPTZPosition getPtzPosition() const;
  // The extremes of the recent camera positions (NaN before the first), read without copying the windows.
  struct PtzRange {
    double minPan;
    double maxPan;
    double minTilt;
    double maxTilt;
  };
  PtzRange getPtzRange() const;
  std::optional<geometry::PTZPosition> getMeanPtzPosition() const;
  HeadDirection getHeadDirection() const;
  double getLeftWristX() const;
  double getRightWristX() const;

  std::shared_ptr<Identity> getIdentity() const { return identity_.load(); }
  // The identity for the person tracker's step, which holds the tracker's lock that every change of the identity
  // is made under: read in place, without the slot's lock and a copy.
  const std::shared_ptr<Identity>& stepIdentity() const { return identity_.unguarded(); }
  std::shared_ptr<const Embedding> getFaceEmbedding() const { return faceEmbedding_.load(); }
  FaceId getFaceId() const { return faceId_.load(); }
  std::int64_t lastIdentityChange() const { return lastIdentityChange_.load(); }
  std::int64_t lastFaceRecognitionRequest() const { return lastFaceRecognitionRequest_.load(); }
  std::int64_t lastFaceEmbeddingUpdate() const { return lastFaceEmbeddingUpdate_.load(); }
  bool isBackTurned() const { return backTurned_.load(); }
  bool hasLeftExtendedWrist() const { return leftWristExtended_.load(); }
  bool hasRightExtendedWrist() const { return rightWristExtended_.load(); }
  bool isLeftWristVisible() const { return leftWristVisible_.load(); }
  bool isRightWristVisible() const { return rightWristVisible_.load(); }
  bool isFaceVisible() const { return faceVisible_.load(); }

 private:
  void recordPtzPositionLocked(const CameraView& camera) TAVO_REQUIRES(mutex_);
  // For the tracker's thread, the only writer of the smoothed values (see updatePtzPositionUnlessLost).
  const TrackingBoundingBox& stepBody() const TAVO_NO_THREAD_SAFETY_ANALYSIS { return body_; }
  bool stepRecordChangesNothing(const CameraView& camera) const TAVO_NO_THREAD_SAFETY_ANALYSIS {
    return (!camera.position || body_.notSeenSince() != -1) && !ptzPosition_.getCurrentPosition();
  }
  void updateWithPose(const detection::pose::Pose& pose, std::int64_t nanos);
  void markNotSeen(std::int64_t nanos);

  const std::int32_t id_;

  // Written by the face-recognition worker, the mix-up solution and reappearance; read anywhere.
  core::SharedSlot<std::shared_ptr<Identity>> identity_;
  core::SharedSlot<std::shared_ptr<const Embedding>> faceEmbedding_;
  core::SharedSlot<FaceId> faceId_;
  std::atomic<std::int64_t> lastIdentityChange_{-1};
  std::atomic<std::int64_t> lastFaceRecognitionRequest_{-1};
  std::atomic<std::int64_t> lastFaceEmbeddingUpdate_{-1};

  // Flags of the last pose, written on the tracker's thread.
  std::atomic<bool> backTurned_{false};
  std::atomic<bool> leftWristExtended_{false};
  std::atomic<bool> rightWristExtended_{false};
  std::atomic<bool> leftWristVisible_{false};
  std::atomic<bool> rightWristVisible_{false};
  std::atomic<bool> faceVisible_{false};

  // Smoothed values: changed on the tracker's thread, copied out by readers.
  mutable core::Mutex mutex_;
  TrackingPoint trackingPoint_ TAVO_GUARDED_BY(mutex_);
  TrackingPoint leftEar_ TAVO_GUARDED_BY(mutex_);
  TrackingPoint rightEar_ TAVO_GUARDED_BY(mutex_);
  TrackingPoint leftWrist_ TAVO_GUARDED_BY(mutex_);
  TrackingPoint rightWrist_ TAVO_GUARDED_BY(mutex_);
  TrackingBoundingBox body_ TAVO_GUARDED_BY(mutex_){kPositionFactor, kScoreFactor};
  TrackingBoundingBox torso_ TAVO_GUARDED_BY(mutex_){kPositionFactor, kScoreFactor};
  TrackingBoundingBox face_ TAVO_GUARDED_BY(mutex_){kPositionFactor, kScoreFactor};
  TrackingBoundingBox head_ TAVO_GUARDED_BY(mutex_){kHeadPositionFactor, kScoreFactor};
  TrackingValue headHeight_ TAVO_GUARDED_BY(mutex_){kHeadHeightRate};
  SlidingPTZPosition ptzPosition_ TAVO_GUARDED_BY(mutex_){kPositionSamples};
  SmoothHeadDirection headDirection_ TAVO_GUARDED_BY(mutex_);
};

template <typename Lost>
bool Person::updatePtzPositionUnlessLost(const CameraView& camera, Lost lost) {
  if (lost(stepBody())) return true;
  if (stepRecordChangesNothing(camera)) return false;
  std::lock_guard lock(mutex_);
  recordPtzPositionLocked(camera);
  return false;
}

}  // namespace tavo::tracking
