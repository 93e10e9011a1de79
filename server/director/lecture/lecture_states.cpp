/*
 * Drives a lecture camera through four states: following the lecturer, holding one blackboard
 * preset, gliding along a row of presets, and showing the stage. Each update returns null to stay
 * or a new state, owned by the caller, to replace this one; a new state starts with fresh timers.
 * Turning to the board leads from tracking to a blackboard state, facing the audience long enough
 * leads back, and a lecturer missing too long leads to the stage or a neighbouring board. Waits
 * are kept as start times and compared with the service's nanosecond clock.
 */
#include "director/lecture/lecture_states.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <typeinfo>

#include "core/java_text.h"
#include "director/director_logger.h"
#include "geometry/math_utils.h"
#include "ptz/stateful_ptz_controller.h"

namespace tavo::director::lecture {
namespace {

using geometry::PTZPosition;

// These three are nanoseconds like nanoTime: 5 s before a preset may be replayed, 0.25 s between
// score reports, and 1 s by which one side must lead to count as the lecturer's exit.
constexpr std::int64_t kReplayNanos = 5'000'000'000;
constexpr std::int64_t kScoreReportNanos = 250'000'000;
constexpr std::int64_t kSideNanos = 1'000'000'000;
constexpr double kMinStageSpeed = 0.8;
constexpr double kMaxStageFov = 1.2217304763960306;  // 70 degrees

// More than `seconds` have passed; a double comparison, as the settings are seconds.
bool longerThan(std::int64_t elapsed, double seconds) {
  // The comparison is strict: with 2.5 seconds, an elapsed time of exactly 2,500,000,000 is not
  // enough yet. Even a setting of 0 therefore needs a later update than the one that started the
  // wait.
  return static_cast<double>(elapsed) > seconds * 1e9;
}

// The camera's state when it has a current position.
std::shared_ptr<ptz::PTZState> stateWithPosition(ptz::PTZController& controller) {
  // The cast gives null for a controller that keeps no state, so that case, a missing state and an
  // unknown position look the same to callers. They dereference the position without another
  // check.
  const auto* stateful = dynamic_cast<const ptz::StatefulPTZController*>(&controller);
  std::shared_ptr<ptz::PTZState> state = stateful != nullptr ? stateful->getState() : nullptr;
  if (state == nullptr || !state->getCurrentPosition()) return nullptr;
  return state;
}

// With gesture analysis on, an extended wrist on either side counts as not facing the audience, so
// pointing at the board while looking forward does not end a blackboard state.
bool facesAudience(const tracking::Person& person, const LectureSettings& settings) {
  if (person.isBackTurned()) return false;
  return !(settings.gestureAnalysis() && (person.hasLeftExtendedWrist() || person.hasRightExtendedWrist()));
}

// Whether the lecturer has faced the audience for longer than the switch time; turning away restarts the wait.
bool facedAudienceLongEnough(std::optional<std::int64_t>& since, const tracking::Person& person,
                             const LectureSettings& settings, std::int64_t now) {
  if (!facesAudience(person, settings)) {
    since.reset();
    return false;
  }
  // The start time lives in the calling state; the first facing update only sets it and measures
  // zero.
  if (!since) since = now;
  return longerThan(now - *since, settings.timeTrackingSwitch());
}

std::string feedbackText(const std::vector<LecturePresetFeedback>& feedback) {
  std::string text = "[";
  for (std::size_t i = 0; i < feedback.size(); ++i) {
    if (i > 0) text += ", ";
    text += feedback[i].toString();
  }
  return text + "]";
}

// False for an empty list, so callers test for empty feedback first; otherwise a preset without
// any answer would be logged as played.
bool anyFailed(const std::vector<LecturePresetFeedback>& feedback) {
  return std::any_of(feedback.begin(), feedback.end(), [](const LecturePresetFeedback& f) { return !f.successful; });
}

}  // namespace

std::string LecturePresetFeedback::toString() const {
  return core::RecordText("PresetFeedback").add("successful", successful).add("message", message).str();
}

std::string LectureState::identity() const {
  char address[32];
  std::snprintf(address, sizeof(address), "@%zx", reinterpret_cast<std::uintptr_t>(this));
  std::string type = typeid(*this).name();
  // The mangled name ends in the class's own name, its length before it.
  const std::size_t at = type.rfind("LectureState");
  std::size_t start = at;
  while (start > 0 && std::isalpha(static_cast<unsigned char>(type[start - 1]))) --start;
  // 12 is the length of "LectureState". In a name ending in 20TrackingLectureStateE the walk back
  // over letters stops at the digit 0, which leaves TrackingLectureState.
  if (at != std::string::npos) type = type.substr(start, at + 12 - start);
  return type + address;
}

// --- Tracking ---

std::unique_ptr<LectureState> TrackingLectureState::update(const StateArgs& args) {
  const std::int64_t now = args.service.nanoTime();
  // The state is constructed without a clock, so steady mode can be ended only here, on the first
  // update.
  if (!initialised_) {
    initialised_ = true;
    headTracker_.disableSteadyMode(now);
  }
  const std::shared_ptr<tracking::Person> person = args.targetPerson();
  if (person == nullptr) {
    if (!lostSince_) lostSince_ = now;
    if (longerThan(now - *lostSince_, args.settings->timeSceneChange())) {
      return leave(std::make_unique<LostLectureState>(), args, now);
    }
    // While the lecturer is missing but the wait still runs, the reported score is zeroed on each
    // update.
    updateMovementScore(args, true, now);
    return nullptr;
  }
  lostSince_.reset();
  if (person->isBackTurned()) {
    if (!backwardSince_) backwardSince_ = now;
    if (longerThan(now - *backwardSince_, args.settings->timeTrackingSwitch())) {
      // A failed attempt needs another full wait.
      backwardSince_.reset();
      // Null means that no board fits the position; tracking then carries on below as if the
      // lecturer had not turned.
      if (std::unique_ptr<LectureState> next = updateLecturerLooksBackward(args, *person)) {
        return leave(std::move(next), args, now);
      }
    }
  } else {
    backwardSince_.reset();
  }
  headTracker_.track(*person, args, now);
  // The tracker runs even while the controller is busy, which keeps its speeds current; only the
  // command is held back so that it does not cut into the running action.
  if (!args.controller.isBusyWithAction()) {
    args.controller.setMovement(headTracker_.panSpeed(), headTracker_.tiltSpeed(), headTracker_.zoomSpeed());
  }
  updateMovementScore(args, false, now);
  return nullptr;
}

std::unique_ptr<LectureState> TrackingLectureState::leave(std::unique_ptr<LectureState> next, const StateArgs& args,
                                                          std::int64_t now) {
  // Both exits of update pass through here, so steady mode, borders and score are cleared
  // whichever state follows. The limiter is still null if no person was ever tracked.
  headTracker_.disableSteadyMode(now);
  if (AreaLimiter* limiter = headTracker_.areaLimiter()) limiter->hideBorders();
  updateMovementScore(args, true, now);
  return next;
}

std::unique_ptr<LectureState> TrackingLectureState::updateLecturerLooksBackward(const StateArgs& args,
                                                                                const tracking::Person& person) {
  const std::shared_ptr<ptz::PTZState> state = stateWithPosition(args.controller);
  if (state == nullptr) {
    directorLogger().warn("Tried to switch to blackboard state but no controller state");
    return nullptr;
  }
  const tracking::TrackingPoint point = person.getTrackingPoint();
  // Presets are absolute camera positions, so the lecturer's point in the picture is converted
  // with the current view before the service can compare the two.
  const PTZPosition position = geometry::MathUtils::framePointToAbsolute(
      geometry::Point(point.getX(), point.getY()), *state->getCurrentPosition(), state->getFrameAspectRatio());
  const LectureSettings& settings = *args.settings;
  // In continuous mode only the range of the whole row counts; there is no fallback to a single
  // board.
  if (settings.continuousBlackboard()) {
    if (args.service.isInContinuousBlackboardRange(position, settings.blackboardPresetIds(), args.deviceId,
                                                   &args.controller)) {
      return std::make_unique<ContinuousBlackboardLectureState>();
    }
    return nullptr;
  }
  if (const std::optional<std::int64_t> preset =
          args.service.selectBlackboard(position, settings.blackboardPresetIds(), args.deviceId, &args.controller)) {
    return std::make_unique<BlackboardLectureState>(*preset);
  }
  directorLogger().warn("No blackboard preset out of %s found for lecturer position %s",
                        core::textOf(settings.blackboardPresetIds()), position.toString());
  return nullptr;
}

void TrackingLectureState::updateMovementScore(const StateArgs& args, bool reset, std::int64_t now) {
  if (reset) {
    args.service.sendAdaptiveShotSizeUpdate(args.deviceId, 0.0, false);
    return;
  }
  // -1 means nothing was reported yet, so the first score goes out at once and later ones at most
  // four times a second. A reset bypasses this limit and does not move the timestamp.
  if (lastScoreReport_ != -1 && now - lastScoreReport_ < kScoreReportNanos) return;
  AdaptiveShotSize& adaptive = headTracker_.adaptiveShotSize();
  args.service.sendAdaptiveShotSizeUpdate(args.deviceId, adaptive.score(), adaptive.isReduced());
  lastScoreReport_ = now;
}

// --- Blackboard ---

std::unique_ptr<LectureState> BlackboardLectureState::update(const StateArgs& args) {
  const std::int64_t now = args.service.nanoTime();
  // Set on the first update rather than at construction; trySwitchBlackboard measures a side seen
  // alone from here.
  if (startedAt_ == -1) startedAt_ = now;
  const LectureSettings& settings = *args.settings;
  if (const std::shared_ptr<tracking::Person> person = args.targetPerson()) {
    lostSince_.reset();
    const double x = person->getTrackingPoint().getX();
    // Each timestamp holds the last time near that edge. Between 0.3 and 0.7 neither changes, so
    // crossing the middle does not erase which edge was visited last.
    if (x < 0.3) {
      leftSeen_ = now;
    } else if (x > 0.7) {
      rightSeen_ = now;
    }
    if (facedAudienceLongEnough(frontFacingSince_, *person, settings, now)) {
      return std::make_unique<TrackingLectureState>();
    }
  } else if (longerThan(updateLostTime(args.service, args.deviceId, now), settings.timeSceneChange())) {
    return trySwitchBlackboard(args);
  }
  if (playedAt_ == -1) {
    // The first update plays the preset unless a transition came first. Later ones replay it only
    // when the controller is idle, 5 s have passed and the service says the preset is not applied.
    playPreset(args.service, settings.presetSpeed(), now);
  } else if (!args.controller.isBusyWithAction() && now - playedAt_ > kReplayNanos &&
             !args.service.isPresetApplied(presetId_, args.deviceId)) {
    playPreset(args.service, settings.presetSpeed(), now);
  }
  return nullptr;
}

// Restarting the wait needs both a recent play and a camera still moving, so a move that never
// reports its end can hold the wait back for 5 s after a play at most.
std::int64_t BlackboardLectureState::updateLostTime(LectureDirectorService& service, std::int64_t deviceId,
                                                    std::int64_t now) {
  // A lecturer who drops out while the camera still travels to the preset is not missing yet.
  if (!lostSince_ || (now - playedAt_ < kReplayNanos && service.isStillMovingToPreset(deviceId, presetId_))) {
    lostSince_ = now;
  }
  return now - *lostSince_;
}

void BlackboardLectureState::playPreset(LectureDirectorService& service, double speed, std::int64_t now) {
  // Stamped before the outcome is known, so a failed move also waits the full 5 s before the next
  // try.
  playedAt_ = now;
  const std::vector<LecturePresetFeedback> feedback = service.moveToPreset(presetId_, speed);
  if (feedback.empty()) {
    directorLogger().warn("Failed to play blackboard preset %lld (no feedback)", static_cast<long long>(presetId_));
  } else if (anyFailed(feedback)) {
    directorLogger().warn("Failed to blackboard preset %lld. Feedback: %s", static_cast<long long>(presetId_),
                          feedbackText(feedback));
  } else {
    directorLogger().info("Played blackboard preset %lld", static_cast<long long>(presetId_));
    presetName_ = service.getPresetName(presetId_);
  }
}

std::unique_ptr<LectureState> BlackboardLectureState::trySwitchBlackboard(const StateArgs& args) {
  // Neighbours in this order stand for neighbouring boards: one index lower is the board to the
  // left, one higher the board to the right.
  const std::vector<std::int64_t> ordered =
      args.service.orderPresets(args.settings->blackboardPresetIds(), args.deviceId, &args.controller);
  const auto found = std::find(ordered.begin(), ordered.end(), presetId_);
  const std::int64_t index = found == ordered.end() ? -1 : found - ordered.begin();
  // A side never seen counts from the state's start, so one seen side alone always decides.
  std::int64_t diff = 0;
  if (leftSeen_ && rightSeen_) {
    // Positive means the left edge was visited last: left at 12 s and right at 9 s give 3 s, hence
    // left. A lead of 1 s or less in either direction decides nothing and ends in the stage state.
    diff = *leftSeen_ - *rightSeen_;
  } else if (leftSeen_) {
    // The extra nanosecond gets past the strict comparison below. A left side seen only 0.4 s
    // after the start still gives 1 s plus 1 ns and counts as left.
    diff = std::max(*leftSeen_ - startedAt_, kSideNanos + 1);
  } else if (rightSeen_) {
    diff = -std::max(*rightSeen_ - startedAt_, kSideNanos + 1);
  }
  std::int64_t next;
  if (diff > kSideNanos) {
    // Logs the real time rather than the raised one: 400 ms in the case of 0.4 s.
    const std::int64_t millis = (leftSeen_ && rightSeen_ ? diff : *leftSeen_ - startedAt_) / 1'000'000;
    directorLogger().info("The lecturer went to the left side (was on the left for %lld ms)",
                          static_cast<long long>(millis));
    next = index - 1;
  } else if (diff < -kSideNanos) {
    const std::int64_t millis = (leftSeen_ && rightSeen_ ? -diff : *rightSeen_ - startedAt_) / 1'000'000;
    directorLogger().info("The lecturer went to the right side (was on the right for %lld ms)",
                          static_cast<long long>(millis));
    next = index + 1;
  } else {
    directorLogger().info("The lecturer vanished - cannot switch blackboard (left right diff: %lld ms)",
                          static_cast<long long>(diff / 1'000'000));
    return std::make_unique<LostLectureState>();
  }
  // Leaving the first board to the left gives -1, and leaving the last to the right gives the size
  // of the row; there is no board there, so the stage is shown.
  if (next < 0 || next >= static_cast<std::int64_t>(ordered.size())) {
    directorLogger().info("The next blackboard with index %lld is out of bounds", static_cast<long long>(next));
    return std::make_unique<LostLectureState>();
  }
  return std::make_unique<BlackboardLectureState>(ordered[static_cast<std::size_t>(next)]);
}

// --- Continuous blackboard ---

ContinuousBlackboardLectureState::ContinuousBlackboardLectureState()
    : config_(HeadTrackerConfig::build(0.5f, 0.0, 0.5)) {}

std::unique_ptr<LectureState> ContinuousBlackboardLectureState::update(const StateArgs& args) {
  // A row that cannot be built ends the state before anything moves. Once built, the row stays
  // fixed for this state's lifetime, even if the settings change.
  if (!init(args)) return std::make_unique<LostLectureState>();
  const std::int64_t now = args.service.nanoTime();
  const LectureSettings& settings = *args.settings;
  const std::shared_ptr<tracking::Person> person = args.targetPerson();
  if (person != nullptr) {
    lostSince_.reset();
    // Kept for the time after the lecturer drops out: the pan speed is then still computed from
    // the last known x, so the camera goes on towards the side where they were seen last.
    lastX_ = person->getTrackingPoint().getX();
    if (facedAudienceLongEnough(frontFacingSince_, *person, settings, now)) {
      return std::make_unique<TrackingLectureState>();
    }
  } else {
    if (!lostSince_) lostSince_ = now;
    if (longerThan(now - *lostSince_, settings.timeSceneChange())) return std::make_unique<LostLectureState>();
  }
  track(args);
  // Set after track, so a changed acceleration first counts in the next update.
  panSpeed_.setAccelerationFactor(settings.continuousBlackboardAcceleration());
  panSpeed_.setDecelerationFactor(4 * settings.continuousBlackboardAcceleration());
  return nullptr;
}

bool ContinuousBlackboardLectureState::init(const StateArgs& args) {
  if (initialised_) return true;
  const std::vector<std::int64_t>& ids = args.settings->blackboardPresetIds();
  // Gliding needs two ends to interpolate between.
  if (ids.size() < 2) {
    directorLogger().error("Insufficient number of presets (%d)", static_cast<int>(ids.size()));
    return false;
  }
  std::vector<PTZPosition> positions;
  for (const std::int64_t id : ids) {
    const std::optional<PTZPosition> position = args.service.getPositionForPreset(id, args.deviceId, &args.controller);
    if (!position) {
      directorLogger().error("Could not find at least one preset out of %s", core::textOf(ids));
      return false;
    }
    positions.push_back(*position);
  }
  // Stored only when every preset has a position, so track never sees half a row. The order of the
  // ids is kept, and track takes the first entry as the low end of the pan range and the last as
  // the high end.
  positions_ = std::move(positions);
  initialised_ = true;
  return true;
}

void ContinuousBlackboardLectureState::track(const StateArgs& args) {
  const std::shared_ptr<ptz::PTZState> state = stateWithPosition(args.controller);
  if (state == nullptr || args.controller.isBusyWithAction()) return;
  const LectureSettings& settings = *args.settings;
  const std::shared_ptr<tracking::Person> person = args.targetPerson();
  // The person may be null here; the gesture part is then skipped and lastX_ alone decides.
  panSpeed_.update(calculatePanSpeed(person.get(), settings.sensitiveBlackboardArea(), settings.gestureAnalysis()),
                   args.service.nanoTime());
  double pan = std::clamp(panSpeed_.value(), -config_.maxPanSpeed, config_.maxPanSpeed);
  if (std::abs(pan) < config_.minPanSpeed) pan = 0;
  const PTZPosition p = *state->getCurrentPosition();
  // Never beyond the ends of the row.
  if (pan > 0 && p.pan() >= positions_.back().pan()) pan = 0;
  // Only the outward direction is stopped at each end, so a camera standing past an end can still
  // pan back.
  if (pan < 0 && p.pan() <= positions_.front().pan()) pan = 0;
  // Aims slightly ahead in the pan direction so that tilt and zoom keep up with the row: a pan
  // speed of 0.5 at a field of view of 1.0 looks 0.1 ahead. Without panning, the goal is the row
  // at the current pan.
  const PTZPosition goal = args.service.interpolatePresets(p.pan() + 0.2 * pan * p.fov(), positions_);
  // Proportional correction: a tilt error of 0.02 asks for a speed of 0.1 before the limits apply.
  // Speeds under the minimum become 0, so a tiny remaining error causes no movement.
  double tilt = std::clamp(5 * (goal.tilt() - p.tilt()), -config_.maxTiltSpeed, config_.maxTiltSpeed);
  if (std::abs(tilt) < config_.minTiltSpeed) tilt = 0;
  // The sign is reversed because a narrower view means zooming in: a goal of 0.8 at a current 0.9
  // gives +0.5 before the limits.
  double zoom = std::clamp(-5 * (goal.fov() - p.fov()), -config_.maxZoomSpeed, config_.maxZoomSpeed);
  if (std::abs(zoom) < config_.minZoomSpeed) zoom = 0;
  args.controller.setMovement(pan, tilt, zoom);
}

double ContinuousBlackboardLectureState::calculatePanSpeed(const tracking::Person* person, double area,
                                                           bool gestures) const {
  // At most 0.5, so that a never exceeds 1 - a; std::clamp below requires its lower bound not to
  // lie above the upper one.
  const double a = std::clamp(area, 0.0, 0.5);
  const double x = lastX_;
  // Inside the band from a to 1 - a the camera rests. With a = 0.3, x = 0.5 gives 0, while x = 0.2
  // gives -0.3, the whole distance to the centre rather than to the band's edge.
  double offset = x < a || x > 1 - a ? x - 0.5 : 0.0;
  if (gestures && person != nullptr) {
    const bool left = person->hasLeftExtendedWrist() && person->isLeftWristVisible();
    const bool right = person->hasRightExtendedWrist() && person->isRightWristVisible();
    if (left || right) {
      double sum = 0;
      int arms = 0;
      if (left) {
        // The point to centre lies mostly at the hand: a wrist at 0.9 and a body at 0.6 give 0.72
        // + 0.12 - 0.5 = 0.34. Two extended arms are averaged.
        sum += 0.8 * person->getLeftWristX() + 0.2 * x - 0.5;
        ++arms;
      }
      if (right) {
        sum += 0.8 * person->getRightWristX() + 0.2 * x - 0.5;
        ++arms;
      }
      // Keeps the lecturer inside the band once the picture has moved by it.
      offset = std::clamp(sum / arms, x - (1 - a), x - a);
      // Narrows the shift so that the body and both wrists end up inside the band. With a = 0.2, x
      // = 0.5 and wrists at 0.4 and 0.95, the average 0.14 is raised to lo = 0.15, below hi = 0.2.
      // If the arms span more than the band, lo exceeds hi and only the body's limit above holds.
      if (left && right) {
        const double leftX = person->getLeftWristX();
        const double rightX = person->getRightWristX();
        const double lo = std::max({x, leftX, rightX}) - (1 - a);
        const double hi = std::min({x, leftX, rightX}) - a;
        if (hi >= lo) offset = std::clamp(offset, lo, hi);
      }
    }
  }
  // The speed that would cover the offset within the adjust time: -0.3 over 0.5 gives -0.6.
  return offset / config_.panAdjustTime;
}

// --- Stage ---

std::unique_ptr<LectureState> LostLectureState::update(const StateArgs& args) {
  // A single sighting is enough to go back to tracking; there is no wait as in the other
  // direction.
  if (args.targetPerson() != nullptr) return std::make_unique<TrackingLectureState>();
  const std::int64_t now = args.service.nanoTime();
  if (playedAt_ == -1) {
    playedAt_ = now;
    moveToStage(args);
  } else if (!args.controller.isBusyWithAction() && now - playedAt_ > kReplayNanos &&
             !args.service.isPresetApplied(args.settings->stagePresetId(), args.deviceId)) {
    // The pause restarts with each attempt, successful or not, so a failing stage preset is
    // retried no more than once in 5 s.
    playedAt_ = now;
    moveToStage(args);
  }
  return nullptr;
}

void LostLectureState::moveToStage(const StateArgs& args) {
  double speed = args.settings->presetSpeed();
  // Raises a slow setting but never lowers a fast one: 0.5 becomes 0.8, and 0.9 stays.
  if (isOutOfTrackingBounds(args)) speed = std::max(speed, kMinStageSpeed);
  const std::vector<LecturePresetFeedback> feedback = args.service.moveToPreset(args.settings->stagePresetId(), speed);
  if (feedback.empty()) {
    directorLogger().warn("Stage preset not found. Returning to home position");
    // Only empty feedback leads to the home position; a preset that answered with a failure is
    // just logged.
    static_cast<void>(args.controller.returnToDefaultPosition());
  } else if (anyFailed(feedback)) {
    directorLogger().warn("Failed to play stage preset. Feedback: %s", feedbackText(feedback));
  } else {
    directorLogger().info("Played stage preset");
  }
}

bool LostLectureState::isOutOfTrackingBounds(const StateArgs& args) {
  const std::shared_ptr<ptz::PTZState> state = stateWithPosition(args.controller);
  if (state == nullptr) return false;
  const PTZPosition p = *state->getCurrentPosition();
  const geometry::BorderLimits& limits = args.settings->borderLimits();
  // Exactly a full turn to each side marks borders that were not limited. The top and bottom
  // borders are then ignored too, and the stage view serves as the measure instead.
  const bool unlimited = limits.leftBorder() == -2 * std::numbers::pi && limits.rightBorder() == 2 * std::numbers::pi;
  if (!unlimited) {
    return p.tilt() < limits.bottomBorder() || p.tilt() > limits.topBorder() || p.pan() > limits.rightBorder() ||
           p.pan() < limits.leftBorder();
  }
  std::optional<PTZPosition> reference =
      args.service.getPositionForPreset(args.settings->stagePresetId(), args.deviceId, &args.controller);
  if (!reference) reference = args.controller.getHomePosition();
  // With neither a stage preset position nor a home position there is nothing to measure against,
  // so the normal preset speed is kept.
  if (!reference) return false;
  // Half as wide again as the stage view, but at most 70 degrees: 40 becomes 60, and 50 becomes 70
  // instead of 75. The camera counts as out of bounds when its own direction lies outside this
  // frame.
  const PTZPosition widened(reference->pan(), reference->tilt(), std::min(reference->fov() * 1.5, kMaxStageFov));
  return !geometry::MathUtils::frameContainsPoint(widened, p, state->getFrameAspectRatio());
}

}  // namespace tavo::director::lecture
