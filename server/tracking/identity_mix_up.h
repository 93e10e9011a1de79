#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "detection/embedding/embedding.h"

namespace tavo::tracking {

class Identity;
class Person;

// An embedding for an identity that the mix-up it names does not list.
class IdentityNotRegisteredError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The suspicion that the identities of persons whose boxes overlapped now sit on the wrong persons. From each
// member's latest overlap it collects the embeddings that arrive for it; once there are enough it assigns the
// members' remembered appearance to their current appearance at minimum cost and moves each identity to the
// person that now looks like it.
//
// Members are kept in ascending identity number, which fixes the rows of the cost matrix. Threads: the tracker's
// update thread changes membership; the re-identification worker adds embeddings. Both hold the mix-up's lock,
// which never nests with an identity's or a person's. The mix-up owns its members; they refer back weakly.
// Always held by a std::shared_ptr (create).
class IdentityMixUp : public std::enable_shared_from_this<IdentityMixUp> {
 public:
  using Embedding = detection::embedding::Embedding;

  static constexpr std::int64_t kSolveWaitNanos = 2'000'000'000;
  static constexpr std::int64_t kBlockingNanos = 5'000'000'000;

  // A mix-up of the two overlapping identities, both with their last overlap at `nanos`.
  static std::shared_ptr<IdentityMixUp> create(const std::shared_ptr<Identity>& a, const std::shared_ptr<Identity>& b,
                                               std::int64_t nanos);
  IdentityMixUp(const IdentityMixUp&) = delete;
  IdentityMixUp& operator=(const IdentityMixUp&) = delete;

  // `identity` joins (or restarts) with no embeddings and its last overlap at `nanos`; so does `partner` (may be
  // null), which must be a member already (a WARN line otherwise).
  void addIdentity(const std::shared_ptr<Identity>& identity, const std::shared_ptr<Identity>& partner,
                   std::int64_t nanos);
  // Takes over the members of `other`; every member restarts at `nanos`. `other` is left as it is; the caller
  // drops it.
  void addAll(const IdentityMixUp& other, std::int64_t nanos);
  // Two members overlapped again: both restart at `nanos`.
  void notifyOfInnerMixUp(const Identity& a, const Identity& b, std::int64_t nanos);
  // The same when the other member restarted at `nanos` already: only `identity` restarts.
  void notifyOfInnerMixUp(const Identity& identity, std::int64_t nanos);
  // Keeps the embedding when it was taken after the member's last overlap (a crop from then on may show the
  // other person). Throws IdentityNotRegisteredError for a non-member.
  void addEmbedding(const Identity& identity, const Embedding& embedding, std::int64_t nanos);

  // 0 for a non-member.
  std::size_t getEmbeddingCountAfterMixUp(const Identity& identity) const;
  std::vector<std::shared_ptr<Identity>> getIdentities() const;
  // -1 when none is recorded; identities that left keep theirs.
  std::int64_t getLastOverlap(const Identity& identity) const;
  bool isEmpty() const;
  bool isMember(const Identity& identity) const;

  // Once per analysed frame: drops blocking members and, when every member has enough embeddings after its
  // overlap (or those without them have been gone for over 2 s), reassigns the identities to `persons`; the
  // members left unplaced stay.
  void trySolve(const std::vector<std::shared_ptr<Person>>& persons, std::int64_t nanos);
  bool canBeSolved(std::int64_t nanos) const;
  // A member gone for over 5 s without three embeddings after the overlap can never supply them: it is removed,
  // or, when at most one member would be left, every member is.
  void removeBlocking(std::int64_t nanos);
  std::vector<std::vector<double>> buildCostMatrix(const std::vector<std::shared_ptr<Identity>>& rows,
                                                   const std::vector<std::shared_ptr<Identity>>& columns) const;
  // Minus the best of (mean similarity of one of the row's own embeddings to the column's embeddings after the
  // mix-up) + 1: from -2 (alike) to 0; 0 when the row holds fewer than three own embeddings.
  double calculateCost(const Identity& row, const Identity& column) const;

  // "MixUp{I4 (P12,5e): 2, I7 (P3,1e): 0}"
  std::string toString() const;

 private:
  // An identity that is or was a member, with its latest overlap; one that left keeps that time and holds no
  // identity.
  struct Entry {
    std::int32_t number;
    std::int64_t lastOverlap;
    std::shared_ptr<Identity> identity;
    std::deque<Embedding> embeddingsAfterMixUp;
  };
  struct MemberCopy {
    std::shared_ptr<Identity> identity;
    std::vector<Embedding> embeddingsAfterMixUp;
  };

  IdentityMixUp() = default;

  std::vector<MemberCopy> copyMembers() const TAVO_EXCLUDES(mutex_);
  // The entry of that identity number, or null.
  Entry* entryOf(std::int32_t number) TAVO_REQUIRES(mutex_);
  const Entry* entryOf(std::int32_t number) const TAVO_REQUIRES(mutex_);
  const Entry* memberOf(std::int32_t number) const TAVO_REQUIRES(mutex_);
  // The identity joins, or restarts, with no embeddings and its last overlap at `nanos`.
  void restartMember(const std::shared_ptr<Identity>& identity, std::int64_t nanos) TAVO_REQUIRES(mutex_);
  void eraseEntry(std::int32_t number) TAVO_REQUIRES(mutex_);
  // A member's embeddings after the mix-up start again from its overlap at `nanos`; nothing for a non-member.
  void restartAfterOverlap(std::int32_t number, std::int64_t nanos) TAVO_REQUIRES(mutex_);
  static double costOf(const std::vector<Embedding>& ownEmbeddings, const std::vector<Embedding>& afterMixUp);

  mutable core::Mutex mutex_;
  // Ascending by identity number: a flat table, as the pair search of every frame looks members up.
  std::vector<Entry> entries_ TAVO_GUARDED_BY(mutex_);
  std::size_t memberCount_ TAVO_GUARDED_BY(mutex_) = 0;
};

inline std::ostream& operator<<(std::ostream& out, const IdentityMixUp& mixUp) {
  return out << mixUp.toString();
}

}  // namespace tavo::tracking
