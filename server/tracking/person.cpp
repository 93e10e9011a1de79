/*
 * Keeps the current state of one tracked person and feeds it from the pose matched in each frame.
 * update sends a pose to updateWithPose and a missing detection to markNotSeen; the first derives
 * its values without a lock and then stores them together under mutex_, so the getters, which copy
 * under the same lock, see one frame at a time. Visibility flags, identity and face embedding are
 * atomics outside that lock. updatePtzPosition reads the stored body and tracking point, so it
 * belongs after update for the same frame. The shouldComputeReId methods decide whether a pose is
 * worth an embedding, and draw paints the state for debugging.
 */
#include "tracking/person.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "detection/pose/key_point_location.h"
#include "detection/rectangle.h"
#include "geometry/math_utils.h"
#include "tracking/exact_cast.h"
#include "tracking/identity_mix_up.h"
#include "tracking/tracking_logger.h"

namespace tavo::tracking {
namespace {

using detection::BoundingBox;
using detection::KeyPoint;
using detection::pose::KeyPointLocation;
using detection::pose::Pose;
using L = KeyPointLocation;

// The first entry seeds torsoOfAllKeyPoints, and the array's size is both the list capacity and
// the number of usable points that torsoBoxOf takes as complete.
constexpr std::array<KeyPointLocation, 6> kTorsoKeyPoints = {L::LEFT_SHOULDER, L::RIGHT_SHOULDER, L::LEFT_HIP,
                                                             L::RIGHT_HIP,     L::LEFT_KNEE,      L::RIGHT_KNEE};
constexpr float kUsableScore = 0.15f;
// In fractions of the frame: a wrist must lie strictly between 0.05 and 0.95 on both axes to count
// as visible.
constexpr float kWristMargin = 0.05f;
constexpr float kArmBoxWidening = 2.3f;

// draw picks colours by key % 10, so the number of entries and that divisor must change together.
const std::array<cv::Scalar, 10> kDebugPalette = {cv::Scalar(53, 57, 229, 255),   cv::Scalar(147, 53, 40, 255),
                                                  cv::Scalar(47, 139, 85, 255),   cv::Scalar(0, 255, 255, 255),
                                                  cv::Scalar(0, 165, 255, 255),   cv::Scalar(0, 0, 0, 255),
                                                  cv::Scalar(255, 0, 255, 255),   cv::Scalar(0, 128, 0, 255),
                                                  cv::Scalar(255, 255, 255, 255), cv::Scalar(231, 231, 231, 255)};
const cv::Scalar kLabelColour(147, 53, 40, 255);

// A NaN coordinate or score fails these comparisons, so such a point is not visible.
bool isKeyPointVisible(const KeyPoint& point) {
  return point.score() > kUsableScore && point.x() > kWristMargin && point.x() < 1 - kWristMargin &&
         point.y() > kWristMargin && point.y() < 1 - kWristMargin;
}

// A point on the edge counts as inside. NaN fails all four comparisons and also counts as inside,
// so callers test visibility first.
bool isOutside(const KeyPoint& point, const BoundingBox& box) {
  return point.x() < box.xMin() || point.x() > box.xMax() || point.y() < box.yMin() || point.y() > box.yMax();
}

// Person::isTorsoKeyPointUsable, here where the torso box can inline it for its six points of every frame.
bool usableForTorso(const KeyPoint& point) {
  // NaN and the infinities fail the range by themselves.
  auto inFrame = [](float value) { return value >= 0.0f && value <= 1.0f; };
  // Unlike the wrist test there is no margin: a shoulder at exactly 0 or 1 is still usable.
  return point.score() > kUsableScore && inFrame(point.x()) && inFrame(point.y());
}

// What one pose says about the arms: computed before the person's lock is taken.
struct ArmState {
  // With everything false by default, the early return in armStateOf means neither visible nor
  // extended.
  bool leftVisible = false;
  bool rightVisible = false;
  bool leftExtended = false;
  bool rightExtended = false;
};

// Takes the torso points whatever their score or position, unlike torsoBoxOf, which skips unusable
// ones. The two agree only when all points are usable.
detection::Rectangle torsoOfAllKeyPoints(const Pose& pose) {
  // Plain comparisons unless Rectangle::containing's total order would differ, as for the critical box: every pose
  // with a wrist in view and a torso point out of the frame comes here.
  const KeyPoint& first = pose.getKeyPoint(kTorsoKeyPoints[0]);
  detection::PlainExtremes plain(first.x(), first.y());
  for (std::size_t i = 1; i < kTorsoKeyPoints.size(); ++i) {
    const KeyPoint& point = pose.getKeyPoint(kTorsoKeyPoints[i]);
    plain.add(point.x(), point.y());
  }
  if (plain.agreesWithTotalOrder()) return {plain.xMin, plain.yMin, plain.xMax, plain.yMax};
  detection::KeyPointList<kTorsoKeyPoints.size()> points;
  for (const KeyPointLocation location : kTorsoKeyPoints) points.push_back(pose.getKeyPoint(location));
  return detection::Rectangle::containing(points.points());
}

// `torsoOfAll` is the rectangle around all the torso key points, when already known.
ArmState armStateOf(const Pose& pose, const std::optional<detection::Rectangle>& torsoOfAll) {
  const KeyPoint& left = pose.getKeyPoint(L::LEFT_WRIST);
  const KeyPoint& right = pose.getKeyPoint(L::RIGHT_WRIST);
  ArmState state{.leftVisible = isKeyPointVisible(left), .rightVisible = isKeyPointVisible(right)};
  // Without a visible wrist nothing can be extended, so the rectangle is never computed.
  if (!state.leftVisible && !state.rightVisible) return state;
  const detection::Rectangle torso = torsoOfAll ? *torsoOfAll : torsoOfAllKeyPoints(pose);
  // BoundingBox takes xMin, xMax, yMin, yMax, while Rectangle takes xMin, yMin, xMax, yMax;
  // swapping the orders compiles without complaint.
  const BoundingBox armBox =
      BoundingBox(torso.xMin(), torso.xMax(), torso.yMin(), torso.yMax(), 0.0f).scaled(kArmBoxWidening, 1.0f);
  // Extended implies visible. isOutside also tests y, so a wrist above or below the box counts as
  // well as one beside it.
  state.leftExtended = state.leftVisible && isOutside(left, armBox);
  state.rightExtended = state.rightVisible && isOutside(right, armBox);
  return state;
}

// deriveTorsoBoundingBox, setting `ofAll` to the rectangle around all the torso key points when every one is
// usable: the arm box needs that rectangle too.
std::optional<BoundingBox> torsoBoxOf(const Pose& pose, std::optional<detection::Rectangle>& ofAll) {
  // Usable points lie within 0 to 1, so none is NaN and plain comparisons find Rectangle::containing's extremes,
  // but for a zero, whose sign its order weighs: then it decides.
  std::size_t count = 0;
  float xMin = 0.0f;
  float xMax = 0.0f;
  float yMin = 0.0f;
  float yMax = 0.0f;
  for (const KeyPointLocation location : kTorsoKeyPoints) {
    const KeyPoint& point = pose.getKeyPoint(location);
    if (!usableForTorso(point)) continue;
    const float x = point.x();
    const float y = point.y();
    // The first usable point sets all extremes. Starting from the zeros above would pull the
    // minima down: points at x 0.4 and 0.6 would give xMin 0 instead of 0.4.
    if (count++ == 0) {
      xMin = xMax = x;
      yMin = yMax = y;
      continue;
    }
    xMin = x < xMin ? x : xMin;
    yMin = y < yMin ? y : yMin;
    xMax = x > xMax ? x : xMax;
    yMax = y > yMax ? y : yMax;
  }
  // A single point spans no area.
  if (count < 2) return std::nullopt;
  const float score = pose.getScore();
  detection::Rectangle r(xMin, yMin, xMax, yMax);
  // 0.0 and -0.0 compare equal, and both pass the range test, so this catches either sign.
  if (xMin == 0.0f || yMin == 0.0f || xMax == 0.0f || yMax == 0.0f) {
    detection::KeyPointList<kTorsoKeyPoints.size()> usable;
    for (const KeyPointLocation location : kTorsoKeyPoints) {
      const KeyPoint& point = pose.getKeyPoint(location);
      if (usableForTorso(point)) usable.push_back(point);
    }
    r = detection::Rectangle::containing(usable.points());
  }
  // Set before the checks below, so armStateOf can reuse the rectangle even when the box itself is
  // refused.
  if (count == kTorsoKeyPoints.size()) ofAll = r;
  const bool finite = std::isfinite(r.xMin()) && std::isfinite(r.xMax()) && std::isfinite(r.yMin()) &&
                      std::isfinite(r.yMax()) && std::isfinite(score);
  // The points lie within 0 to 1, so the finite test matters mainly for the pose's score. Two
  // usable points both at x 0.5 give width 0 and therefore no box.
  if (!finite || !(r.xMax() - r.xMin() > 0) || !(r.yMax() - r.yMin() > 0)) return std::nullopt;
  return BoundingBox(r.xMin(), r.xMax(), r.yMin(), r.yMax(), score);
}

// Another pose (by address) whose body box intersects the pose's; never without a box on both.
bool overlapsBody(const Pose& pose, const Pose& other) {
  // `pose` must be the element of the list itself: a copy would have another address, overlap its
  // own original and so always be turned down.
  if (&other == &pose || !pose.boundingBox() || !other.boundingBox()) return false;
  return other.boundingBox()->intersects(*pose.boundingBox());
}

// Only this thread writes the flags, so an unchanged one needs no store, which costs a full fence every frame.
void storeIfChanged(std::atomic<bool>& flag, bool value) {
  if (flag.load(std::memory_order_relaxed) != value) flag.store(value);
}

// Turns fractions of the frame into pixels, cutting off decimals, then adds the offset in pixels:
// x 0.5 in a 1920 wide image with dx 10 gives 970.
cv::Point pixelAt(const cv::Mat& image, double x, double y, int dx, int dy) {
  return {static_cast<int>(image.cols * x) + dx, static_cast<int>(image.rows * y) + dy};
}

void putLabel(cv::Mat& image, const std::string& text, cv::Point at, const cv::Scalar& colour) {
  cv::putText(image, text, at, cv::FONT_HERSHEY_SIMPLEX, 0.6, colour, 2);
}

}  // namespace

// The identity is not told about its person here; setIdentity does that.
Person::Person(std::int32_t id, std::shared_ptr<Identity> identity) : id_(id), identity_(std::move(identity)) {}

// A null detection means that the person was not matched in this frame. Calls must come from one
// thread, as storeIfChanged relies on a single writer.
void Person::update(const detection::Trackable* detection, std::int64_t nanos) {
  if (detection == nullptr) {
    markNotSeen(nanos);
    return;
  }
  const auto* pose = exactCast<const Pose>(detection);
  // Thrown before any member is touched, so the person keeps its previous state. The cast to a box
  // only serves the message.
  if (pose == nullptr) {
    const auto* box = dynamic_cast<const BoundingBox*>(detection);
    throw std::invalid_argument("Unexpected value: " +
                                (box ? box->toString() : std::string("a detection without a pose")));
  }
  updateWithPose(*pose, nanos);
}

void Person::updateWithPose(const Pose& pose, std::int64_t nanos) {
  // Everything derived from the pose is computed before the lock, which readers share.
  const KeyPoint& leftEar = pose.getKeyPoint(L::LEFT_EAR);
  const KeyPoint& rightEar = pose.getKeyPoint(L::RIGHT_EAR);
  // Filled by torsoBoxOf and read by armStateOf further down, so that order must stay. It remains
  // empty when a torso point is unusable, and armStateOf then computes its own rectangle.
  std::optional<detection::Rectangle> torsoOfAll;
  const std::optional<BoundingBox> torso = torsoBoxOf(pose, torsoOfAll);
  const BoundingBox& face = pose.getFaceBoundingBox();
  const KeyPoint trackingPoint = pose.getTrackingPoint();
  const BoundingBox head = pose.getHeadBoundingBox();
  const float headHeight = pose.getHeadHeightEstimate();
  const HeadDirection direction = headDirectionFromPose(pose);
  const ArmState arms = armStateOf(pose, torsoOfAll);
  const KeyPoint& leftWrist = pose.getKeyPoint(L::LEFT_WRIST);
  const KeyPoint& rightWrist = pose.getKeyPoint(L::RIGHT_WRIST);
  {
    std::lock_guard lock(mutex_);
    leftEar_.update(leftEar.x(), leftEar.y());
    rightEar_.update(rightEar.x(), rightEar.y());
    // A pose without a body box leaves the last body as it is, whereas a missing torso is marked
    // as not seen.
    if (pose.boundingBox()) {
      const BoundingBox& box = *pose.boundingBox();
      body_.update(box.xMin(), box.xMax(), box.yMin(), box.yMax(), box.score());
    }
    if (torso) {
      torso_.update(torso->xMin(), torso->xMax(), torso->yMin(), torso->yMax(), torso->score());
    } else {
      torso_.markNotSeen(nanos);
    }
    face_.update(face.xMin(), face.xMax(), face.yMin(), face.yMax(), face.score());
    trackingPoint_.update(trackingPoint.x(), trackingPoint.y());
    head_.update(head.xMin(), head.xMax(), head.yMin(), head.yMax(), head.score());
    headHeight_.update(headHeight, nanos);
    headDirection_.update(direction);
    // A hidden wrist keeps its last position, so readers need the visibility flag to know whether
    // that position is current.
    if (arms.leftVisible) leftWrist_.update(leftWrist.x(), leftWrist.y());
    if (arms.rightVisible) rightWrist_.update(rightWrist.x(), rightWrist.y());
  }
  // Seen from the front, a person's left ear has the larger x in an unmirrored image, so the
  // reverse order means the back is turned. These flags are set after the lock is released: a
  // reader may briefly combine new positions with old flags.
  storeIfChanged(backTurned_, pose.getEarLeft().x() < pose.getEarRight().x());
  storeIfChanged(leftWristVisible_, arms.leftVisible);
  storeIfChanged(rightWristVisible_, arms.rightVisible);
  storeIfChanged(leftWristExtended_, arms.leftExtended);
  storeIfChanged(rightWristExtended_, arms.rightExtended);
  storeIfChanged(faceVisible_, pose.faceVisible());
}

// Clears the wrist flags and marks body and torso. Ears, face, head, tracking point and the
// remaining flags keep their last values, so body_ is what tells whether the person is in view.
void Person::markNotSeen(std::int64_t nanos) {
  storeIfChanged(leftWristExtended_, false);
  storeIfChanged(rightWristExtended_, false);
  storeIfChanged(leftWristVisible_, false);
  storeIfChanged(rightWristVisible_, false);
  {
    std::lock_guard lock(mutex_);
    body_.markNotSeen(nanos);
    torso_.markNotSeen(nanos);
  }
  trackingLogger().debug("Person %d not seen", id_);
}

// Same rules as in updateWithPose; the rectangle of all points is only a by-product and is
// dropped.
std::optional<BoundingBox> Person::deriveTorsoBoundingBox(const Pose& pose) {
  std::optional<detection::Rectangle> ofAll;
  return torsoBoxOf(pose, ofAll);
}

bool Person::isTorsoKeyPointUsable(const KeyPoint& point) {
  return usableForTorso(point);
}

// No camera state gives an empty position, which recordPtzPositionLocked records as no position.
Person::CameraView Person::cameraViewOf(const ptz::PTZState* state) {
  if (state == nullptr) return {};
  std::optional<geometry::PTZPosition> position = state->getCurrentPosition();
  return {std::move(position), state->getFrameAspectRatio()};
}

void Person::updatePtzPosition(const ptz::PTZState* state) {
  // The camera is queried before the person's lock is taken, so the two are not held together.
  const CameraView camera = cameraViewOf(state);
  std::lock_guard lock(mutex_);
  recordPtzPositionLocked(camera);
}

// The caller must hold mutex_.
void Person::recordPtzPositionLocked(const CameraView& camera) {
  // -1 stands for a body in view. For an unseen person the tracking point is left over from an
  // earlier frame and would be paired with a newer camera position, so an empty entry is recorded
  // instead.
  if (!camera.position || body_.notSeenSince() != -1) {
    ptzPosition_.update(std::nullopt);
    return;
  }
  ptzPosition_.update(geometry::MathUtils::framePointToAbsolute(
      geometry::Point(trackingPoint_.getX(), trackingPoint_.getY()), *camera.position, camera.aspectRatio));
}

void Person::updateFaceEmbedding(const std::optional<Embedding>& embedding, std::int64_t nanos) {
  // Recorded even when no embedding came, so it is the time of the last attempt, not of the last
  // success.
  lastFaceEmbeddingUpdate_.store(nanos);
  // Only the face-recognition worker writes it, so reading and replacing it needs no lock.
  const std::shared_ptr<const Embedding> current = faceEmbedding_.load();
  // An absent embedding clears the stored one; the first embedding after that is taken as it is,
  // with nothing to blend.
  if (current == nullptr || !embedding) {
    faceEmbedding_.store(embedding ? std::make_shared<const Embedding>(*embedding) : nullptr);
    return;
  }
  // The blend is made on a copy, because readers may still hold the current embedding, which must
  // not change under them.
  auto blended = std::make_shared<Embedding>(*current);
  blended->updateRunningAverage(*embedding, 0.8f);
  faceEmbedding_.store(std::move(blended));
}

// `identity` must not be null. Its person number and lost time are written before it is published,
// so whoever loads it from this person finds them set. The identity being replaced is not changed
// here; releasing it is up to the caller.
void Person::setIdentity(std::shared_ptr<Identity> identity, std::int64_t nanos) {
  identity->setPersonId(id_);
  identity->setLostSince(-1);
  identity_.store(std::move(identity));
  lastIdentityChange_.store(nanos);
}

// The cadence is asked first, and the scan over the other poses runs only when an embedding is
// due. `pose` must be an element of `poses`, as overlapsBody recognises it by address.
bool Person::shouldComputeReId(const Pose& pose, const std::vector<Pose>& poses, std::int64_t nanos) const {
  if (!getIdentity()->shouldRequestReIdEmbedding(pose, nanos)) return false;
  return std::none_of(poses.begin(), poses.end(), [&pose](const Pose& other) { return overlapsBody(pose, other); });
}

bool Person::shouldComputeReId(const Pose& pose, const std::vector<FrameBody>& bodies, std::int64_t nanos,
                               const IdentityMixUp* stepMixUp) const {
  // Both tests only read, so the overlap scan, which takes no lock and settles most persons of a crowd, comes
  // first.
  if (const auto& body = pose.boundingBox()) {
    // A pose without a body box skips the scan and is judged by the cadence alone.
    const detection::BoundingBox& box = *body;
    // As BoundingBox::intersects, other box first.
    const bool overlapped = std::any_of(bodies.begin(), bodies.end(), [&](const FrameBody& other) {
      // Strict comparisons: boxes that merely touch, one ending at x 0.4 where the other begins,
      // do not overlap.
      return other.pose != &pose && other.xMin < box.xMax() && other.xMax > box.xMin() && other.yMin < box.yMax() &&
             other.yMax > box.yMin();
    });
    if (overlapped) return false;
  }
  return stepIdentity()->shouldRequestReIdEmbedding(pose, nanos, stepMixUp);
}

// An overlap counts as a possible change, since the identity may sit on the wrong person from then
// on. With a change at 3 s and an overlap at 5 s the result is 5 s; an unrecorded overlap, -1,
// loses to any real time.
std::int64_t Person::getLastIdentityChange() const {
  const std::int64_t changed = lastIdentityChange();
  const std::shared_ptr<Identity> identity = getIdentity();
  const std::shared_ptr<IdentityMixUp> mixUp = identity ? identity->mixUp() : nullptr;
  if (mixUp == nullptr) return changed;
  return std::max(changed, mixUp->getLastOverlap(*identity));
}

// The same with a mix-up the caller already has; null means that the identity is in none.
std::int64_t Person::getLastIdentityChange(const IdentityMixUp* stepMixUp) const {
  const std::int64_t changed = lastIdentityChange();
  if (stepMixUp == nullptr) return changed;
  return std::max(changed, stepMixUp->getLastOverlap(*stepIdentity()));
}

// This and the following getters return a copy made under the lock. Each call locks anew, so
// values from two calls may belong to different frames.
TrackingPoint Person::getTrackingPoint() const {
  std::lock_guard lock(mutex_);
  return trackingPoint_;
}

TrackingPoint Person::getLeftEar() const {
  std::lock_guard lock(mutex_);
  return leftEar_;
}

TrackingPoint Person::getRightEar() const {
  std::lock_guard lock(mutex_);
  return rightEar_;
}

TrackingPoint Person::getLeftWrist() const {
  std::lock_guard lock(mutex_);
  return leftWrist_;
}

TrackingPoint Person::getRightWrist() const {
  std::lock_guard lock(mutex_);
  return rightWrist_;
}

TrackingBoundingBox Person::getBody() const {
  std::lock_guard lock(mutex_);
  return body_;
}

TrackingBoundingBox Person::getTorso() const {
  std::lock_guard lock(mutex_);
  return torso_;
}

TrackingBoundingBox Person::getFace() const {
  std::lock_guard lock(mutex_);
  return face_;
}

TrackingBoundingBox Person::getHead() const {
  std::lock_guard lock(mutex_);
  return head_;
}

TrackingValue Person::getHeadHeight() const {
  std::lock_guard lock(mutex_);
  return headHeight_;
}

SlidingPTZPosition Person::getPtzPosition() const {
  std::lock_guard lock(mutex_);
  return ptzPosition_;
}

// Reads the limits under one lock, so they describe the same set of positions.
Person::PtzRange Person::getPtzRange() const {
  std::lock_guard lock(mutex_);
  return {ptzPosition_.getMinPan(), ptzPosition_.getMaxPan(), ptzPosition_.getMinTilt(), ptzPosition_.getMaxTilt()};
}

std::optional<geometry::PTZPosition> Person::getMeanPtzPosition() const {
  std::lock_guard lock(mutex_);
  return ptzPosition_.getMeanPosition();
}

HeadDirection Person::getHeadDirection() const {
  std::lock_guard lock(mutex_);
  return headDirection_.direction();
}

// Returns just the coordinate, which spares the caller a copy of the whole tracking point.
double Person::getLeftWristX() const {
  std::lock_guard lock(mutex_);
  return leftWrist_.getX();
}

double Person::getRightWristX() const {
  std::lock_guard lock(mutex_);
  return rightWrist_.getX();
}

std::string Person::toString() const {
  // The face text is built before locking, which keeps the lock short; the fields read under it
  // belong together.
  const FaceId faceId = getFaceId();
  std::string faceText = "null";
  if (faceId) {
    faceText = "FaceIdEntity{id=" + (faceId->getId() ? std::to_string(*faceId->getId()) : std::string("null")) +
               ", name=" + faceId->getName() + "}";
  }
  std::lock_guard lock(mutex_);
  return "Person{id=" + std::to_string(id_) + ", body=" + body_.toString() +
         ", trackingPoint=" + trackingPoint_.toString() +
         ", headDirection=" + tracking::toString(headDirection_.direction()) + ", faceId=" + faceText + "}";
}

// For person 12 with identity 4, two embeddings, a finished reappearance check and a mix-up with
// identity 7, the label is "12 I4?!(2) (I4, I7)".
std::string Person::drawLabel() const {
  const std::shared_ptr<Identity> identity = getIdentity();
  const std::size_t count = identity->reIdEmbeddingCount();
  std::string label = std::to_string(id_) + " I" + std::to_string(identity->id());
  if (count < Identity::kSufficientEmbeddings) label += "?";
  if (identity->reappearanceChecked()) label += "!";
  label += "(" + std::to_string(count) + ")";
  if (const std::shared_ptr<IdentityMixUp> mixUp = identity->mixUp()) {
    std::string members;
    for (const std::shared_ptr<Identity>& member : mixUp->getIdentities()) {
      if (!members.empty()) members += ", ";
      members += "I" + std::to_string(member->id());
    }
    label += " (" + members + ")";
  }
  return label;
}

void Person::draw(cv::Mat& image) const {
  const FaceId faceId = getFaceId();
  // The colour follows the recognised face when there is one, otherwise the identity. A face
  // without an id gives -1, which keeps the black primary colour set below.
  std::int64_t key = getIdentity()->id();
  if (faceId) key = faceId->getId() ? *faceId->getId() : -1;
  cv::Scalar primary(0, 0, 0, 255);
  cv::Scalar secondary = kDebugPalette[0];
  if (key != -1) {
    // Key 19 takes entries 9 and 0. The remainder is used as an index, so keys other than -1 must
    // not be negative.
    primary = kDebugPalette[static_cast<std::size_t>(key % 10)];
    secondary = kDebugPalette[static_cast<std::size_t>((key + 1) % 10)];
  }
  // Everything is copied out first, so no lock of the person is held while drawing.
  const std::string label = drawLabel();
  const TrackingPoint point = getTrackingPoint();
  const TrackingBoundingBox face = getFace();
  const TrackingBoundingBox body = getBody();
  const double headHeight = getHeadHeight().value();

  if (faceId)
    putLabel(image, std::to_string(key) + " face", pixelAt(image, point.getX(), point.getY(), 10, 10), primary);
  face.draw(image, primary, true);
  putLabel(image, label, pixelAt(image, point.getX(), point.getY(), 10, 25), kLabelColour);
  body.draw(image, primary, false);
  point.draw(image, secondary);
  // The head height is a fraction of the image height, centred on the tracking point: at y 0.5
  // with height 0.25 in an 800 pixel high image the line runs from 300 to 500.
  const cv::Point top = pixelAt(image, point.getX(), point.getY() - headHeight / 2, 0, 0);
  const cv::Point bottom = pixelAt(image, point.getX(), point.getY() + headHeight / 2, 0, 0);
  cv::line(image, top, bottom, secondary, 2);
  putLabel(image, fmt::format("{:.2f}", headHeight), {top.x + 10, top.y}, secondary);
}

}  // namespace tavo::tracking
