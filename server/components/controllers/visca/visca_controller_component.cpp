/*
 * Carries out the steps VISCA components share: turning the configured host into an address,
 * having the vendor's controller built for it, and passing later settings on. The host of the last
 * build attempt is kept under a mutex; a settings change compares against it to choose between a
 * rebuild and an update in place. Failures on the way leave as PTZInitializationFailedException,
 * whose text becomes the reason shown to the user.
 */
#include "components/controllers/visca/visca_controller_component.h"

#include <boost/system/system_error.hpp>

#include "devices/devices_logger.h"
#include "ptz/ptz_initialization_failed_exception.h"
#include "ptz/visca/client/visca_host.h"

namespace tavo::components {

// The base is initialised first, so the worker is read before the services are moved from.
ViscaControllerComponent::ViscaControllerComponent(ViscaComponentServices services)
    : BaseControllerComponent(services.worker), services_(std::move(services)) {}

std::optional<std::string> ViscaControllerComponent::getEnabledHost() const {
  std::lock_guard lock(hostMutex_);
  return enabledHost_;
}

ptz::visca::ViscaAddress ViscaControllerComponent::resolve(const std::string& host) const {
  ptz::visca::ViscaAddress address;
  try {
    address = ptz::visca::resolveViscaHost(host, *services_.resolver, services_.socket);
  } catch (const ptz::visca::ViscaHostError& error) {
    // Keeps the host error's text and attaches the original exception as the cause.
    throw ptz::PTZInitializationFailedException(error.what(), std::current_exception());
  }
  // The cameras' port is the socket's own: what went there would come back to the socket as a camera's reply.
  if (services_.socket.isOwnAddress(address.ip)) {
    throw ptz::PTZInitializationFailedException("The host " + host +
                                                " is this server's own VISCA socket: set the camera's address");
  }
  return address;
}

std::shared_ptr<ptz::StatefulPTZController> ViscaControllerComponent::createController() {
  auto settings = getSettings();  // keeps the record alive while it is read
  const auto* network = &networkOf(*settings);
  auto host = network->host().value_or("");
  // Without a host there is no camera to talk to; the feedback asks for one until it is set.
  requireHost(host);
  auto address = resolve(host);
  devices::devicesLogger().info("Resolved host %s to %s", host, address.text());
  {
    std::lock_guard lock(hostMutex_);
    // Stored only once the host has resolved, but before the controller is built.
    enabledHost_ = network->host();
  }
  try {
    return buildViscaController(address);
  } catch (const boost::system::system_error&) {
    // A socket that cannot be opened affects more than this camera, so the GUI is told as well.
    services_.guiUpdates.pushUpdate(live::GUIUpdate::withMessage(live::GUIUpdateType::ERROR, kSocketErrorMessage));
    throw ptz::PTZInitializationFailedException("Failed to open socket for Visca", std::current_exception());
  }
}

ptz::Completion ViscaControllerComponent::setUpController(
    const std::shared_ptr<ptz::StatefulPTZController>& controller) {
  // The cast relies on createController, which returns what buildViscaController made.
  return std::static_pointer_cast<ptz::visca::ViscaPTZController>(controller)->setup();
}

std::string ViscaControllerComponent::disconnectedMessage(const ptz::PTZState& state) const {
  const auto* visca = dynamic_cast<const ptz::visca::ViscaPTZState*>(&state);
  return visca && !visca->hasEverConnected() ? "Camera is not responding" : "Connection lost";
}

void ViscaControllerComponent::onSettingsChanged() {
  auto settings = getSettings();
  const auto& network = networkOf(*settings);
  bool sameHost;
  {
    // Released before rebuildIfRunning, since createController takes the same non-recursive mutex.
    std::lock_guard lock(hostMutex_);
    sameHost = enabledHost_ == network.host();
  }
  if (!sameHost) {
    rebuildIfRunning();
    return;
  }
  auto controller = std::dynamic_pointer_cast<ptz::visca::ViscaPTZController>(getController());
  // Nothing is running, so there is nothing to update; the next enable reads the settings afresh.
  if (!controller) return;
  applyBeforeHome(*controller);
  controller->setHomePosition(network.home());
  controller->setReturnToHomeSpeed(returnToHomeSpeedOf(*settings));
  applyAfterHome(*controller);
}

}  // namespace tavo::components
