/*
 * Registers the dummy, webcam and MJPEG inputs with the component factory, each with a creator and
 * a settings reader under the same id. The creator builds a component from the shared services,
 * while the reader turns JSON into that kind's settings.
 */
#include "devices/video_input_components.h"

#include "devices/dummy_input_component.h"
#include "devices/input_executor_utils.h"
#include "devices/mjpeg_input_component.h"
#include "devices/webcam_input_component.h"

namespace tavo::devices {
namespace {

template <typename Kind>
ComponentFactory::Creator creator(const VideoInputServices& services, std::string threadNamePrefix) {
  // Captures the referenced services one by one instead of `services` itself, which may be gone
  // when the factory calls the creator. The input manager, stopwatch, scheduler and client socket
  // must outlive the creator; `workers` is copied as a pointer.
  return [&inputManager = services.inputManager, &stopwatch = services.stopwatch, &scheduler = services.sharedScheduler,
          &clientSocket = services.clientSocket, workers = services.workers,
          prefix = std::move(threadNamePrefix)]() -> std::shared_ptr<Component> {
    // The executor is requested inside the lambda, so once for each component built and not once
    // per registration.
    return std::make_shared<Kind>(inputManager, stopwatch, scheduler, clientSocket,
                                  InputExecutorUtils::createInputExecutor(prefix), true, workers);
  };
}

}  // namespace

void registerVideoInputComponents(ComponentFactory& factory, const VideoInputServices& services) {
  factory.registerComponent(ComponentId::INPUT_DUMMY, creator<DummyInputComponent>(services, "input-video-dummy"));
  factory.registerSettingsReader(ComponentId::INPUT_DUMMY, [](const nlohmann::ordered_json& json) -> SettingsPtr {
    return DummyInputComponent::readSettings(json);
  });
  factory.registerComponent(ComponentId::INPUT_WEBCAM, creator<WebcamInputComponent>(services, "input-video-webcam"));
  factory.registerSettingsReader(ComponentId::INPUT_WEBCAM,
                                 [backend = services.cameraBackend](const nlohmann::ordered_json& json) -> SettingsPtr {
                                   return WebcamInputComponent::readSettings(json, backend);
                                 });
  factory.registerComponent(ComponentId::INPUT_MJPEG, creator<MJPEGInputComponent>(services, "input-video-mjpeg"));
  factory.registerSettingsReader(ComponentId::INPUT_MJPEG, [](const nlohmann::ordered_json& json) -> SettingsPtr {
    return MJPEGInputComponent::readSettings(json);
  });
}

}  // namespace tavo::devices
