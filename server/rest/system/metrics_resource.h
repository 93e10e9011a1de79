#pragma once

#include "rest/rest_api.h"
#include "runtime/metrics_registry.h"

namespace tavo::rest {

// Serves the metrics registry for monitoring, outside the REST base path: JSON at "/q/metrics" and the
// Prometheus text form at "/q/metrics/prometheus". The registry must outlive the router's use of it.
class MetricsResource {
 public:
  explicit MetricsResource(const runtime::MetricsRegistry& metrics) : metrics_(metrics) {}

  void registerRoutes(RestApi& api) const;

 private:
  const runtime::MetricsRegistry& metrics_;
};

}  // namespace tavo::rest
