#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/logging.h"
#include "core/mutex.h"
#include "core/stopwatch.h"

namespace tavo::detection::audio::multispeaker {

class AudioLevelFilter;

// One speaker's microphone as the filter sees it: the last level and its exponential average. Made only by
// AudioLevelFilter::addLine and shared between its owner and the filter, so a line the filter still names
// stays valid after its owner dropped it. Lines are told apart by identity, never by name.
class AudioLine : public std::enable_shared_from_this<AudioLine> {
 public:
  // Stores the level clamped to [0, 1], smooths it, renames the line when a name is given and lets the filter
  // reconsider the dominant line.
  void updateLevel(std::optional<std::string> name, double level);

  // Read under the filter's lock, or by the line's own updating thread.
  double level() const { return level_; }
  double smoothedLevel() const { return smoothedLevel_; }
  std::string name() const;

 private:
  friend class AudioLevelFilter;
  AudioLine(AudioLevelFilter& filter, std::optional<std::string> name) : filter_(filter), name_(std::move(name)) {}

  AudioLevelFilter& filter_;
  // Guarded by the filter's mutex; the analysis cannot name it here (the filter is declared below), so the
  // filter's functions that touch these say TAVO_REQUIRES(mutex_) instead.
  std::optional<std::string> name_;
  // Once removed, updates still store levels but the filter never takes the line up again.
  bool removed_ = false;
  double level_ = 0.0;
  double smoothedLevel_ = 0.0;
};

using AudioLinePtr = std::shared_ptr<AudioLine>;

// Picks the clearly loudest of several speakers' microphones, with hysteresis: a challenger must stay louder for
// more than 800 ms, a dominant line silent for more than 800 ms is dropped, and an operator may pin the answer.
// One per server; lines update from their capture threads while REST handlers read and override, so every
// operation runs under one mutex (none of them blocks).
class AudioLevelFilter {
 public:
  static constexpr double kSilenceThreshold = 0.001;
  static constexpr std::int64_t kCandidateTimeNanos = 800'000'000;

  explicit AudioLevelFilter(core::Stopwatch& stopwatch) : stopwatch_(stopwatch) {}

  AudioLinePtr addLine(std::optional<std::string> name);
  // Forgets the line as dominant, candidate and override; promotes nobody.
  void removeLine(const AudioLinePtr& line);
  // Takes the line's current levels into account; lines call it themselves.
  void update(const AudioLine& line);
  void promoteCandidate();

  // The override when set, else the automatic choice.
  AudioLinePtr getDominantLine() const;
  AudioLinePtr getDominantLineOverride() const;
  void setDominantLineOverride(AudioLinePtr line);

 private:
  friend class AudioLine;
  void updateLocked(const AudioLine& line) TAVO_REQUIRES(mutex_);
  void updateDominant(const AudioLine& line) TAVO_REQUIRES(mutex_);
  void promoteCandidateLocked() TAVO_REQUIRES(mutex_);
  bool isLine(const AudioLinePtr& held, const AudioLine& line) const { return held && held.get() == &line; }
  static std::string nameOf(const AudioLine* line);

  core::Stopwatch& stopwatch_;
  core::Logger logger_{"tavo.detection"};

  mutable core::Mutex mutex_;
  AudioLinePtr dominantLine_ TAVO_GUARDED_BY(mutex_);
  AudioLinePtr candidateDominantLine_ TAVO_GUARDED_BY(mutex_);
  AudioLinePtr dominantLineOverride_ TAVO_GUARDED_BY(mutex_);
  std::int64_t candidateSince_ TAVO_GUARDED_BY(mutex_) = -1;
  std::int64_t dominantSilentSince_ TAVO_GUARDED_BY(mutex_) = -1;
};

}  // namespace tavo::detection::audio::multispeaker
