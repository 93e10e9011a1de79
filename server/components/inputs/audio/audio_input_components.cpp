#include "components/inputs/audio/audio_input_components.h"

#include "components/inputs/audio/audio_input_component.h"
#include "devices/input_executor_utils.h"

namespace tavo::devices {

void registerAudioInputComponent(ComponentFactory& factory, const AudioInputServices& services) {
  factory.registerComponent(
      ComponentId::INPUT_AUDIO,
      [&inputManager = services.inputManager, &states = services.stateStreamingService, &stopwatch = services.stopwatch,
       scheduler = services.scheduler]() -> std::shared_ptr<Component> {
        return std::make_shared<AudioInputComponent>(
            inputManager, states, stopwatch, InputExecutorUtils::createInputExecutor("input-audio"), true, scheduler);
      });
  factory.registerSettingsReader(ComponentId::INPUT_AUDIO,
                                 [api = services.api](const nlohmann::ordered_json& json) -> SettingsPtr {
                                   return AudioInputComponentSettings::fromJson(json, api);
                                 });
}

}  // namespace tavo::devices
