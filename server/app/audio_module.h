#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/devices_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "audio/port_audio_service.h"
#include "rest/stream/audio_stream_resource.h"

namespace tavo::app {

// Audio: PortAudio, loaded and initialised by the start-up event, the audio input kind and a device's sound on
// /audio/{deviceId}.
class AudioModule final : public Module {
 public:
  AudioModule(CoreModule& core, LiveModule& live, DevicesModule& devices);

  // Module
  void registerComponents(devices::ComponentFactory& factory) override;
  void registerRoutes(rest::RestApi& api) override;
  void close() override;

  audio::PortAudioService audio;

 private:
  // The scheduler as the audio classes take it; the core module owns it.
  std::shared_ptr<runtime::ScheduledExecutor> scheduler() const;

  CoreModule& core_;
  LiveModule& live_;
  DevicesModule& devices_;
  std::shared_ptr<rest::stream::AudioStreamResource> audioStreamResource_;
};

}  // namespace tavo::app
