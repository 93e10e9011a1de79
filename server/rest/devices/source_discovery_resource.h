#pragma once

#include <memory>

#include "audio/audio_input_descriptor.h"
#include "devices/input_manager.h"
#include "http/response.h"
#include "input/discoverer.h"
#include "input/webcam/webcam_discoverer.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// GET /devices/discover/audio and /devices/discover/webcam: this machine's sound-capture devices and local cameras
// (each with a preview picture). Both search on the request's thread; failures are not mapped (500).
class SourceDiscoveryResource final : public std::enable_shared_from_this<SourceDiscoveryResource> {
 public:
  SourceDiscoveryResource(devices::InputManager& inputManager, input::Discoverer<audio::AudioInputDescriptor>& audio,
                          input::WebcamDiscoverer& webcams)
      : inputManager_(inputManager), audio_(audio), webcams_(webcams) {}

  void registerRoutes(RestApi& api);

  http::Response discoverAudioSources();
  http::Response discoverWebcamSources();

 private:
  devices::InputManager& inputManager_;
  input::Discoverer<audio::AudioInputDescriptor>& audio_;
  input::WebcamDiscoverer& webcams_;
};

}  // namespace tavo::rest
