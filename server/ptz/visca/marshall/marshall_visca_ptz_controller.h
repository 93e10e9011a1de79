#pragma once

#include <memory>

#include "ptz/visca/marshall/marshall_visca_ptz_state.h"
#include "ptz/visca/visca_ptz_controller.h"

namespace tavo::ptz::visca::marshall {

// A Marshall camera over VISCA: after every handshake it asks for the identification (a camera that does not
// answer fails the connection), turns on zoom compensation of pan-tilt speeds and selects automatic focus.
// Zoom drives are a fifth stronger than the generic ones.
class MarshallViscaPTZController final : public ViscaPTZController {
 public:
  static std::shared_ptr<MarshallViscaPTZController> create(ViscaCameraOptions options,
                                                            const ViscaCameraContext& context);

  MarshallViscaPTZController(ViscaCameraOptions options, const ViscaCameraContext& context);

  // Vendor hook; public to be checked directly.
  CommandPtr getZoomCommand(double zoomSpeed) override { return ViscaPTZController::getZoomCommand(zoomSpeed * 1.2); }

 protected:
  bool supportsZoomPositionWithSpeed() const override { return false; }
  void vendorSetup() override;
};

}  // namespace tavo::ptz::visca::marshall
