#pragma once

#include <memory>
#include <vector>

#include "decklink/decklink_capture.h"
#include "input/decklink/decklink_input_descriptor.h"
#include "input/discoverer.h"

namespace tavo::input {

// Lists the capture cards the bridge knows.
class DeckLinkDeviceLister {
 public:
  virtual ~DeckLinkDeviceLister() = default;
  // Throws DeckLinkOperationException when the listing fails.
  virtual std::vector<decklink::DeckLinkDevice> listDevices() = 0;
};

// The capture cards as descriptors, in the bridge's order; the open inputs are not looked at.
class DeckLinkDiscoverer final : public Discoverer<DeckLinkInputDescriptor> {
 public:
  // Cards listed through the binding; their descriptors open inputs through it.
  explicit DeckLinkDiscoverer(std::shared_ptr<decklink::DeckLinkNative> native);
  DeckLinkDiscoverer(std::shared_ptr<DeckLinkDeviceLister> lister, std::shared_ptr<decklink::DeckLinkNative> native)
      : lister_(std::move(lister)), native_(std::move(native)) {}

  std::vector<DeckLinkInputDescriptor> discover(const std::vector<std::shared_ptr<Input>>& openInputs) override;

 private:
  std::shared_ptr<DeckLinkDeviceLister> lister_;
  std::shared_ptr<decklink::DeckLinkNative> native_;
};

}  // namespace tavo::input
