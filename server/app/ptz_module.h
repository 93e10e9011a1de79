/*
 * Owns the shared VISCA socket and registers the controller kinds that drive cameras over VISCA,
 * over HTTP or in simulation. The socket's options are read from the configuration at
 * construction. registerComponents then bundles the socket with the shared workers, scheduler and
 * clock, one bundle for the VISCA kinds and another for the HTTP kinds. registerRoutes adds a
 * debug endpoint that exchanges messages through the same socket, and close shuts that socket.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "app/core_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "components/controllers/http/canon/canon_controller_component.h"
#include "components/controllers/http/panasonic/panasonic_controller_component.h"
#include "components/controllers/http/sony_cgi/sony_cgi_controller_component.h"
#include "components/controllers/http/unreal/unreal_engine_controller_component.h"
#include "components/controllers/simulated/simulated_crop_controller_component.h"
#include "components/controllers/visca/sony_visca_controller_component.h"
#include "components/controllers/visca/visca_vendor_controller_components.h"
#include "core/configuration.h"
#include "ptz/visca/client/visca_socket.h"
#include "rest/debug/debug_visca_resource.h"

namespace tavo::app {

// Camera control: the one VISCA-over-IP socket of all cameras (visca.bind-address, visca.port) and the
// controller components of the camera families. The first camera client opens the socket; closing the module
// closes it.
class PtzModule final : public Module {
 public:
  // optionsOf is static because it runs in the initialiser list, before core_ and live_ are set.
  PtzModule(const core::Configuration& configuration, CoreModule& core, LiveModule& live)
      : viscaSocket(optionsOf(configuration)), core_(core), live_(live) {}

  // Module
  void registerComponents(devices::ComponentFactory& factory) override {
    // One bundle serves both VISCA registrations below, so Sony and the other vendors' cameras
    // share a single socket instead of competing for the port.
    components::ViscaComponentServices visca{.socket = viscaSocket,
                                             .guiUpdates = live_.guiUpdates,
                                             .stopwatch = core_.stopwatch,
                                             .worker = core_.generalPool,
                                             .scheduler = core_.scheduler};
    components::registerSonyViscaControllerComponent(factory, visca);
    components::registerViscaVendorControllerComponents(factory, visca);
    // HTTP controllers need neither the socket nor the change notifications, so their bundle holds
    // only the workers, the scheduler and the clock.
    components::HttpControllerServices http{
        .worker = core_.generalPool, .scheduler = core_.scheduler, .stopwatch = core_.stopwatch};
    components::registerPanasonicControllerComponent(factory, http);
    components::registerCanonControllerComponent(factory, http);
    components::registerSonyCGIControllerComponent(factory, http);
    components::registerUnrealEngineControllerComponent(factory, http);
    // The simulated crop controller gets no worker pool, just the scheduler and the clock, in that
    // order.
    components::registerSimulatedCropControllerComponent(factory, {core_.scheduler, core_.stopwatch});
  }
  void registerRoutes(rest::RestApi& api) override {
    // Routes are registered before the socket opens, so a port the kernel chooses is read at each exchange.
    viscaExchange_ =
        std::make_unique<rest::DebugViscaExchangeService>(viscaSocket, std::make_shared<net::SystemHostResolver>(), 0);
    // Built on the exchange service, so that service has to be created first.
    viscaDebugResource_ = std::make_unique<rest::DebugViscaResource>(*viscaExchange_);
    viscaDebugResource_->registerRoutes(api);
  }
  void close() override { viscaSocket.close(); }

  // Declared ahead of the exchange service, which makes it outlive that service at destruction.
  ptz::visca::ViscaSocket viscaSocket;

 private:
  CoreModule& core_;
  LiveModule& live_;
  // The order of these two matters: members are destroyed in reverse, so the resource goes before
  // the exchange service it was given.
  std::unique_ptr<rest::DebugViscaExchangeService> viscaExchange_;
  std::unique_ptr<rest::DebugViscaResource> viscaDebugResource_;

  // Starts from the defaults in Options and overrides only what the configuration sets.
  static ptz::visca::ViscaSocket::Options optionsOf(const core::Configuration& configuration) {
    ptz::visca::ViscaSocket::Options options;
    if (auto address = configuration.find("visca.bind-address"); address && !address->empty()) {
      options.bindAddress = *address;
    }
    // The key is looked up first, so getInt is called only when a value is present; without one
    // the default port stays.
    if (configuration.find("visca.port")) options.port = static_cast<std::uint16_t>(configuration.getInt("visca.port"));
    return options;
  }
};

}  // namespace tavo::app
