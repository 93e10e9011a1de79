/*
 * Teaches the component factory to build audio inputs and to read their stored settings, by
 * registering two lambdas that keep what they need of the services.
 */
#include "components/inputs/audio/audio_input_components.h"

#include "components/inputs/audio/audio_input_component.h"
#include "devices/input_executor_utils.h"

namespace tavo::components {

void registerAudioInputComponent(devices::ComponentFactory& factory, const AudioInputServices& services) {
  // The references bind to the objects behind `services`, not to the struct, which may be a
  // temporary. Those objects must outlive the registered lambda.
  factory.registerComponent(
      devices::ComponentId::INPUT_AUDIO,
      [&inputManager = services.inputManager, &states = services.stateStreamingService, &stopwatch = services.stopwatch,
       scheduler = services.scheduler]() -> std::shared_ptr<devices::Component> {
        // The flag `true` hands over ownership, so uninstalling one input stops its own threads
        // and no other's.
        return std::make_shared<AudioInputComponent>(inputManager, states, stopwatch,
                                                     devices::InputExecutorUtils::createInputExecutor("input-audio"),
                                                     true, scheduler);
      });
  factory.registerSettingsReader(devices::ComponentId::INPUT_AUDIO,
                                 [api = services.api](const nlohmann::ordered_json& json) -> devices::SettingsPtr {
                                   return AudioInputComponentSettings::fromJson(json, api);
                                 });
}

}  // namespace tavo::components
