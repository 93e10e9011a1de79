#pragma once

#include <memory>
#include <vector>

#include "audio/audio_input_descriptor.h"
#include "audio/port_audio_service.h"
#include "input/discoverer.h"

namespace tavo::audio {

// Lists the audio capture devices the browser may choose from, in PortAudio's device order: every device with
// an input channel, once per host API that offers it, except through DirectSound and WDM-KS. Asks the library
// afresh on every call; the discovery endpoint returns the list unchanged.
class AudioDiscoverer final : public input::Discoverer<AudioInputDescriptor> {
 public:
  explicit AudioDiscoverer(PortAudioService& audio) : audio_(audio) {}

  // Discoverer: the open inputs play no part. Every failure of the library reaches the caller.
  std::vector<AudioInputDescriptor> discover(
      const std::vector<std::shared_ptr<input::Input>>& openInputs = {}) override;

 private:
  PortAudioService& audio_;
};

}  // namespace tavo::audio
