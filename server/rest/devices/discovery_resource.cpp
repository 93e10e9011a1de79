/*
 * Answers the discovery requests by handing the current inputs to a discoverer and writing the
 * descriptors it finds as a JSON array, in the order found. DeckLink requests first pass an
 * availability check on the system name and then the probe. A missing runtime becomes a refusal or
 * a plain "not available", while other failures are passed on unchanged.
 */
#include "rest/devices/discovery_resource.h"

#include <algorithm>
#include <cctype>

#include "decklink/decklink_errors.h"
#include "ndi/ndi_runtime.h"
#include "rest/devices/json_bodies.h"
#include "rest/errors.h"

namespace tavo::rest {
namespace {

// Whether the failure, or one of its causes, says the binding or its bridge library is not there.
bool bridgeMissing(std::exception_ptr failure) {
  // Each round rethrows the failure to learn its type, then moves on to its cause. An operation
  // error caused by an initialization error takes two rounds and yields true; without a cause the
  // pointer is null and the loop ends in false. The cap of 64 stops a chain that leads back to
  // itself.
  for (int depth = 0; failure && depth < 64; ++depth) {
    try {
      std::rethrow_exception(failure);
    } catch (const decklink::DeckLinkInitializationException&) {
      return true;
    } catch (const decklink::NativeLinkError&) {
      return true;
    } catch (const decklink::DeckLinkException& e) {
      failure = e.cause();
    } catch (...) {
      return false;
    }
  }
  return false;
}

}  // namespace

http::Response DiscoveryResource::discoverNDISources() {
  std::vector<input::NDIInputDescriptor> found;
  try {
    found = ndiDiscoverer_.discover(inputManager_.getInputs());
  } catch (const ndi::NdiUnavailableError& e) {
    logger_.warn("Failed to discover NDI sources: %s", e.what());
    throw BadRequestError("NDI not available on this device.");
  }
  auto answer = nlohmann::ordered_json::array();
  for (const auto& descriptor : found) answer.push_back(descriptor);
  return jsonAnswer(answer);
}

bool DiscoveryResource::isDeckLinkAvailable() {
  return isDeckLinkAvailable(osName_);
}

bool DiscoveryResource::isDeckLinkAvailable(const std::optional<std::string>& osName) {
  return isDeckLinkAvailable(osName, deckLinkProbe_);
}

bool DiscoveryResource::isDeckLinkAvailable(const std::optional<std::string>& osName, const DeckLinkProbe& probe) {
  // An unknown system counts as one without DeckLink, and the probe is not run.
  if (!osName) return false;
  std::string os = *osName;
  // The parameter is unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(os.begin(), os.end(), os.begin(), [](unsigned char c) { return std::tolower(c); });
  // Searching backwards from position 0 tests the prefix only, so "Windows 11" passes and a name
  // with "windows" further in does not.
  if (os.rfind("windows", 0) != 0) return false;
  try {
    // An empty probe means not available; calling it would throw std::bad_function_call.
    return probe && probe();
  } catch (...) {
    if (!bridgeMissing(std::current_exception())) throw;
    logger_.warn("Failed to check DeckLink availability: %s", decklink::rootMessage(std::current_exception()).c_str());
    return false;
  }
}

http::Response DiscoveryResource::discoverDeckLinkSources() {
  if (!isDeckLinkAvailable()) throw BadRequestError("DeckLink not available on this device.");
  std::vector<input::DeckLinkInputDescriptor> found;
  try {
    found = deckLinkDiscoverer_.discover(inputManager_.getInputs());
  } catch (...) {
    // The bridge can still prove missing after the probe said yes, so the search makes the same
    // distinction again.
    if (!bridgeMissing(std::current_exception())) throw;
    logger_.warn("Failed to discover DeckLink devices: %s", decklink::rootMessage(std::current_exception()).c_str());
    throw BadRequestError("DeckLink not available on this device.");
  }
  auto answer = nlohmann::ordered_json::array();
  for (const auto& descriptor : found) answer.push_back(descriptor);
  return jsonAnswer(answer);
}

http::Response DiscoveryResource::getDeckLinkAvailability() {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  answer["available"] = isDeckLinkAvailable();
  return jsonAnswer(answer);
}

void DiscoveryResource::registerRoutes(RestApi& api) {
  auto self = shared_from_this();
  // Listens for sources for seconds.
  api.get(
      "/devices/discover/ndi", [self](const http::Request&) { return self->discoverNDISources(); },
      http::Blocking::Long);
  api.get("/devices/discover/decklink", [self](const http::Request&) { return self->discoverDeckLinkSources(); });
  api.get("/devices/discover/decklink/availability",
          [self](const http::Request&) { return self->getDeckLinkAvailability(); });
}

}  // namespace tavo::rest
