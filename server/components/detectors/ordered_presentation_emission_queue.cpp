/*
 * Releases completed changes strictly by sequence number, holding back those whose predecessors
 * are still waiting. All public methods that touch the queue's state take the same mutex, so
 * tickets may be completed from different threads.
 */
#include "components/detectors/ordered_presentation_emission_queue.h"

namespace tavo::components {

std::string EmissionTicket::toString() const {
  return "EmissionTicket[sequence=" + std::to_string(sequence) + ", generation=" + std::to_string(generation) + "]";
}

EmissionTicket OrderedPresentationEmissionQueue::enqueue(detection::VideoCutState cutState) {
  std::lock_guard lock(mutex_);
  const std::int64_t sequence = nextSequence_++;
  pending_[sequence] = PendingEmission{cutState, std::nullopt, false};
  return {sequence, generation_};
}

std::vector<devices::PresentationAnalysisState> OrderedPresentationEmissionQueue::complete(
    const EmissionTicket& ticket, std::optional<autocut::PresentationReaderState> readerState) {
  std::vector<devices::PresentationAnalysisState> list;
  std::lock_guard lock(mutex_);
  if (ticket.generation != generation_) return list;
  auto found = pending_.find(ticket.sequence);
  // A released or already completed ticket is ignored, so its first reading stands.
  if (found == pending_.end() || found->second.ready) return list;
  found->second.readerState = std::move(readerState);
  found->second.ready = true;
  flushContiguousReady(list);
  return list;
}

void OrderedPresentationEmissionQueue::flushContiguousReady(std::vector<devices::PresentationAnalysisState>& list) {
  // Stops at the first gap: with 1 and 2 ready, completing 0 releases all three, while completing
  // 2 alone releases nothing.
  for (auto next = pending_.find(nextToEmit_); next != pending_.end() && next->second.ready;
       next = pending_.find(nextToEmit_)) {
    list.push_back({next->second.cutState, std::move(next->second.readerState)});
    pending_.erase(next);
    ++nextToEmit_;
  }
}

void OrderedPresentationEmissionQueue::reset() {
  std::lock_guard lock(mutex_);
  // Sequences restart at 0, so only the new generation distinguishes an old ticket 0 from the next
  // one.
  ++generation_;
  pending_.clear();
  nextSequence_ = 0;
  nextToEmit_ = 0;
}

std::int64_t OrderedPresentationEmissionQueue::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

}  // namespace tavo::components
