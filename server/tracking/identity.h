#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "core/shared_slot.h"
#include "detection/embedding/embedding.h"
#include "detection/pose/pose.h"

namespace tavo::tracking {

class IdentityMixUp;
class Person;

// The appearance memory of one tracked person: up to five re-identification embeddings, the id of the tracked
// person that carries it and since when that person is gone. It outlives its person in the tracker's registry,
// so that a returning track or, by appearance, a returning person takes it back.
//
// Threads: the tracker's update thread binds it, solves mix-ups and checks reappearance; the re-identification
// worker adds embeddings and asks isUncertain at any time. The memory changes only under its own lock; the
// numbers, times and the mix-up are atomics. The mix-up is held weakly: the mix-up owns its members.
class Identity : public std::enable_shared_from_this<Identity> {
 public:
  static constexpr std::size_t kMemorySize = 5;
  static constexpr std::size_t kSufficientEmbeddings = 3;
  static constexpr double kReappearanceThreshold = 0.65;

  Identity(std::int32_t id, std::int32_t personId) : id_(id), personId_(personId) {}
  Identity(const Identity&) = delete;
  Identity& operator=(const Identity&) = delete;

  std::int32_t id() const { return id_; }
  // The SORT track id of the person carrying it; -1 once reappearance gave that person an older identity.
  std::int32_t personId() const { return personId_.load(); }
  void setPersonId(std::int32_t personId) { personId_.store(personId); }
  // When its person was removed; -1 while a person carries it.
  std::int64_t lostSince() const { return lostSince_.load(); }
  void setLostSince(std::int64_t nanos) { lostSince_.store(nanos); }
  void setPersonRemoved(std::int64_t nanos) { lostSince_.store(nanos); }
  std::int64_t lastReIdEmbeddingTime() const { return lastReIdEmbeddingTime_.load(); }
  bool reappearanceChecked() const { return reappearanceChecked_.load(); }

  std::shared_ptr<IdentityMixUp> mixUp() const { return mixUp_.load().lock(); }
  // The mix-up for the person tracker's step, which holds the tracker's lock that every change of it is made
  // under: read in place, without the slot's lock.
  std::shared_ptr<IdentityMixUp> stepMixUp() const { return mixUp_.unguarded().lock(); }
  void setMixUp(const std::shared_ptr<IdentityMixUp>& mixUp) { mixUp_.store(std::weak_ptr<IdentityMixUp>(mixUp)); }
  // Whether it is in a mix-up, for the step as stepMixUp, without taking a reference.
  bool isInStepMixUp() const { return !mixUp_.unguarded().expired(); }
  // The weak reference itself, for the step as stepMixUp: comparing its owner with a mix-up already held takes no
  // reference.
  const std::weak_ptr<IdentityMixUp>& stepMixUpReference() const { return mixUp_.unguarded(); }

  // In a mix-up the embedding goes to the mix-up and the own memory stays as it is; otherwise it joins the
  // memory, which keeps the newest five. Throws IdentityNotRegisteredError when the mix-up does not list this
  // identity; nothing is stored then, not even the time.
  void addReIdEmbedding(const detection::embedding::Embedding& embedding, std::int64_t nanos);
  // A copy of the own memory, oldest first.
  std::vector<detection::embedding::Embedding> getReIdEmbeddings() const;
  std::size_t reIdEmbeddingCount() const;
  bool isReIdMemorySufficientlyFull() const { return reIdEmbeddingCount() >= kSufficientEmbeddings; }
  // In a mix-up, or fewer than three own embeddings.
  bool isUncertain() const;
  // The same with this identity's mix-up as the person tracker's step already holds it (null for none).
  bool isUncertain(const IdentityMixUp* stepMixUp) const;

  // Whether a crop of `pose` taken at `nanos` is wanted: every 100 ms for a pose scored 0.2 or more while fewer
  // than three embeddings count (those after the mix-up, in one), then every 2 s for a pose scored 0.5 or more.
  // An identity never given an embedding asks at once.
  bool shouldRequestReIdEmbedding(const detection::pose::Pose& pose, std::int64_t nanos) const;
  // The same with this identity's mix-up as the person tracker's step already holds it (null for none).
  bool shouldRequestReIdEmbedding(const detection::pose::Pose& pose, std::int64_t nanos,
                                  const IdentityMixUp* stepMixUp) const;
  // The best mean similarity of one of `other`'s embeddings to all of this one's; never below 0.
  double calculateMaxSimilarity(const Identity& other) const;
  // Once this identity holds three embeddings outside a mix-up: when a lost identity of the registry looks alike
  // (above 0.65), `person` takes that identity over with this one's embeddings, this one is abandoned and true
  // returned (the caller drops it from the registry). For the tracker's step (see stepMixUp).
  bool checkForReappearance(Person& person, const std::vector<std::shared_ptr<Identity>>& identities,
                            std::int64_t nanos);

  // "I4 (P12,5e)"
  std::string toString() const;

 private:
  const std::int32_t id_;
  std::atomic<std::int32_t> personId_;
  std::atomic<std::int64_t> lostSince_{-1};
  std::atomic<std::int64_t> lastReIdEmbeddingTime_{-1};
  std::atomic<bool> reappearanceChecked_{false};
  core::SharedSlot<std::weak_ptr<IdentityMixUp>> mixUp_;

  mutable core::Mutex memoryMutex_;
  std::deque<detection::embedding::Embedding> reIdEmbeddings_ TAVO_GUARDED_BY(memoryMutex_);
};

inline std::ostream& operator<<(std::ostream& out, const Identity& identity) {
  return out << identity.toString();
}

}  // namespace tavo::tracking
