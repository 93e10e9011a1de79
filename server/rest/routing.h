#pragma once

#include <string>
#include <variant>

#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// The answer for requests that no route serves: below the REST base path a 404 with an empty body, elsewhere the
// browser interface's start page, so that the interface's own paths can be loaded directly. Installed once by the
// composition root at start-up, before the ports open.
class Routing {
 public:
  explicit Routing(std::string rootPath = "/api");

  void registerRoutes(RestApi& api) const;
  std::variant<http::Response, http::Reroute> onNotFound(const http::Request& request) const;

 private:
  std::string rootPath_;
};

}  // namespace tavo::rest
