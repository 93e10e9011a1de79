#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "components/controllers/visca/vendor_visca_controller_component.h"
#include "components/controllers/visca/visca_vendor_controller_settings.h"
#include "runtime/subscription.h"

namespace tavo::components {

// An OBSBOT Tail 2 as a device's controller. It watches the device's video input so the camera state knows
// whether the pictures are portrait: at most every 3 s a frame's shape is looked at. The watching follows the
// input, whether or not the component is enabled.
class ObsbotViscaControllerComponent final
    : public VendorViscaControllerComponent<ObsbotViscaControllerSettingsRecord> {
 public:
  static constexpr std::int64_t kAspectCheckNanos = 3'000'000'000;

  using VendorViscaControllerComponent::VendorViscaControllerComponent;
  ~ObsbotViscaControllerComponent() override;

  devices::ComponentId getId() const override { return devices::ComponentId::CONTROLLER_OBSBOT_VISCA; }
  void onComponentRemoved(devices::Component& component) override;
  void onComponentUpdated(devices::Component& component) override;
  void onUninstall() override;

  bool isPortrait() const { return portrait_.load(); }
  // One frame of the watched input, `rows` x `cols`, seen at `nanos`.
  void checkFrame(int rows, int cols, std::int64_t nanos);

 protected:
  std::shared_ptr<ptz::visca::ViscaPTZController> buildViscaController(
      const ptz::visca::ViscaAddress& address) override;

 private:
  void stopWatching();

  std::mutex watchMutex_;
  devices::Component* watchedInput_ = nullptr;
  runtime::Subscription frameSubscription_;
  std::atomic<std::int64_t> lastAspectCheckNanos_{0};
  std::atomic<bool> portrait_{false};
};

void registerObsbotViscaControllerComponent(devices::ComponentFactory& factory, const ViscaComponentServices& services);

}  // namespace tavo::components
