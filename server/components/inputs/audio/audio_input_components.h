#pragma once

#include <memory>

#include "audio/port_audio_api.h"
#include "core/stopwatch.h"
#include "devices/component_factory.h"
#include "devices/input_manager.h"
#include "live/state_streaming_service.h"
#include "runtime/executor.h"

namespace tavo::components {

// What the audio input kind needs of the application.
struct AudioInputServices {
  devices::InputManager& inputManager;
  live::StateStreamingService& stateStreamingService;
  core::Stopwatch& stopwatch;
  // The application's scheduled executor: the grace timer of shared captures.
  std::shared_ptr<runtime::ScheduledExecutor> scheduler;
  // Stored descriptors connect through it.
  std::shared_ptr<audio::PortAudioApi> api;
};

// Registers the audio input kind and the reader of its settings. Each component built gets an executor of two
// threads of its own ("input-audio-N"), which it owns.
void registerAudioInputComponent(devices::ComponentFactory& factory, const AudioInputServices& services);

}  // namespace tavo::components
