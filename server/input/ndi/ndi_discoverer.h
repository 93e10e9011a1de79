#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "core/stopwatch.h"
#include "input/discoverer.h"
#include "input/ndi/ndi_input_descriptor.h"
#include "ndi/ndi_runtime.h"

namespace tavo::input {

// Lists the named NDI sources on the network, each with what a short metadata-only probe heard from it (its
// web control page, its last metadata text). Blocks the caller for the search: 2 to 10 s of finder waits plus
// at least 100 ms per source. Throws NdiUnavailableError without a runtime. A source that cannot be probed is
// left out with a WARN; when no source could be, the first such failure is thrown.
class NDIDiscoverer final : public Discoverer<NDIInputDescriptor> {
 public:
  static constexpr std::chrono::milliseconds kFindTimeout{2000};
  static constexpr int kMaxWaits = 5;
  // A source that never pauses 100 ms between frames is cut off here, so the call always ends.
  static constexpr std::chrono::nanoseconds kMaxProbe{std::chrono::seconds(2)};

  NDIDiscoverer(std::shared_ptr<ndi::NdiRuntime> runtime, core::Stopwatch& stopwatch)
      : runtime_(std::move(runtime)), stopwatch_(stopwatch) {}

  // Discoverer; `openInputs` is not used.
  std::vector<NDIInputDescriptor> discover(const std::vector<std::shared_ptr<Input>>& openInputs) override;

 private:
  NDIInputDescriptor probe(const ndi::NdiSource& source);

  std::shared_ptr<ndi::NdiRuntime> runtime_;
  core::Stopwatch& stopwatch_;
};

}  // namespace tavo::input
