#pragma once

#include <cstdint>

#include "app/module.h"
#include "core/configuration.h"
#include "ptz/visca/client/visca_socket.h"

namespace tavo::app {

// Camera control: the one VISCA-over-IP socket of all cameras (visca.bind-address, visca.port). The first
// camera client opens it; closing the module closes it.
class PtzModule final : public Module {
 public:
  explicit PtzModule(const core::Configuration& configuration)
      : viscaSocket(optionsOf(configuration)) {}

  // Module
  void close() override { viscaSocket.close(); }

  ptz::visca::ViscaSocket viscaSocket;

 private:
  static ptz::visca::ViscaSocket::Options optionsOf(const core::Configuration& configuration) {
    ptz::visca::ViscaSocket::Options options;
    if (auto address = configuration.find("visca.bind-address"); address && !address->empty()) {
      options.bindAddress = *address;
    }
    if (configuration.find("visca.port")) options.port = static_cast<std::uint16_t>(configuration.getInt("visca.port"));
    return options;
  }
};

}  // namespace tavo::app
