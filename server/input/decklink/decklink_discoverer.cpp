/*
 * Asks a lister for the capture cards and wraps each one, together with the bridge binding, in a
 * descriptor that can open it later.
 */
#include "input/decklink/decklink_discoverer.h"

#include "input/input_logger.h"

namespace tavo::input {
namespace {

// Adapts the static listing call to the lister interface; the shared pointer keeps the binding
// alive while the call uses it by reference.
class BridgeLister final : public DeckLinkDeviceLister {
 public:
  explicit BridgeLister(std::shared_ptr<decklink::DeckLinkNative> native) : native_(std::move(native)) {}
  std::vector<decklink::DeckLinkDevice> listDevices() override {
    return decklink::DeckLinkCapture::listDevices(*native_);
  }

 private:
  std::shared_ptr<decklink::DeckLinkNative> native_;
};

}  // namespace

// lister_ is declared before native_, so it copies the pointer before the move empties it.
DeckLinkDiscoverer::DeckLinkDiscoverer(std::shared_ptr<decklink::DeckLinkNative> native)
    : lister_(std::make_shared<BridgeLister>(native)), native_(std::move(native)) {}

std::vector<DeckLinkInputDescriptor> DeckLinkDiscoverer::discover(const std::vector<std::shared_ptr<Input>>&) {
  inputLogger().info("Discovering DeckLink devices");
  std::vector<DeckLinkInputDescriptor> found;
  for (const auto& device : lister_->listDevices()) {
    found.emplace_back(device.persistentId, device.index, device.modelName, device.displayName, native_);
  }
  return found;
}

}  // namespace tavo::input
