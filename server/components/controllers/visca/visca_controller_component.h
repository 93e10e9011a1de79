#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "components/controllers/base_controller_component.h"
#include "components/controllers/controller_component_settings.h"
#include "core/stopwatch.h"
#include "live/gui_update_service.h"
#include "net/host_resolver.h"
#include "ptz/visca/visca_ptz_controller.h"

namespace tavo::components {

// What the VISCA controller components are built with.
struct ViscaComponentServices {
  ptz::visca::ViscaSocket& socket;
  live::GUIUpdateService& guiUpdates;
  core::Stopwatch& stopwatch;
  runtime::Executor& worker;              // enabling
  runtime::ScheduledExecutor& scheduler;  // the controllers' polling, watchdog and reconnects
  std::shared_ptr<net::HostResolver> resolver = std::make_shared<net::SystemHostResolver>();
};

// The pattern every VISCA camera component follows: enabling resolves the settings' host (the first address the
// shared socket reaches; no host fails the enable, asking for one), builds the vendor's controller on the shared
// socket and runs its set-up; a settings change with the same host reaches the running controller in place,
// another host rebuilds it (or retries an enable that failed).
class ViscaControllerComponent : public BaseControllerComponent {
 public:
  static constexpr const char* kSocketErrorMessage =
      "Failed to open socket for VISCA. Maybe the port is already in use? Terminate any applications that may block "
      "the VISCA port 52381 (e.g., vMix or other TavoSuite instances) and try again.";

  explicit ViscaControllerComponent(ViscaComponentServices services);

  // The host the current controller was built with; kept after a disable.
  std::optional<std::string> getEnabledHost() const;

  void onSettingsChanged() override;

 protected:
  // The host and home of a settings record of this kind.
  virtual const NetworkControllerComponentSettings& networkOf(const devices::ComponentSettings& settings) const = 0;
  // The vendor's controller for the resolved address, its vendor settings applied.
  virtual std::shared_ptr<ptz::visca::ViscaPTZController> buildViscaController(
      const ptz::visca::ViscaAddress& address) = 0;
  // Vendor settings of a running controller, before and after its home and return speed.
  virtual void applyBeforeHome(ptz::visca::ViscaPTZController&) {}
  virtual void applyAfterHome(ptz::visca::ViscaPTZController&) {}
  virtual double returnToHomeSpeedOf(const devices::ComponentSettings& settings) const = 0;

  // The per-camera options of a settings record of this kind, at the resolved address.
  template <typename Record>
  static ptz::visca::ViscaCameraOptions cameraOptions(const ptz::visca::ViscaAddress& address, const Record& record) {
    return {.address = address,
            .home = record.home(),
            .stateUpdateIntervalMillis = record.stateUpdateIntervalMillis(),
            .returnToHomeSpeed = record.returnToHomeSpeed()};
  }
  ptz::visca::ViscaCameraContext cameraContext() const {
    return {.executor = services_.scheduler, .socket = services_.socket, .stopwatch = services_.stopwatch};
  }

  std::shared_ptr<ptz::StatefulPTZController> createController() override;
  ptz::Completion setUpController(const std::shared_ptr<ptz::StatefulPTZController>& controller) override;
  std::string disconnectedMessage(const ptz::PTZState& state) const override;

  ViscaComponentServices services_;

 private:
  ptz::visca::ViscaAddress resolve(const std::string& host) const;

  mutable std::mutex hostMutex_;
  std::optional<std::string> enabledHost_;
};

}  // namespace tavo::components
