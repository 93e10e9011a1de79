#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/stopwatch.h"
#include "http/push_stream.h"
#include "live/state_streaming_service.h"
#include "runtime/executor.h"

namespace tavo::rest::stream {

// The live-state stream: records that producers send (trackers, directors, audio, automatic cutting) go, on a
// worker, to every GET /api/state open at that moment. Each subscriber's event stream holds at most 256 unwritten
// records; the record that does not fit is dropped and counted, a rate-limited warning is logged and that
// subscriber is cut off, so that it reconnects fresh. Producers never wait and never see a subscriber's trouble.
class StateStreamingHub final : public live::StateStreamingService {
 public:
  static constexpr std::size_t kSubscriberBufferSize = 256;

  // `workers` emits the records; `clock` times the overflow warnings.
  StateStreamingHub(runtime::Executor& workers, const core::Stopwatch& clock);
  ~StateStreamingHub() override;

  // devices::StateStreamingService: one task per call, whose records are emitted in order, one emission at a time.
  void sendStates(std::vector<live::StateDto> states) override;

  // A new subscriber's event stream; it receives the records emitted from now on.
  std::shared_ptr<http::PushStream> getStateStream();
  // Counts a record that did not fit into a subscriber's stream and may log the warning.
  void onOverflowDrop(const live::StateDto& dropped);

  std::int64_t droppedTotal() const;
  std::size_t subscriberCount() const;

 private:
  struct Core;

  runtime::Executor& workers_;
  // Shared with queued emissions and the streams' end callbacks.
  std::shared_ptr<Core> core_;
};

}  // namespace tavo::rest::stream
