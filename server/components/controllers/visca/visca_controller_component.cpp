#include "components/controllers/visca/visca_controller_component.h"

#include <boost/system/system_error.hpp>

#include "devices/devices_logger.h"
#include "net/host_check.h"
#include "ptz/ptz_initialization_failed_exception.h"

namespace tavo::components {

ViscaControllerComponent::ViscaControllerComponent(ViscaComponentServices services)
    : BaseControllerComponent(services.worker), services_(std::move(services)) {}

std::optional<std::string> ViscaControllerComponent::getEnabledHost() const {
  std::lock_guard lock(hostMutex_);
  return enabledHost_;
}

ptz::visca::ViscaAddress ViscaControllerComponent::resolve(const std::string& host) const {
  if (host.empty()) return {boost::asio::ip::address_v4::loopback(), "localhost"};
  // An IPv6 address may come in brackets, as it would with a port.
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  boost::system::error_code numeric;
  auto literal = boost::asio::ip::make_address(bracketed ? host.substr(1, host.size() - 2) : host, numeric);
  if (!numeric) return {literal, ""};
  try {
    return {services_.resolver->resolve(host).front(), host};
  } catch (const std::exception&) {
    // Named, so a typing error shows; a port (stored before hosts were checked) is what makes the name unknown.
    std::string message = "The host " + host + " cannot be found";
    if (net::withoutPort(host).size() != host.size()) {
      message += ": a VISCA host takes no port, every VISCA camera is reached on the port set by visca.port";
    }
    throw ptz::PTZInitializationFailedException(message, std::current_exception());
  }
}

std::shared_ptr<ptz::StatefulPTZController> ViscaControllerComponent::createController() {
  auto settings = getSettings();  // keeps the record alive while it is read
  const auto* network = &networkOf(*settings);
  auto host = network->host().value_or("");
  auto address = resolve(host);
  devices::devicesLogger().info("Resolved host %s to %s", host, address.text());
  {
    std::lock_guard lock(hostMutex_);
    enabledHost_ = network->host();
  }
  try {
    return buildViscaController(address);
  } catch (const boost::system::system_error&) {
    services_.guiUpdates.pushUpdate(live::GUIUpdate::withMessage(live::GUIUpdateType::ERROR, kSocketErrorMessage));
    throw ptz::PTZInitializationFailedException("Failed to open socket for Visca", std::current_exception());
  }
}

ptz::Completion ViscaControllerComponent::setUpController(
    const std::shared_ptr<ptz::StatefulPTZController>& controller) {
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
    std::lock_guard lock(hostMutex_);
    sameHost = enabledHost_ == network.host();
  }
  if (!sameHost) {
    rebuildIfRunning();
    return;
  }
  auto controller = std::dynamic_pointer_cast<ptz::visca::ViscaPTZController>(getController());
  if (!controller) return;
  applyBeforeHome(*controller);
  controller->setHomePosition(network.home());
  controller->setReturnToHomeSpeed(returnToHomeSpeedOf(*settings));
  applyAfterHome(*controller);
}

}  // namespace tavo::components
