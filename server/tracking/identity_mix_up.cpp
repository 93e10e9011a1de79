/*
 * Holds identities whose persons overlapped, so that it is open who is who, and pairs them again
 * by their looks afterwards. An overlap empties the collected embeddings of those involved and
 * stamps its time; embeddings taken later are collected per member. trySolve drops members that
 * hold things up, waits until enough embeddings are in, and then assigns remembered looks to new
 * ones at the least total cost. Entries and the member count change under the mutex; an entry
 * without an identity is a former member.
 */
#include "tracking/identity_mix_up.h"

#include <algorithm>

#include "core/java_text.h"
#include "core/vector_calculations.h"
#include "tracking/identity.h"
#include "tracking/person.h"
#include "tracking/sort/hungarian_algorithm.h"
#include "tracking/tracking_logger.h"

namespace tavo::tracking {

std::shared_ptr<IdentityMixUp> IdentityMixUp::create(const std::shared_ptr<Identity>& a,
                                                     const std::shared_ptr<Identity>& b, std::int64_t nanos) {
  // A shared pointer has to own the object before addIdentity runs, because that calls
  // shared_from_this.
  std::shared_ptr<IdentityMixUp> mixUp(new IdentityMixUp());
  mixUp->addIdentity(a, nullptr, nanos);
  mixUp->addIdentity(b, nullptr, nanos);
  return mixUp;
}

namespace {

// Where the entry of `number` is or would go: entries are kept sorted by number.
template <typename Entries>
auto positionOf(Entries& entries, std::int32_t number) {
  // Gives an insertion point, not a match, so callers still compare the number found there.
  return std::lower_bound(entries.begin(), entries.end(), number,
                          [](const auto& entry, std::int32_t key) { return entry.number < key; });
}

}  // namespace

// Finds former members too, whose identity is null. The pointer leads into entries_, so use it
// under mutex_ and not past an insert or erase.
IdentityMixUp::Entry* IdentityMixUp::entryOf(std::int32_t number) {
  const auto at = positionOf(entries_, number);
  return at != entries_.end() && at->number == number ? &*at : nullptr;
}

const IdentityMixUp::Entry* IdentityMixUp::entryOf(std::int32_t number) const {
  const auto at = positionOf(entries_, number);
  return at != entries_.end() && at->number == number ? &*at : nullptr;
}

const IdentityMixUp::Entry* IdentityMixUp::memberOf(std::int32_t number) const {
  const Entry* entry = entryOf(number);
  return entry != nullptr && entry->identity != nullptr ? entry : nullptr;
}

// Adds the identity or starts it over, with no embeddings and its overlap at `nanos`. The caller
// holds mutex_.
void IdentityMixUp::restartMember(const std::shared_ptr<Identity>& identity, std::int64_t nanos) {
  const std::int32_t number = identity->id();
  auto at = positionOf(entries_, number);
  if (at == entries_.end() || at->number != number) at = entries_.insert(at, Entry{number, nanos, nullptr, {}});
  // True for a new entry and for a returning former member, so the count keeps matching the
  // entries that have an identity.
  if (at->identity == nullptr) ++memberCount_;
  at->identity = identity;
  at->embeddingsAfterMixUp.clear();
  at->lastOverlap = nanos;
}

void IdentityMixUp::eraseEntry(std::int32_t number) {
  const auto at = positionOf(entries_, number);
  if (at == entries_.end() || at->number != number) return;
  if (at->identity != nullptr) --memberCount_;
  entries_.erase(at);
}

void IdentityMixUp::addIdentity(const std::shared_ptr<Identity>& identity, const std::shared_ptr<Identity>& partner,
                                std::int64_t nanos) {
  bool partnerKnown = true;
  {
    std::lock_guard lock(mutex_);
    restartMember(identity, nanos);
    // Set while the mutex is held: an embedding sent here because of it waits for the lock and
    // then finds the entry.
    identity->setMixUp(shared_from_this());
    if (partner != nullptr) {
      Entry* member = entryOf(partner->id());
      if (member == nullptr || member->identity == nullptr) {
        partnerKnown = false;
      } else {
        member->embeddingsAfterMixUp.clear();
        member->lastOverlap = nanos;
      }
    }
  }
  // toString locks mutex_ itself, so the warning comes after the block above has released it.
  if (!partnerKnown) {
    trackingLogger().warn(
        "%s was notified that new identity %s overlapped with mix-up partner %s, but mixup-partner is unknown",
        toString(), identity->toString(), partner->toString());
  }
}

void IdentityMixUp::addAll(const IdentityMixUp& other, std::int64_t nanos) {
  // Copied before locking, so the mutexes of the two mix-ups are not held together.
  const std::vector<std::shared_ptr<Identity>> joining = other.getIdentities();
  std::lock_guard lock(mutex_);
  for (const std::shared_ptr<Identity>& identity : joining) {
    restartMember(identity, nanos);
    identity->setMixUp(shared_from_this());
  }
  // Merging counts as an overlap for every member, the old ones included, so all start collecting
  // again from the same time.
  for (Entry& entry : entries_) {
    if (entry.identity == nullptr) continue;
    entry.embeddingsAfterMixUp.clear();
    entry.lastOverlap = nanos;
  }
}

void IdentityMixUp::notifyOfInnerMixUp(const Identity& a, const Identity& b, std::int64_t nanos) {
  std::lock_guard lock(mutex_);
  for (const Identity* identity : {&a, &b}) restartAfterOverlap(identity->id(), nanos);
}

void IdentityMixUp::notifyOfInnerMixUp(const Identity& identity, std::int64_t nanos) {
  std::lock_guard lock(mutex_);
  restartAfterOverlap(identity.id(), nanos);
}

// An identity that is not a member is passed over. Embeddings from before the new overlap may show
// someone other than the person the track follows after it, so they are dropped.
void IdentityMixUp::restartAfterOverlap(std::int32_t number, std::int64_t nanos) {
  Entry* member = entryOf(number);
  if (member == nullptr || member->identity == nullptr) return;
  if (!member->embeddingsAfterMixUp.empty()) member->embeddingsAfterMixUp.clear();
  member->lastOverlap = nanos;
}

void IdentityMixUp::addEmbedding(const Identity& identity, const Embedding& embedding, std::int64_t nanos) {
  std::int64_t last = 0;
  {
    std::lock_guard lock(mutex_);
    Entry* member = entryOf(identity.id());
    if (member != nullptr && member->identity != nullptr) {
      last = member->lastOverlap;
      // An embedding stamped at the very time of the overlap is too old as well. With the overlap
      // at 5,000,000 ns, one from 3,000,000 ns is dropped and logged as outdated by 2 ms.
      if (nanos > last) {
        member->embeddingsAfterMixUp.push_back(embedding);
        return;
      }
    } else {
      last = -1;
    }
  }
  if (last == -1) throw IdentityNotRegisteredError("Identity " + identity.toString() + " not registered");
  TAVO_LOG_DEBUG(trackingLogger(), "Excluding outdated embedding for %s from mix-up. Outdated by %f ms",
                 identity.toString(), static_cast<double>(last - nanos) / 1'000'000);
}

std::size_t IdentityMixUp::getEmbeddingCountAfterMixUp(const Identity& identity) const {
  std::lock_guard lock(mutex_);
  const Entry* member = memberOf(identity.id());
  return member == nullptr ? 0 : member->embeddingsAfterMixUp.size();
}

std::vector<std::shared_ptr<Identity>> IdentityMixUp::getIdentities() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Identity>> identities;
  for (const Entry& entry : entries_) {
    if (entry.identity != nullptr) identities.push_back(entry.identity);
  }
  return identities;
}

std::int64_t IdentityMixUp::getLastOverlap(const Identity& identity) const {
  std::lock_guard lock(mutex_);
  const Entry* entry = entryOf(identity.id());
  // Former members still get an answer, since a solution empties entries without erasing them; -1
  // means there is no entry.
  return entry == nullptr ? -1 : entry->lastOverlap;
}

bool IdentityMixUp::isEmpty() const {
  std::lock_guard lock(mutex_);
  return memberCount_ == 0;
}

bool IdentityMixUp::isMember(const Identity& identity) const {
  std::lock_guard lock(mutex_);
  return memberOf(identity.id()) != nullptr;
}

std::vector<IdentityMixUp::MemberCopy> IdentityMixUp::copyMembers() const {
  std::lock_guard lock(mutex_);
  std::vector<MemberCopy> copies;
  copies.reserve(memberCount_);
  for (const Entry& entry : entries_) {
    if (entry.identity == nullptr) continue;
    copies.push_back({entry.identity, {entry.embeddingsAfterMixUp.begin(), entry.embeddingsAfterMixUp.end()}});
  }
  return copies;
}

void IdentityMixUp::trySolve(const std::vector<std::shared_ptr<Person>>& persons, std::int64_t nanos) {
  removeBlocking(nanos);
  // Has to come before canBeSolved, which answers true for a mix-up without members.
  if (isEmpty()) return;
  if (!canBeSolved(nanos)) {
    TAVO_LOG_DEBUG(trackingLogger(), "Cannot solve mix-up %s due to insufficient post-mix-up embeddings", toString());
    return;
  }
  // Only this thread changes membership, so the copy stays the membership until the solution is applied.
  const std::vector<MemberCopy> rows = copyMembers();
  // Rows are the remembered looks, columns the persons seen since the overlap. A member without
  // new embeddings gives no column, so three rows may meet two columns and one row stays
  // unassigned.
  std::vector<const MemberCopy*> columns;
  for (const MemberCopy& row : rows) {
    if (!row.embeddingsAfterMixUp.empty()) columns.push_back(&row);
  }
  std::vector<std::vector<double>> cost(rows.size(), std::vector<double>(columns.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<Embedding> own = rows[r].identity->getReIdEmbeddings();
    for (std::size_t c = 0; c < columns.size(); ++c) cost[r][c] = costOf(own, columns[c]->embeddingsAfterMixUp);
  }
  trackingLogger().info("Building cost matrix for mix-up %s:\n%s", toString(), core::textOf(cost));
  const std::vector<std::int32_t> assignment = sort::HungarianAlgorithm(cost).execute();
  trackingLogger().info("Solved mix-up %s: %s", toString(), core::textOf(assignment));

  // All results are read before any is written, because a column's identity is also a row. If A on
  // P1 and B on P2 swap, writing A first would put it on P2, and B would then read P2 instead of
  // P1.
  std::vector<std::int32_t> newPerson(rows.size(), -1);
  std::vector<std::int64_t> newLost(rows.size(), -1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (assignment[r] == -1) continue;
    const Identity& slot = *columns[static_cast<std::size_t>(assignment[r])]->identity;
    newPerson[r] = slot.personId();
    newLost[r] = slot.lostSince();
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (newPerson[r] == -1) continue;
    const std::shared_ptr<Identity>& identity = rows[r].identity;
    // Done before the entries are emptied below, so an embedding refused there finds that the
    // identity has moved on and is stored where it belongs now.
    identity->setMixUp(nullptr);
    identity->setPersonId(newPerson[r]);
    identity->setLostSince(newLost[r]);
    const auto person = std::find_if(persons.begin(), persons.end(),
                                     [&](const std::shared_ptr<Person>& p) { return p->getId() == newPerson[r]; });
    // A person who is gone is not in the list; the identity then just carries the lost time it
    // took over.
    if (person != persons.end()) (*person)->setIdentity(identity, nanos);
  }
  // The members that stay are re-registered in the same locked step, so an embedding arriving meanwhile never
  // finds them missing.
  std::lock_guard lock(mutex_);
  // Those who leave keep an entry with their last overlap; those who stay start collecting from
  // nothing.
  for (Entry& entry : entries_) {
    entry.identity = nullptr;
    entry.embeddingsAfterMixUp.clear();
  }
  memberCount_ = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (newPerson[r] == -1) restartMember(rows[r].identity, nanos);
  }
}

// Both run on every frame: they read the members in place (an identity's lost time is an atomic, so no other
// lock is taken inside this one) instead of copying them with their embeddings.
bool IdentityMixUp::canBeSolved(std::int64_t nanos) const {
  std::lock_guard lock(mutex_);
  std::size_t insufficient = 0;
  bool allGoneLongEnough = true;
  for (const Entry& member : entries_) {
    if (member.identity == nullptr || member.embeddingsAfterMixUp.size() >= Identity::kSufficientEmbeddings) continue;
    ++insufficient;
    const std::int64_t lost = member.identity->lostSince();
    if (lost == -1 || nanos - lost <= kSolveWaitNanos) allGoneLongEnough = false;
  }
  // Full sets for all solve at once, and none at all keeps waiting. In between, each member short
  // of three embeddings must have been gone for longer than kSolveWaitNanos: with A at 3 and B at
  // 1, a B still carried by a person holds the solution back.
  if (insufficient == 0) return true;
  if (insufficient == memberCount_) return false;
  return allGoneLongEnough;
}

void IdentityMixUp::removeBlocking(std::int64_t nanos) {
  std::vector<std::shared_ptr<Identity>> removed;
  {
    std::lock_guard lock(mutex_);
    const auto isBlocking = [nanos](const Entry& member) {
      const std::int64_t lost = member.identity->lostSince();
      return lost >= 0 && nanos - lost > kBlockingNanos &&
             member.embeddingsAfterMixUp.size() < Identity::kSufficientEmbeddings;
    };
    std::size_t blocking = 0;
    for (const Entry& member : entries_) blocking += member.identity != nullptr && isBlocking(member) ? 1 : 0;
    if (blocking == 0) return;
    // True if at least two members would remain. Of four with one blocking, just that one goes; of
    // three with two blocking, or two with one, all go, since a single identity has no one left to
    // be confused with.
    const bool onlyBlocking = memberCount_ - 1 > blocking;
    for (const Entry& member : entries_) {
      if (member.identity != nullptr && (!onlyBlocking || isBlocking(member))) removed.push_back(member.identity);
    }
  }
  for (const std::shared_ptr<Identity>& identity : removed) {
    // toString takes mutex_ too, so the lock is held for the erase alone and not across the loop.
    trackingLogger().info("Removing blocking identity %s from mix-up %s", identity->toString(), toString());
    {
      std::lock_guard lock(mutex_);
      eraseEntry(identity->id());
    }
    identity->setMixUp(nullptr);
  }
}

std::vector<std::vector<double>> IdentityMixUp::buildCostMatrix(
    const std::vector<std::shared_ptr<Identity>>& rows, const std::vector<std::shared_ptr<Identity>>& columns) const {
  std::vector<std::vector<double>> cost(rows.size(), std::vector<double>(columns.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) cost[r][c] = calculateCost(*rows[r], *columns[c]);
  }
  return cost;
}

double IdentityMixUp::calculateCost(const Identity& row, const Identity& column) const {
  std::vector<Embedding> afterMixUp;
  {
    std::lock_guard lock(mutex_);
    // A column that is not a member leaves the list empty and so costs 0.
    if (const Entry* member = memberOf(column.id())) {
      afterMixUp.assign(member->embeddingsAfterMixUp.begin(), member->embeddingsAfterMixUp.end());
    }
  }
  return costOf(row.getReIdEmbeddings(), afterMixUp);
}

double IdentityMixUp::costOf(const std::vector<Embedding>& ownEmbeddings, const std::vector<Embedding>& afterMixUp) {
  // Without its appearance from before the overlap on record a row has no preference.
  if (ownEmbeddings.size() < Identity::kSufficientEmbeddings || afterMixUp.empty()) return 0.0;
  double best = 0.0;
  for (const Embedding& own : ownEmbeddings) {
    double sum = 0.0;
    for (const Embedding& after : afterMixUp) sum += core::VectorCalculations::dotProduct(own.vector(), after.vector());
    // Adding 1 keeps a weak match cheaper than the 0 of a row without preference: a mean of -0.2
    // costs -0.8, while means of 0.6 and 0.8 give -1.8.
    best = std::max(best, sum / static_cast<double>(afterMixUp.size()) + 1.0);
  }
  return -best;
}

std::string IdentityMixUp::toString() const {
  std::string text = "MixUp{";
  bool first = true;
  // Works on a copy because each identity's toString takes its own memory lock, which is thus not
  // nested inside mutex_.
  for (const MemberCopy& member : copyMembers()) {
    if (!first) text += ", ";
    first = false;
    text += member.identity->toString() + ": " + std::to_string(member.embeddingsAfterMixUp.size());
  }
  return text + "}";
}

}  // namespace tavo::tracking
