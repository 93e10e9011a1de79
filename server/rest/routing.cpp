#include "rest/routing.h"

namespace tavo::rest {

Routing::Routing(std::string rootPath) : rootPath_(std::move(rootPath)) {
  while (!rootPath_.empty() && rootPath_.back() == '/') rootPath_.pop_back();
}

void Routing::registerRoutes(RestApi& api) const {
  api.router().setNotFoundHandler([self = *this](const http::Request& request) { return self.onNotFound(request); });
}

std::variant<http::Response, http::Reroute> Routing::onNotFound(const http::Request& request) const {
  // A plain prefix test: "/apix" counts as an API path as well.
  if (!rootPath_.empty() && request.path.starts_with(rootPath_)) return http::Response::empty(404);
  return http::Reroute{"/"};
}

}  // namespace tavo::rest
