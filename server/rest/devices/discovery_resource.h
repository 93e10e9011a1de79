#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/logging.h"
#include "devices/input_manager.h"
#include "http/response.h"
#include "input/decklink/decklink_input_descriptor.h"
#include "input/discoverer.h"
#include "input/ndi/ndi_input_descriptor.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// The REST resource under /devices/discover that lists what a device's input can be connected to. Searches
// run on the request's thread (NDI discovery takes seconds); a capture runtime that this machine lacks answers
// 400. Changes nothing and takes no lock.
class DiscoveryResource final : public std::enable_shared_from_this<DiscoveryResource> {
 public:
  // Whether the capture bridge answers; prints why not to the console.
  using DeckLinkProbe = std::function<bool()>;

  DiscoveryResource(devices::InputManager& inputManager, input::Discoverer<input::NDIInputDescriptor>& ndiDiscoverer,
                    input::Discoverer<input::DeckLinkInputDescriptor>& deckLinkDiscoverer, DeckLinkProbe deckLinkProbe,
                    std::optional<std::string> osName)
      : inputManager_(inputManager),
        ndiDiscoverer_(ndiDiscoverer),
        deckLinkDiscoverer_(deckLinkDiscoverer),
        deckLinkProbe_(std::move(deckLinkProbe)),
        osName_(std::move(osName)) {}

  void registerRoutes(RestApi& api);

  // 200 with the NDI sources; 400 "NDI not available on this device." without the NDI runtime.
  http::Response discoverNDISources();
  // 200 with the capture cards; 400 "DeckLink not available on this device." where capture is not offered.
  http::Response discoverDeckLinkSources();
  // 200 {"available": ...}.
  http::Response getDeckLinkAvailability();

  // DeckLink capture is offered on Windows only, and there when the probe answers true.
  bool isDeckLinkAvailable();
  bool isDeckLinkAvailable(const std::optional<std::string>& osName);
  bool isDeckLinkAvailable(const std::optional<std::string>& osName, const DeckLinkProbe& probe);

 private:
  devices::InputManager& inputManager_;
  input::Discoverer<input::NDIInputDescriptor>& ndiDiscoverer_;
  input::Discoverer<input::DeckLinkInputDescriptor>& deckLinkDiscoverer_;
  DeckLinkProbe deckLinkProbe_;
  std::optional<std::string> osName_;
  core::Logger logger_{"tavo.rest.devices"};
};

}  // namespace tavo::rest
