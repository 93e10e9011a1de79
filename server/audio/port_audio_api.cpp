#include "audio/port_audio_api.h"

namespace tavo::audio {

int checkPortAudio(PortAudioApi& api, int result) {
  if (result < 0) throw PortAudioError(result, api.getErrorText(result));
  return result;
}

}  // namespace tavo::audio
