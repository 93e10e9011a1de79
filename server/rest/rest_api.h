#pragma once

#include <concepts>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "rest/bad_request_exception_mapper.h"

namespace tavo::rest {

// One REST operation; runs on a worker thread, several at a time. Throws BadRequestError (400), NotFoundError
// (404), ParameterError (404 for a path parameter, 400 for a query parameter), ConflictError or core::StateError
// (409), FailedOperationError (500), each answered with its message as the body; std::invalid_argument counts as
// a bad request; anything else is a fault of the server: 500, its cause logged and kept out of the body. A request
// whose path, query or body is not UTF-8 is refused with 400 before it runs.
using Operation = std::function<http::Response(const http::Request& request)>;

// Where every REST resource registers its operations: paths below the REST base path, each operation wrapped
// in the server-wide error mapping. Created by the composition root over the HTTP server's router.
class RestApi {
 public:
  RestApi(http::Router& router, std::string rootPath);

  // `path` is relative to the base path: "/devices/{id}" serves "/api/devices/7".
  // `blocking` Never: the operation only reads memory and may run on an I/O thread; Long: it waits on a camera
  // or a video input for seconds and runs apart from the other operations.
  void add(std::string method, std::string_view path, Operation operation,
           http::Blocking blocking = http::Blocking::May);
  void get(std::string_view path, Operation operation, http::Blocking blocking = http::Blocking::May) {
    add("GET", path, std::move(operation), blocking);
  }
  void post(std::string_view path, Operation operation, http::Blocking blocking = http::Blocking::May) {
    add("POST", path, std::move(operation), blocking);
  }
  void put(std::string_view path, Operation operation, http::Blocking blocking = http::Blocking::May) {
    add("PUT", path, std::move(operation), blocking);
  }
  void patch(std::string_view path, Operation operation) { add("PATCH", path, std::move(operation)); }
  void del(std::string_view path, Operation operation) { add("DELETE", path, std::move(operation)); }

  const std::string& rootPath() const { return rootPath_; }
  // For what hangs on the server itself rather than below the base path: filters, fallbacks, WebSockets.
  http::Router& router() const { return router_; }
  std::string fullPath(std::string_view path) const;

  // Runs `operation` and maps what it throws to its answer.
  static http::Response invoke(const Operation& operation, const http::Request& request);

 private:
  http::Router& router_;
  std::string rootPath_;
};

// 204 with an empty body: the answer of every operation without a result, whatever its method.
http::Response noContent();
// 200 with the value as JSON.
http::Response jsonResult(const nlohmann::json& value);
// 200 with the document's members in the order it was built: converting it to nlohmann::json would sort them.
template <typename T>
requires std::same_as<T, nlohmann::ordered_json> http::Response jsonResult(const T& document) {
  return http::Response::text(200, document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                              "application/json");
}
// 200 with the text as it stands (no JSON quotes), in `contentType`.
http::Response textResult(std::string text, std::string contentType = "text/plain; charset=utf-8");

// 200 with the value as JSON, or 204 when it is absent.
template <typename T>
http::Response optionalResult(const std::optional<T>& value) {
  if (!value) return noContent();
  if constexpr (std::same_as<T, nlohmann::ordered_json>) {
    return jsonResult(*value);
  } else {
    return jsonResult(nlohmann::json(*value));
  }
}

}  // namespace tavo::rest
