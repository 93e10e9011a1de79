#pragma once

#include "components/controllers/record_controller_component.h"
#include "components/controllers/visca/visca_controller_component.h"

namespace tavo::components {

// A VISCA vendor's component: the record also gives the host and the return-to-home speed; the vendor adds
// building its controller and what a settings change applies in place.
template <class Record>
class VendorViscaControllerComponent : public RecordControllerComponent<ViscaControllerComponent, Record> {
  using Plumbing = RecordControllerComponent<ViscaControllerComponent, Record>;

 public:
  using Plumbing::Plumbing;

 protected:
  const NetworkControllerComponentSettings& networkOf(const devices::ComponentSettings& settings) const override {
    return Plumbing::recordOf(settings);
  }
  double returnToHomeSpeedOf(const devices::ComponentSettings& settings) const override {
    return Plumbing::recordOf(settings).returnToHomeSpeed();
  }
};

}  // namespace tavo::components
