#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "autocut/events/auto_cut_event.h"
#include "detection/video_cut_state.h"
#include "devices/presentation_analyzer_role.h"

namespace tavo::components {

// A change's place in the publication order, within one generation of the queue.
struct EmissionTicket {
  std::int64_t sequence = 0;
  std::int64_t generation = 0;

  bool operator==(const EmissionTicket&) const = default;
  // "EmissionTicket[sequence=0, generation=0]".
  std::string toString() const;
};

// Puts the analyser's changes back in the order they happened when their readings finish out of order: a ticket
// is taken per change, completed once its reading (or none) is known, and complete() hands back every state that
// may now be published, oldest first. reset() starts a new generation whose tickets void the older ones. The lock
// covers only the map and the counters; callers publish after complete() returned.
class OrderedPresentationEmissionQueue {
 public:
  EmissionTicket enqueue(detection::VideoCutState cutState);
  // Empty for a ticket of an older generation or one completed before.
  std::vector<devices::PresentationAnalysisState> complete(const EmissionTicket& ticket,
                                                           std::optional<autocut::PresentationReaderState> readerState);
  void reset();
  std::int64_t generation() const;

 private:
  struct PendingEmission {
    detection::VideoCutState cutState;
    std::optional<autocut::PresentationReaderState> readerState;
    bool ready = false;
  };

  void flushContiguousReady(std::vector<devices::PresentationAnalysisState>& list);  // under mutex_

  mutable std::mutex mutex_;
  std::map<std::int64_t, PendingEmission> pending_;
  std::int64_t nextSequence_ = 0;
  std::int64_t nextToEmit_ = 0;
  std::int64_t generation_ = 0;
};

}  // namespace tavo::components
