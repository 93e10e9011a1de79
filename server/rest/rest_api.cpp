/*
 * Registers REST operations on the HTTP router below a normalised base path and turns whatever
 * they throw into an answer. `add` wraps each operation in a handler that calls `invoke`, which
 * checks the request's text, runs the operation and maps exceptions to a status, a body and a log
 * level. The handlers hold no reference to the RestApi, so it may be gone while the router still
 * serves them; the router must outlive the RestApi.
 */
#include "rest/rest_api.h"

#include "core/logging.h"
#include "core/state_error.h"
#include "core/utf8_text.h"
#include "rest/errors.h"

namespace tavo::rest {
namespace {
const core::Logger& log() {
  static const core::Logger logger("tavo.rest");
  return logger;
}
constexpr std::string_view kServerFault = "The server could not handle the request; its log says why";

http::Response refusal(int status, std::string_view message) {
  return http::Response::text(status, std::string(message));
}

// Every text of a request reaches names, stored rows and the log: bytes that are not UTF-8 are refused here, once,
// before any resource reads them (a JSON body is refused by its reader as well).
void requireUtf8Text(const http::Request& request) {
  // Only the values are checked here: path parameter names come from the registered pattern, not
  // from the client.
  for (const auto& [name, value] : request.pathParams) {
    if (!core::isValidUtf8(value)) throw BadRequestError("Path parameter " + name + " is not valid UTF-8");
  }
  for (const auto& [name, value] : request.queryParams) {
    // The name goes first because the message about a bad value quotes it.
    if (!core::isValidUtf8(name)) throw BadRequestError("A query parameter name is not valid UTF-8");
    if (!core::isValidUtf8(value)) throw BadRequestError("Query parameter " + name + " is not valid UTF-8");
  }
  if (!core::isValidUtf8(request.body)) throw BadRequestError("The request body is not valid UTF-8");
}

}  // namespace

// Leaves the base path either empty or with a leading slash and no trailing one: "api/" becomes
// "/api", and "/" becomes "". `fullPath` relies on this when it joins.
RestApi::RestApi(http::Router& router, std::string rootPath) : router_(router), rootPath_(std::move(rootPath)) {
  while (!rootPath_.empty() && rootPath_.back() == '/') rootPath_.pop_back();
  if (!rootPath_.empty() && rootPath_.front() != '/') rootPath_.insert(rootPath_.begin(), '/');
}

std::string RestApi::fullPath(std::string_view path) const {
  // The base path itself, without a trailing slash. With an empty base "/" is returned, so the
  // result is never empty.
  if (path.empty() || path == "/") return rootPath_.empty() ? "/" : rootPath_;
  if (path.front() != '/') return rootPath_ + "/" + std::string(path);
  return rootPath_ + std::string(path);
}

void RestApi::add(std::string method, std::string_view path, Operation operation, http::Blocking blocking) {
  // An empty function is refused at registration; otherwise it would throw only when the first
  // request calls it.
  if (!operation) throw std::invalid_argument("A REST operation needs a body");
  router_.add(
      std::move(method), fullPath(path),
      [operation = std::move(operation)](const http::Request& request) { return invoke(operation, request); },
      blocking);
}

// The first matching handler wins, so the specific errors must stay above std::invalid_argument,
// and that above std::exception. A new error type placed below a base of its own would get the
// base's answer.
http::Response RestApi::invoke(const Operation& operation, const http::Request& request) {
  static const BadRequestExceptionMapper mapper;
  try {
    // Inside the try block, so that its BadRequestError is answered with 400 like one thrown by
    // the operation.
    requireUtf8Text(request);
    return operation(request);
  } catch (const BadRequestError& error) {
    return mapper.mapException(error);
  } catch (const ParameterError& error) {
    log().info("%s %s: %s", request.method, request.path, error.what());
    return refusal(error.status(), error.what());
  } catch (const NotFoundError& error) {
    log().debug("%s %s: %s", request.method, request.path, error.what());
    return refusal(404, error.what());
  } catch (const ConflictError& error) {
    log().info("%s %s: %s", request.method, request.path, error.what());
    return refusal(409, error.what());
  } catch (const core::StateError& error) {
    log().info("%s %s: %s", request.method, request.path, error.what());
    return refusal(409, error.what());
  } catch (const UnavailableError& error) {
    log().warn("%s %s: %s", request.method, request.path, error.what());
    // Tells the client to try again after one second.
    return http::Response::text(503, error.what()).withHeader("Retry-After", "1");
  } catch (const TooLargeError& error) {
    log().warn("%s %s: %s", request.method, request.path, error.what());
    return http::Response::text(413, error.what());
  } catch (const FailedOperationError& error) {
    log().error("%s %s failed: %s", request.method, request.path, error.what());
    return refusal(500, error.what());
  } catch (const std::invalid_argument& error) {
    // Rewrapped so that a failed argument check deep in a call gets the same 400 answer as an
    // explicit BadRequestError.
    return mapper.mapException(BadRequestError(error.what(), "std::invalid_argument"));
  } catch (const std::exception& error) {
    // The cause stays in the log: its text may name files, hosts or values the client has no business reading.
    log().error("%s %s failed: %s", request.method, request.path, error.what());
    return refusal(500, kServerFault);
  } catch (...) {
    // Whatever lands here is not a std::exception, so there is no text to log.
    log().error("%s %s failed", request.method, request.path);
    return refusal(500, kServerFault);
  }
}

http::Response noContent() {
  return http::Response::empty(204);
}

http::Response jsonResult(const nlohmann::json& value) {
  return http::Response::json(200, value);
}

http::Response textResult(std::string text, std::string contentType) {
  return http::Response::text(200, std::move(text), std::move(contentType));
}

}  // namespace tavo::rest
