#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/module.h"
#include "rest/stream/gui_update_hub.h"
#include "rest/stream/gui_update_stream_resource.h"
#include "rest/stream/state_streaming_hub.h"
#include "rest/stream/state_streaming_resource.h"

namespace tavo::app {

// The browser's two event streams: change notifications (/api/stream/gui) and live state (/api/state). Low in
// the stack, because every area above publishes to them.
class LiveModule final : public Module {
 public:
  explicit LiveModule(CoreModule& core)
      : guiUpdates(core.generalPool, core.scheduler), stateStreaming(core.generalPool, core.stopwatch) {}

  // Module
  void registerRoutes(rest::RestApi& api) override {
    guiUpdateStreamResource_ = std::make_unique<rest::stream::GUIUpdateStreamResource>(guiUpdates);
    guiUpdateStreamResource_->registerRoutes(api);
    stateStreamingResource_ = std::make_unique<rest::stream::StateStreamingResource>(stateStreaming);
    stateStreamingResource_->registerRoutes(api);
  }
  void close() override {
    stateStreamingResource_.reset();
    guiUpdateStreamResource_.reset();
  }

  rest::stream::GUIUpdateHub guiUpdates;
  rest::stream::StateStreamingHub stateStreaming;

 private:
  std::unique_ptr<rest::stream::GUIUpdateStreamResource> guiUpdateStreamResource_;
  std::unique_ptr<rest::stream::StateStreamingResource> stateStreamingResource_;
};

}  // namespace tavo::app
