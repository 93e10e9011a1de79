#include "app/audio_module.h"

#include "components/inputs/audio/audio_input_components.h"

namespace tavo::app {

AudioModule::AudioModule(CoreModule& core, LiveModule& live, DevicesModule& devices)
    : core_(core), live_(live), devices_(devices) {}

std::shared_ptr<runtime::ScheduledExecutor> AudioModule::scheduler() const {
  return std::shared_ptr<runtime::ScheduledExecutor>(std::shared_ptr<void>(), &core_.scheduler);
}

void AudioModule::registerComponents(devices::ComponentFactory& factory) {
  components::registerAudioInputComponent(factory, {.inputManager = devices_.inputManager,
                                                    .stateStreamingService = live_.stateStreaming,
                                                    .stopwatch = core_.stopwatch,
                                                    .scheduler = scheduler(),
                                                    .api = audio.lazyApi()});
}

void AudioModule::registerRoutes(rest::RestApi& api) {
  audioStreamResource_ = std::make_shared<rest::stream::AudioStreamResource>(
      devices_.deviceRegistry, devices_.inputManager, core_.stopwatch, scheduler());
  // At the server's root, outside the REST base path; the authentication filter checks every upgrade.
  api.router().addWebSocket("/audio/{deviceId}", audioStreamResource_);
}

void AudioModule::close() {
  audioStreamResource_.reset();
}

}  // namespace tavo::app
