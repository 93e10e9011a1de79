#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "core/stopwatch.h"
#include "ndi/ndi_runtime.h"
#include "testing/fake_ndi_engine.h"

namespace tavo::testing_support {

// The NDI runtime seam over a scripted FakeNdiEngine, in process. Texts reach the caller as valid UTF-8, as
// the loaded library hands them over. `available` false: every call throws NdiUnavailableError.
class FakeNdiRuntime final : public ndi::NdiRuntime {
 public:
  FakeNdiRuntime(nlohmann::json scenario, core::Stopwatch& clock, bool available = true)
      : engine_(std::make_shared<FakeNdiEngine>(std::move(scenario), clock)), available_(available) {}

  FakeNdiEngine& engine() { return *engine_; }

  // NdiRuntime
  std::string version() override;
  bool isSupportedCpu() override;
  bool initialize() override;
  std::unique_ptr<ndi::NdiFinder> createFinder() override;
  std::unique_ptr<ndi::NdiReceiver> createReceiver(const ndi::NdiSource& source,
                                                   const ndi::ReceiverSettings& settings) override;

 private:
  void requireAvailable() const;

  std::shared_ptr<FakeNdiEngine> engine_;
  bool available_;
};

}  // namespace tavo::testing_support
