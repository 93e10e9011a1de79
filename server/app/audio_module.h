#pragma once

#include "app/module.h"
#include "audio/port_audio_service.h"

namespace tavo::app {

// Audio: PortAudio, loaded and initialised by the start-up event.
class AudioModule final : public Module {
 public:
  audio::PortAudioService audio;
};

}  // namespace tavo::app
