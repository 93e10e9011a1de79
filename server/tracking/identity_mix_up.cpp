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
  std::shared_ptr<IdentityMixUp> mixUp(new IdentityMixUp());
  mixUp->addIdentity(a, nullptr, nanos);
  mixUp->addIdentity(b, nullptr, nanos);
  return mixUp;
}

void IdentityMixUp::addIdentity(const std::shared_ptr<Identity>& identity, const std::shared_ptr<Identity>& partner,
                                std::int64_t nanos) {
  bool partnerKnown = true;
  {
    std::lock_guard lock(mutex_);
    members_[identity->id()] = Member{identity, {}};
    identity->setMixUp(shared_from_this());
    lastOverlaps_[identity->id()] = nanos;
    if (partner != nullptr) {
      const auto member = members_.find(partner->id());
      if (member == members_.end()) {
        partnerKnown = false;
      } else {
        member->second.embeddingsAfterMixUp.clear();
        lastOverlaps_[partner->id()] = nanos;
      }
    }
  }
  if (!partnerKnown) {
    trackingLogger().warn(
        "%s was notified that new identity %s overlapped with mix-up partner %s, but mixup-partner is unknown",
        toString(), identity->toString(), partner->toString());
  }
}

void IdentityMixUp::addAll(const IdentityMixUp& other, std::int64_t nanos) {
  const std::vector<std::shared_ptr<Identity>> joining = other.getIdentities();
  std::lock_guard lock(mutex_);
  for (auto& [number, member] : members_) member.embeddingsAfterMixUp.clear();
  for (const std::shared_ptr<Identity>& identity : joining) {
    members_[identity->id()] = Member{identity, {}};
    identity->setMixUp(shared_from_this());
  }
  for (const auto& [number, member] : members_) lastOverlaps_[number] = nanos;
}

void IdentityMixUp::notifyOfInnerMixUp(const Identity& a, const Identity& b, std::int64_t nanos) {
  std::lock_guard lock(mutex_);
  for (const Identity* identity : {&a, &b}) {
    const auto member = members_.find(identity->id());
    if (member == members_.end()) continue;
    member->second.embeddingsAfterMixUp.clear();
    lastOverlaps_[identity->id()] = nanos;
  }
}

void IdentityMixUp::addEmbedding(const Identity& identity, const Embedding& embedding, std::int64_t nanos) {
  std::int64_t last = 0;
  {
    std::lock_guard lock(mutex_);
    const auto member = members_.find(identity.id());
    const auto overlap = lastOverlaps_.find(identity.id());
    if (member != members_.end() && overlap != lastOverlaps_.end()) {
      last = overlap->second;
      if (nanos > last) {
        member->second.embeddingsAfterMixUp.push_back(embedding);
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
  const auto member = members_.find(identity.id());
  return member == members_.end() ? 0 : member->second.embeddingsAfterMixUp.size();
}

std::vector<std::shared_ptr<Identity>> IdentityMixUp::getIdentities() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Identity>> identities;
  for (const auto& [number, member] : members_) identities.push_back(member.identity);
  return identities;
}

std::int64_t IdentityMixUp::getLastOverlap(const Identity& identity) const {
  std::lock_guard lock(mutex_);
  const auto overlap = lastOverlaps_.find(identity.id());
  return overlap == lastOverlaps_.end() ? -1 : overlap->second;
}

bool IdentityMixUp::isEmpty() const {
  std::lock_guard lock(mutex_);
  return members_.empty();
}

bool IdentityMixUp::isMember(const Identity& identity) const {
  std::lock_guard lock(mutex_);
  return members_.contains(identity.id());
}

std::vector<IdentityMixUp::MemberCopy> IdentityMixUp::copyMembers() const {
  std::lock_guard lock(mutex_);
  std::vector<MemberCopy> copies;
  for (const auto& [number, member] : members_) {
    copies.push_back({member.identity, {member.embeddingsAfterMixUp.begin(), member.embeddingsAfterMixUp.end()}});
  }
  return copies;
}

void IdentityMixUp::trySolve(const std::vector<std::shared_ptr<Person>>& persons, std::int64_t nanos) {
  removeBlocking(nanos);
  if (isEmpty()) return;
  if (!canBeSolved(nanos)) {
    TAVO_LOG_DEBUG(trackingLogger(), "Cannot solve mix-up %s due to insufficient post-mix-up embeddings", toString());
    return;
  }
  // Only this thread changes membership, so the copy stays the membership until the solution is applied.
  const std::vector<MemberCopy> rows = copyMembers();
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
    identity->setMixUp(nullptr);
    identity->setPersonId(newPerson[r]);
    identity->setLostSince(newLost[r]);
    const auto person = std::find_if(persons.begin(), persons.end(),
                                     [&](const std::shared_ptr<Person>& p) { return p->getId() == newPerson[r]; });
    if (person != persons.end()) (*person)->setIdentity(identity, nanos);
  }
  // The members that stay are re-registered in the same locked step, so an embedding arriving meanwhile never
  // finds them missing.
  std::lock_guard lock(mutex_);
  members_.clear();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (newPerson[r] != -1) continue;
    const std::shared_ptr<Identity>& identity = rows[r].identity;
    members_[identity->id()] = Member{identity, {}};
    lastOverlaps_[identity->id()] = nanos;
  }
}

// Both run on every frame: they read the members in place (an identity's lost time is an atomic, so no other
// lock is taken inside this one) instead of copying them with their embeddings.
bool IdentityMixUp::canBeSolved(std::int64_t nanos) const {
  std::lock_guard lock(mutex_);
  std::size_t insufficient = 0;
  bool allGoneLongEnough = true;
  for (const auto& [number, member] : members_) {
    if (member.embeddingsAfterMixUp.size() >= Identity::kSufficientEmbeddings) continue;
    ++insufficient;
    const std::int64_t lost = member.identity->lostSince();
    if (lost == -1 || nanos - lost <= kSolveWaitNanos) allGoneLongEnough = false;
  }
  if (insufficient == 0) return true;
  if (insufficient == members_.size()) return false;
  return allGoneLongEnough;
}

void IdentityMixUp::removeBlocking(std::int64_t nanos) {
  std::vector<std::shared_ptr<Identity>> removed;
  {
    std::lock_guard lock(mutex_);
    const auto isBlocking = [nanos](const Member& member) {
      const std::int64_t lost = member.identity->lostSince();
      return lost >= 0 && nanos - lost > kBlockingNanos &&
             member.embeddingsAfterMixUp.size() < Identity::kSufficientEmbeddings;
    };
    std::size_t blocking = 0;
    for (const auto& [number, member] : members_) blocking += isBlocking(member) ? 1 : 0;
    if (blocking == 0) return;
    const bool onlyBlocking = members_.size() - 1 > blocking;
    for (const auto& [number, member] : members_) {
      if (!onlyBlocking || isBlocking(member)) removed.push_back(member.identity);
    }
  }
  for (const std::shared_ptr<Identity>& identity : removed) {
    trackingLogger().info("Removing blocking identity %s from mix-up %s", identity->toString(), toString());
    {
      std::lock_guard lock(mutex_);
      members_.erase(identity->id());
      lastOverlaps_.erase(identity->id());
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
    const auto member = members_.find(column.id());
    if (member != members_.end()) {
      afterMixUp.assign(member->second.embeddingsAfterMixUp.begin(), member->second.embeddingsAfterMixUp.end());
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
    best = std::max(best, sum / static_cast<double>(afterMixUp.size()) + 1.0);
  }
  return -best;
}

std::string IdentityMixUp::toString() const {
  std::string text = "MixUp{";
  bool first = true;
  for (const MemberCopy& member : copyMembers()) {
    if (!first) text += ", ";
    first = false;
    text += member.identity->toString() + ": " + std::to_string(member.embeddingsAfterMixUp.size());
  }
  return text + "}";
}

}  // namespace tavo::tracking
