#pragma once

#include "rest/debug/debug_visca_exchange_service.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// POST /api/debug/visca/exchange: a developer sends one raw VISCA packet to a camera and reads every packet back,
// decoded. Refusals and failures of the exchange answer 400.
class DebugViscaResource {
 public:
  explicit DebugViscaResource(DebugViscaExchangeService& service) : service_(service) {}

  void registerRoutes(RestApi& api);
  DebugViscaExchangeResponseDto exchange(const DebugViscaExchangeRequestDto& request);

 private:
  DebugViscaExchangeService& service_;
};

}  // namespace tavo::rest
