/*
 * Keeps a person's appearance embeddings, decides when another is worth requesting, and lets a
 * returning person take back an older identity. A new embedding goes to the current mix-up if
 * there is one, else into the own memory. How full that memory is drives the request pace, the
 * uncertainty answer and the reappearance check, which compares it with the memories of lost
 * identities and hands the person to the best match.
 */
#include "tracking/identity.h"

#include <algorithm>

#include "core/vector_calculations.h"
#include "tracking/identity_mix_up.h"
#include "tracking/person.h"
#include "tracking/tracking_logger.h"

namespace tavo::tracking {
namespace {

using detection::embedding::Embedding;

constexpr std::int64_t kFastRequestNanos = 100'000'000;
constexpr std::int64_t kSlowRequestNanos = 2'000'000'000;
constexpr float kFastRequestScore = 0.2f;
constexpr float kSlowRequestScore = 0.5f;

// The list of others must not be empty, or the division is 0 by 0 and gives NaN;
// calculateMaxSimilarity returns early on an empty memory for that reason.
double meanSimilarity(const Embedding& embedding, const std::vector<Embedding>& others) {
  double sum = 0.0;
  for (const Embedding& other : others) sum += core::VectorCalculations::dotProduct(embedding.vector(), other.vector());
  return sum / static_cast<double>(others.size());
}

}  // namespace

void Identity::addReIdEmbedding(const Embedding& embedding, std::int64_t nanos) {
  for (;;) {
    const std::shared_ptr<IdentityMixUp> current = mixUp();
    if (current == nullptr) {
      std::lock_guard lock(memoryMutex_);
      reIdEmbeddings_.push_back(embedding);
      if (reIdEmbeddings_.size() > kMemorySize) reIdEmbeddings_.pop_front();
      lastReIdEmbeddingTime_.store(nanos);
      return;
    }
    try {
      current->addEmbedding(*this, embedding, nanos);
      lastReIdEmbeddingTime_.store(nanos);
      return;
    } catch (const IdentityNotRegisteredError&) {
      // A solution may have moved this identity out between the two reads: then it goes where it belongs now.
      if (mixUp() == current) throw;
    }
  }
}

std::vector<Embedding> Identity::getReIdEmbeddings() const {
  std::lock_guard lock(memoryMutex_);
  return {reIdEmbeddings_.begin(), reIdEmbeddings_.end()};
}

std::size_t Identity::reIdEmbeddingCount() const {
  std::lock_guard lock(memoryMutex_);
  return reIdEmbeddings_.size();
}

bool Identity::isUncertain() const {
  return mixUp() != nullptr || reIdEmbeddingCount() < kSufficientEmbeddings;
}

bool Identity::isUncertain(const IdentityMixUp* stepMixUp) const {
  return stepMixUp != nullptr || reIdEmbeddingCount() < kSufficientEmbeddings;
}

bool Identity::shouldRequestReIdEmbedding(const detection::pose::Pose& pose, std::int64_t nanos) const {
  const std::shared_ptr<IdentityMixUp> current = mixUp();
  return shouldRequestReIdEmbedding(pose, nanos, current.get());
}

bool Identity::shouldRequestReIdEmbedding(const detection::pose::Pose& pose, std::int64_t nanos,
                                          const IdentityMixUp* stepMixUp) const {
  const std::int64_t last = lastReIdEmbeddingTime();
  // Never given one: due at once, whatever the frame clock reads.
  const bool never = last == -1;
  // The slow cadence is the stricter in both time and score, so what fails the fast one fails both, and the
  // count (behind a lock) is needed only past it.
  if (!((never || nanos - last > kFastRequestNanos) && pose.getScore() >= kFastRequestScore)) return false;
  // In a mix-up just the embeddings since the overlap count, so an identity with a full memory
  // returns to the fast pace. At a score of 0.3 and 150 ms after the last embedding, a count of
  // two gives true and a count of three gives false.
  const std::size_t count = stepMixUp ? stepMixUp->getEmbeddingCountAfterMixUp(*this) : reIdEmbeddingCount();
  if (count < kSufficientEmbeddings) return true;
  return (never || nanos - last > kSlowRequestNanos) && pose.getScore() >= kSlowRequestScore;
}

double Identity::calculateMaxSimilarity(const Identity& other) const {
  const std::vector<Embedding> mine = getReIdEmbeddings();
  double best = 0.0;
  if (mine.empty()) return best;
  // If the other's embeddings have means of 0.5 and 0.7 against this memory, the result is 0.7; an
  // empty other gives 0.
  for (const Embedding& embedding : other.getReIdEmbeddings()) best = std::max(best, meanSimilarity(embedding, mine));
  return best;
}

bool Identity::checkForReappearance(Person& person, const std::vector<std::shared_ptr<Identity>>& identities,
                                    std::int64_t nanos) {
  // In place and without counting a reference: asked of every person in every frame until it first passes.
  if (isInStepMixUp()) return false;
  const std::size_t count = reIdEmbeddingCount();
  if (count < kSufficientEmbeddings) {
    TAVO_LOG_DEBUG(trackingLogger(), "%s not yet enough embeddings to check for reappearance (%d)", toString(), count);
    return false;
  }
  double best = -1.0;
  std::shared_ptr<Identity> candidate;
  for (const std::shared_ptr<Identity>& other : identities) {
    if (other.get() == this || other->lostSince() < 0 || !other->isReIdMemorySufficientlyFull()) continue;
    const double similarity = calculateMaxSimilarity(*other);
    // Similarity is never below 0 and best starts at -1, so the first eligible identity becomes
    // the candidate even at 0, and a logged -1 means none was eligible. A tie keeps the earlier
    // one.
    if (similarity > best) {
      best = similarity;
      candidate = other;
    }
  }
  // Set once a comparison has run, whatever its outcome; the early returns above leave it unset.
  reappearanceChecked_.store(true);
  if (candidate == nullptr || !(best > kReappearanceThreshold)) {
    trackingLogger().info("%s failed reappearance check, highest scoring candidate was %s (similarity: %f)", toString(),
                          candidate ? candidate->toString() : std::string("null"), best);
    return false;
  }
  trackingLogger().info("%s reappeared as %s (similarity : %f)", toString(), candidate->toString(), best);
  person.setIdentity(candidate, nanos);
  // Going through addReIdEmbedding lets a candidate that is in a mix-up receive them there.
  // Otherwise they push out its oldest: three joining a memory of five leave its newest two and
  // these three.
  for (const Embedding& embedding : getReIdEmbeddings()) candidate->addReIdEmbedding(embedding, nanos);
  lostSince_.store(nanos);
  personId_.store(-1);
  return true;
}

std::string Identity::toString() const {
  return "I" + std::to_string(id_) + " (P" + std::to_string(personId()) + "," + std::to_string(reIdEmbeddingCount()) +
         "e)";
}

}  // namespace tavo::tracking
