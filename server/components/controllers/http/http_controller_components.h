#pragma once

#include "components/controllers/base_controller_component.h"
#include "components/controllers/http/http_controller_settings.h"
#include "components/controllers/record_controller_component.h"
#include "core/stopwatch.h"

namespace tavo::devices {

// What the HTTP camera components are built with.
struct HttpControllerServices {
  runtime::Executor& worker;              // enabling
  runtime::ScheduledExecutor& scheduler;  // the controllers' polling and waits
  core::Stopwatch& stopwatch;
};

// The life cycle of a camera driven over HTTP: every settings change of an enabled component rebuilds its
// controller. The host is handed over as the settings hold it.
class HttpControllerComponent : public BaseControllerComponent {
 public:
  explicit HttpControllerComponent(HttpControllerServices services)
      : BaseControllerComponent(services.worker), services_(services) {}

 protected:
  HttpControllerServices services_;
};

class PanasonicControllerComponent final
    : public RecordControllerComponent<HttpControllerComponent, PanasonicControllerSettingsRecord> {
 public:
  using RecordControllerComponent::RecordControllerComponent;
  ComponentId getId() const override { return ComponentId::CONTROLLER_PANASONIC; }

 protected:
  std::shared_ptr<ptz::StatefulPTZController> createController() override;
  ptz::Completion setUpController(const std::shared_ptr<ptz::StatefulPTZController>& controller) override;
};

// Its set-up connects the state to the camera's information stream.
class CanonControllerComponent final
    : public RecordControllerComponent<HttpControllerComponent, CanonControllerSettingsRecord> {
 public:
  using RecordControllerComponent::RecordControllerComponent;
  ComponentId getId() const override { return ComponentId::CONTROLLER_CANON; }

 protected:
  std::shared_ptr<ptz::StatefulPTZController> createController() override;
  ptz::Completion setUpController(const std::shared_ptr<ptz::StatefulPTZController>& controller) override;
};

class SonyCGIControllerComponent final
    : public RecordControllerComponent<HttpControllerComponent, SonyCGIControllerSettingsRecord> {
 public:
  using RecordControllerComponent::RecordControllerComponent;
  ComponentId getId() const override { return ComponentId::CONTROLLER_SONY_CGI; }

 protected:
  std::shared_ptr<ptz::StatefulPTZController> createController() override;
  ptz::Completion setUpController(const std::shared_ptr<ptz::StatefulPTZController>& controller) override;
};

// The virtual camera of an Unreal Engine scene on the configured port; it has no set-up, and the home position
// stays in the settings (the scene has its own).
class UnrealEngineControllerComponent final
    : public RecordControllerComponent<HttpControllerComponent, UnrealEngineControllerSettingsRecord> {
 public:
  using RecordControllerComponent::RecordControllerComponent;
  ComponentId getId() const override { return ComponentId::CONTROLLER_UNREAL_ENGINE; }

 protected:
  std::shared_ptr<ptz::StatefulPTZController> createController() override;
  ptz::Completion setUpController(const std::shared_ptr<ptz::StatefulPTZController>&) override {
    return ptz::Completion::empty();
  }
};

// Registers the Panasonic, Canon, Sony CGI and Unreal Engine kinds.
void registerHttpControllerComponents(ComponentFactory& factory, const HttpControllerServices& services);

}  // namespace tavo::devices
