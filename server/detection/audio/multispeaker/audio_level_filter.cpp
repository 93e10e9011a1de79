/*
 * Turns the level reports of several lines into one dominant line. Each report is smoothed and
 * handed to updateLocked under the filter's mutex. There the dominant line is checked only for
 * silence, while any other line must first become the candidate and then hold that place for more
 * than 800 ms. No timer runs: limits are checked only when a line reports, so a dominant line that
 * stops reporting is not dropped for silence.
 */
#include "detection/audio/multispeaker/audio_level_filter.h"

#include <algorithm>

namespace tavo::detection::audio::multispeaker {

std::string AudioLine::name() const {
  std::lock_guard lock(filter_.mutex_);
  return AudioLevelFilter::nameOf(this);
}

void AudioLine::updateLevel(std::optional<std::string> name, double level) {
  std::lock_guard lock(filter_.mutex_);
  // NaN fails both comparisons of clamp's contract; it counts as silence.
  level_ = level > 0.0 ? std::min(level, 1.0) : 0.0;
  // Starting from 0, three reports of 1.0 give 0.1, 0.19 and 0.271, so one loud window moves the
  // ranking only a little.
  smoothedLevel_ = 0.1 * level_ + 0.9 * smoothedLevel_;
  if (name) name_ = std::move(name);
  filter_.updateLocked(*this);
}

// Takes no lock itself; the callers already hold the mutex that guards the name.
std::string AudioLevelFilter::nameOf(const AudioLine* line) {
  if (line == nullptr || !line->name_) return "null";
  return *line->name_;
}

AudioLinePtr AudioLevelFilter::addLine(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  AudioLinePtr line(new AudioLine(*this, std::move(name)));
  logger_.info("Adding line %s", nameOf(line.get()));
  return line;
}

void AudioLevelFilter::removeLine(const AudioLinePtr& line) {
  std::lock_guard lock(mutex_);
  logger_.info("Removing line %s", nameOf(line.get()));
  if (!line) return;
  line->removed_ = true;
  if (dominantLine_ == line) dominantLine_.reset();
  if (candidateDominantLine_ == line) candidateDominantLine_.reset();
  if (dominantLineOverride_ == line) dominantLineOverride_.reset();
}

void AudioLevelFilter::update(const AudioLine& line) {
  std::lock_guard lock(mutex_);
  updateLocked(line);
}

void AudioLevelFilter::updateLocked(const AudioLine& line) {
  if (line.removed_) return;
  if (isLine(dominantLine_, line)) {
    updateDominant(line);
    return;
  }
  // With no dominant line only the threshold counts. Reports of 0.005 smooth to 0.0005, 0.00095
  // and 0.001355, so the third is the first to qualify.
  const bool qualifies = line.smoothedLevel_ > kSilenceThreshold &&
                         (!dominantLine_ || line.smoothedLevel_ > dominantLine_->smoothedLevel_);
  if (isLine(candidateDominantLine_, line)) {
    if (!qualifies) {
      logger_.info("%s disqualified candidate", nameOf(&line));
      candidateDominantLine_.reset();
    } else if (stopwatch_.nanoTime() - candidateSince_ > kCandidateTimeNanos) {
      promoteCandidateLocked();
    }
    return;
  }
  // A tie leaves the earlier candidate in place; a louder line replaces it and starts its own 800
  // ms.
  if (qualifies && (!candidateDominantLine_ || line.smoothedLevel_ > candidateDominantLine_->smoothedLevel_)) {
    // The filter keeps no list of lines; a handle is taken from the one the owner shares.
    candidateDominantLine_ = std::const_pointer_cast<AudioLine>(line.shared_from_this());
    candidateSince_ = stopwatch_.nanoTime();
    logger_.info("%s is new candidate", nameOf(&line));
  }
}

void AudioLevelFilter::updateDominant(const AudioLine& line) {
  // Silence is judged by the raw level, because a smoothed 0.19 would need about 50 silent reports
  // to fall below 0.001.
  if (line.level_ >= kSilenceThreshold) {
    dominantSilentSince_ = -1;
    return;
  }
  if (dominantSilentSince_ == -1) {
    logger_.info("Dominant line %s is silent", nameOf(&line));
    dominantSilentSince_ = stopwatch_.nanoTime();
    return;
  }
  if (stopwatch_.nanoTime() - dominantSilentSince_ > kCandidateTimeNanos) {
    logger_.info("Dominant %s is silent for too long, setting dominant line to null", nameOf(&line));
    dominantLine_.reset();
    dominantSilentSince_ = -1;
    // The waiting candidate moves up at once, even if its own 800 ms are not over.
    if (candidateDominantLine_) promoteCandidateLocked();
  }
}

void AudioLevelFilter::promoteCandidate() {
  std::lock_guard lock(mutex_);
  promoteCandidateLocked();
}

// Without a candidate this stores null, which leaves no dominant line.
void AudioLevelFilter::promoteCandidateLocked() {
  logger_.info("Promoting %s to dominant line", nameOf(candidateDominantLine_.get()));
  dominantLine_ = std::move(candidateDominantLine_);
  candidateDominantLine_.reset();
}

AudioLinePtr AudioLevelFilter::getDominantLine() const {
  std::lock_guard lock(mutex_);
  return dominantLineOverride_ ? dominantLineOverride_ : dominantLine_;
}

AudioLinePtr AudioLevelFilter::getDominantLineOverride() const {
  std::lock_guard lock(mutex_);
  return dominantLineOverride_;
}

// Only the answer is pinned: reports keep choosing a dominant line underneath, and that choice
// shows again once null is set.
void AudioLevelFilter::setDominantLineOverride(AudioLinePtr line) {
  std::lock_guard lock(mutex_);
  dominantLineOverride_ = std::move(line);
}

}  // namespace tavo::detection::audio::multispeaker
