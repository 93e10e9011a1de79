/*
 * Walks PortAudio's device indexes once and turns each usable capture device into a descriptor.
 * The library is initialized before the first query, and a failed query or a missing record ends
 * the whole call with an exception instead of a shorter list.
 */
#include "audio/audio_discoverer.h"

#include "audio/audio_logger.h"

namespace tavo::audio {

std::vector<AudioInputDescriptor> AudioDiscoverer::discover(const std::vector<std::shared_ptr<input::Input>>&) {
  audioLogger().info("Discovering audio sources...");
  audio_.ensureInitialized();
  auto api = audio_.api();
  const int count = checkPortAudio(*api, api->getDeviceCount());
  const int defaultHostApi = checkPortAudio(*api, api->getDefaultHostApi());
  std::vector<AudioInputDescriptor> found;
  for (int device = 0; device < count; ++device) {
    const PaDeviceInfo* info = api->getDeviceInfo(device);
    if (!info) throw PortAudioError(paInvalidDevice, "No information on audio device " + std::to_string(device));
    const PaHostApiInfo* hostApi = api->getHostApiInfo(info->hostApi);
    // Both records are required before any filter applies, so a missing host API fails the call
    // even for a device without inputs.
    if (!hostApi) throw PortAudioError(paInvalidHostApi, "No information on host API " + std::to_string(info->hostApi));
    if (info->maxInputChannels < 1) continue;
    // These two Windows host APIs list the same devices again, less reliably.
    if (hostApi->type == paDirectSound || hostApi->type == paWDMKS) continue;
    // A null name becomes an empty one, since a string cannot be built from a null pointer.
    // Several descriptors can carry the default flag, as it describes the host API and not the
    // device.
    found.emplace_back(info->name ? info->name : "", hostApi->name ? hostApi->name : "", info->maxInputChannels,
                       info->hostApi == defaultHostApi, api);
  }
  return found;
}

}  // namespace tavo::audio
