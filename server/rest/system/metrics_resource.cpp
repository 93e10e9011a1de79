#include "rest/system/metrics_resource.h"

namespace tavo::rest {

void MetricsResource::registerRoutes(RestApi& api) const {
  auto& router = api.router();
  router.add("GET", "/q/metrics", [&metrics = metrics_](const http::Request&) {
    return http::Response::text(200, metrics.toJson(), "application/json");
  });
  router.add("GET", "/q/metrics/prometheus", [&metrics = metrics_](const http::Request&) {
    return http::Response::text(200, metrics.toPrometheus(), "text/plain; version=0.0.4; charset=utf-8");
  });
}

}  // namespace tavo::rest
