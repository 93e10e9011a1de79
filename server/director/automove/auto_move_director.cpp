/*
 * Moves the camera by itself some time after a preset was applied, either at a random speed or on
 * to another preset nearby. The triggers only record what to do and when; update, called
 * repeatedly, carries it out once the time has come. At most one of the two kinds is waiting,
 * because each successful trigger cancels the other. The schedule and the random generator are
 * shared between callers and guarded by mutex_.
 */
#include "director/automove/auto_move_director.h"

#include <cmath>

#include "core/java_text.h"
#include "director/director_logger.h"
#include "geometry/preset_target.h"

namespace tavo::director::automove {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// The value a stored preset holds for `key`, if any.
std::optional<std::string> metadataValue(const devices::DirectorPreset& preset, const std::string& key) {
  // A missing tag gives nullopt and not an empty text, so two presets that both lack the key count
  // as equal when filtered.
  auto found = preset.tags.find(key);
  if (found == preset.tags.end()) return std::nullopt;
  return found->second;
}

std::string presetsText(const std::vector<devices::DirectorPreset>& presets) {
  std::string text = "[";
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (i > 0) text += ", ";
    text += presetText(presets[i]);
  }
  return text + "]";
}

}  // namespace

std::string AutoMoveDirector::Move::toString() const {
  return "Move[panSpeed=" + core::formatDouble(panSpeed) + ", tiltSpeed=" + core::formatDouble(tiltSpeed) +
         ", zoomSpeed=" + core::formatDouble(zoomSpeed) + "]";
}

// The id is optional; a preset without one is shown as null.
std::string presetText(const devices::DirectorPreset& preset) {
  return "Preset[id=" + (preset.id ? std::to_string(*preset.id) : std::string("null")) + ", name=" + preset.name + "]";
}

// The generator is passed in, so a fixed seed gives a repeatable sequence of moves and picks. An
// empty limits function means that targets are used as they are.
AutoMoveDirector::AutoMoveDirector(PresetPlayer play, core::Stopwatch& stopwatch,
                                   director::AutoMoveDirectorComponentSettings settings, std::mt19937_64 random,
                                   CameraLimits limits)
    : play_(std::move(play)),
      stopwatch_(stopwatch),
      limits_(std::move(limits)),
      settings_(std::move(settings)),
      random_(random) {}

void AutoMoveDirector::update(const tracking::Tracker*, ptz::PTZController* controller) {
  // Returning early leaves the schedule in place, so a move that falls due during an action runs
  // at the first update after it.
  if (controller == nullptr || controller->isBusyWithAction()) return;
  // A pause or stop request halts the camera but does not clear the schedule; an overdue move runs
  // once updates get past this point.
  if (isPaused() || stopRequested_.load()) {
    controller->setMovement(0, 0, 0);
    stopRequested_.store(false);
    return;
  }
  const std::int64_t now = stopwatch_.nanoTime();
  std::optional<Move> move;
  std::optional<devices::DirectorPreset> preset;
  {
    // The lock covers only the choice. The controller and play_ are called after its release, so a
    // preset callback that schedules the next move can take mutex_ itself.
    std::lock_guard lock(mutex_);
    if (nextRandomMoveAt_ <= now) {
      // Resetting the time before the move starts makes each trigger fire once.
      nextRandomMoveAt_ = kNever;
      move = randomMoveLocked();
    } else if (pendingPreset_ && presetMoveAt_ <= now) {
      preset = std::move(pendingPreset_);
      // Moving from an optional leaves it engaged with a moved-from value, so without this reset
      // the preset would fire again at the next update.
      pendingPreset_.reset();
    }
  }
  if (move) {
    directorLogger().info("Executing random move: %s", move->toString());
    controller->setMovement(move->panSpeed, move->tiltSpeed, move->zoomSpeed);
  } else if (preset) {
    directorLogger().info("Auto-activating preset: %s", presetText(*preset));
    // The service starts the moves and answers at once; its refusals are its own to log.
    play_(*preset, settings_.presetMoveSpeed());
  }
}

void AutoMoveDirector::onPresetCommandApplied(const std::optional<devices::DirectorProject>& project,
                                              const devices::PresetPosition& command,
                                              const std::shared_ptr<presets::ActivePreset>& activePreset) {
  directorLogger().info("Preset applied callback");
  switch (settings_.autoMoveVariant()) {
    case geometry::AutoMoveVariant::RANDOM:
      triggerRandomAutoMove(false);
      return;
    case geometry::AutoMoveVariant::PRESET_TRANSITION:
      if (!project) {
        directorLogger().error("Active project is null, cannot auto-transition to another preset");
        return;
      }
      // With repeat off, a preset applied by hand is followed by one automatic preset, and that
      // one starts no other. A null activePreset passes this test but is refused in
      // triggerRandomClosePresetMove, which then finds no applied preset.
      if (activePreset && activePreset->isAutomatic() && !settings_.presetRepeat()) {
        directorLogger().info("Preset applied automatically, skipping auto-transition");
        return;
      }
      triggerRandomClosePresetMove(project->presets, command, activePreset, false);
      return;
    case geometry::AutoMoveVariant::DISABLED:
      return;
  }
}

void AutoMoveDirector::triggerRandomAutoMove(bool immediate) {
  directorLogger().info("Triggered random auto move");
  // An immediate move is due now, but still waits for the next update.
  const std::int64_t due = dueTime(immediate);
  std::lock_guard lock(mutex_);
  nextRandomMoveAt_ = due;
  pendingPreset_.reset();
}

// Finds the applied preset by its id, keeps the presets that share its tag value and lie within
// the distance window, and schedules one of them at random. The applied preset supplies the tag,
// while the command supplies the position. On false, whatever was scheduled before stays as it
// was.
bool AutoMoveDirector::triggerRandomClosePresetMove(const std::vector<devices::DirectorPreset>& presets,
                                                    const devices::PresetPosition& command,
                                                    const std::shared_ptr<presets::ActivePreset>& activePreset,
                                                    bool immediate) {
  directorLogger().info("Triggered random close preset move");
  const devices::DirectorPreset* applied = nullptr;
  for (const auto& preset : presets) {
    if (activePreset && preset.id == activePreset->getId()) {
      applied = &preset;
      break;
    }
  }
  if (applied == nullptr) {
    directorLogger().error("Applied preset not found in available presets");
    return false;
  }
  const std::string& key = settings_.presetFilterKey();
  const std::optional<std::string> value = metadataValue(*applied, key);
  directorLogger().info("Filtering presets by metadata key %s with value %s", key, value.value_or("null"));
  directorLogger().info("Filtering %d available presets", presets.size());

  std::vector<devices::DirectorPreset> allowed;
  for (const auto& preset : presets) {
    if (isTransitionToPresetValid(preset, command, value)) allowed.push_back(preset);
  }
  directorLogger().info("Allowed presets for auto-transitioning: %s", presetsText(allowed));
  // Also protects the draw below: with no candidates, size() - 1 would wrap round to the largest
  // size_t.
  if (allowed.empty()) return false;

  const std::int64_t due = dueTime(immediate);
  std::lock_guard lock(mutex_);
  std::uniform_int_distribution<std::size_t> pick(0, allowed.size() - 1);
  devices::DirectorPreset selected = allowed[pick(random_)];
  directorLogger().info("Selected preset for auto-transitioning in %s seconds: %s",
                        core::formatDouble(settings_.delaySeconds()), presetText(selected));
  presetMoveAt_ = due;
  // Holds its own copy, so the preset list passed in need not outlive this call.
  pendingPreset_ = std::move(selected);
  nextRandomMoveAt_ = kNever;
  return true;
}

bool AutoMoveDirector::isTransitionToPresetValid(const devices::DirectorPreset& preset,
                                                 const devices::PresetPosition& applied,
                                                 const std::optional<std::string>& filterValue) const {
  if (preset.moves.size() != 1) return false;  // no camera move, or more than one
  const devices::PresetPosition* move = &preset.moves.front();
  // Positions can be compared only on the same camera.
  if (move->deviceId != applied.deviceId) return false;
  if (metadataValue(preset, settings_.presetFilterKey()) != filterValue) return false;
  // Compares the positions after limits_ has been applied to both, so two targets that it maps to
  // the same position count as no move.
  const auto from = sentTo(applied);
  const auto to = sentTo(*move);
  const double pan = from.pan() - to.pan();
  const double tilt = from.tilt() - to.tilt();
  const double distance = std::sqrt(pan * pan + tilt * tilt);
  const double zoom = std::abs(from.fov() - to.fov());
  // The zoom difference is kept out of the window and only helps to tell a real move from none.
  // With a minimum of 0, a preset that differs in zoom alone is therefore accepted, while the
  // position already reached is not. A pan of 3 and a tilt of 4 degrees make a distance of 5,
  // inside a window of 2 to 20.
  return distance + zoom > 1e-5 && distance >= settings_.presetMoveMinDistanceDegrees() * kRadiansPerDegree &&
         distance <= settings_.presetMoveMaxDistanceDegrees() * kRadiansPerDegree;
}

geometry::PTZPosition AutoMoveDirector::sentTo(const devices::PresetPosition& move) const {
  const auto target = geometry::presetTarget(move.pan, move.tilt, move.zoom);
  return limits_ ? limits_(target) : target;
}

AutoMoveDirector::Move AutoMoveDirector::getRandomMove() {
  // Drawing changes the generator, so even this call needs the lock. update holds it already and
  // uses randomMoveLocked directly.
  std::lock_guard lock(mutex_);
  return randomMoveLocked();
}

// The caller must hold mutex_.
AutoMoveDirector::Move AutoMoveDirector::randomMoveLocked() {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double a = 0;
  double b = 0;
  double c = 0;
  // Draws again while the three values add up to 1 or less, which happens about once in six times;
  // 0.2, 0.3 and 0.4 are rejected.
  do {
    a = unit(random_);
    b = unit(random_);
    c = unit(random_);
  } while (a + b + c <= 1.0);
  const double pan = settings_.maxPanSpeed();
  const double tilt = settings_.maxTiltSpeed();
  const double zoom = settings_.maxZoomSpeed();
  // Shifts each draw so that the range is centred on 0. With a setting of 0.1, a draw of 0.8 gives
  // 0.08 - 0.05 = 0.03, and a draw below 0.5 reverses the direction. A setting of 0 keeps that
  // axis still.
  return {a * pan - pan / 2, b * tilt - tilt / 2, c * zoom - zoom / 2};
}

std::int64_t AutoMoveDirector::dueTime(bool immediate) const {
  const std::int64_t now = stopwatch_.nanoTime();
  if (immediate) return now;
  const double nanos = settings_.delaySeconds() * 1e9;
  std::int64_t delay = 0;
  // Converting a double that does not fit into int64 is undefined, so NaN and huge values are
  // sorted out before the cast. The bound of 9.2e18 lies just below the int64 maximum of about
  // 9.22e18.
  if (std::isnan(nanos)) {
    delay = 0;
  } else if (nanos >= 9.2e18) {
    delay = kNever;
  } else if (nanos <= -9.2e18) {
    delay = std::numeric_limits<std::int64_t>::min();
  } else {
    delay = static_cast<std::int64_t>(nanos);
  }
  // Past the end of the clock the move is never due.
  std::int64_t due = 0;
  // Plain signed addition must not overflow, so the builtin reports it and the result is pinned to
  // the end that the delay points to.
  if (__builtin_add_overflow(now, delay, &due)) return delay > 0 ? kNever : std::numeric_limits<std::int64_t>::min();
  return due;
}

std::int64_t AutoMoveDirector::nextRandomMoveAt() const {
  std::lock_guard lock(mutex_);
  return nextRandomMoveAt_;
}

// Keeps its last value after the preset has fired or been cancelled, so it means something only
// while a preset is pending.
std::int64_t AutoMoveDirector::presetMoveAt() const {
  std::lock_guard lock(mutex_);
  return presetMoveAt_;
}

// Also empty when the pending preset has no id, so an empty result does not prove that nothing is
// scheduled.
std::optional<std::int64_t> AutoMoveDirector::pendingPresetId() const {
  std::lock_guard lock(mutex_);
  if (!pendingPreset_) return std::nullopt;
  return pendingPreset_->id;
}

}  // namespace tavo::director::automove
