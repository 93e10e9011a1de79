#include "rest/rest_api.h"

#include "core/logging.h"
#include "rest/errors.h"

namespace tavo::rest {
namespace {
const core::Logger& log() {
  static const core::Logger logger("tavo.rest");
  return logger;
}
}  // namespace

RestApi::RestApi(http::Router& router, std::string rootPath) : router_(router), rootPath_(std::move(rootPath)) {
  while (!rootPath_.empty() && rootPath_.back() == '/') rootPath_.pop_back();
  if (!rootPath_.empty() && rootPath_.front() != '/') rootPath_.insert(rootPath_.begin(), '/');
}

std::string RestApi::fullPath(std::string_view path) const {
  if (path.empty() || path == "/") return rootPath_.empty() ? "/" : rootPath_;
  if (path.front() != '/') return rootPath_ + "/" + std::string(path);
  return rootPath_ + std::string(path);
}

void RestApi::add(std::string method, std::string_view path, Operation operation, http::Blocking blocking) {
  if (!operation) throw std::invalid_argument("A REST operation needs a body");
  router_.add(
      std::move(method), fullPath(path),
      [operation = std::move(operation)](const http::Request& request) { return invoke(operation, request); },
      blocking);
}

http::Response RestApi::invoke(const Operation& operation, const http::Request& request) {
  static const BadRequestExceptionMapper mapper;
  try {
    return operation(request);
  } catch (const BadRequestError& error) {
    return mapper.mapException(error);
  } catch (const ParameterError& error) {
    log().debug("%s %s: %s", request.method.c_str(), request.path.c_str(), error.what());
    return http::Response::empty(404);
  } catch (const NotFoundError& error) {
    log().debug("%s %s: %s", request.method.c_str(), request.path.c_str(), error.what());
    return http::Response::empty(404);
  } catch (const ConflictError& error) {
    log().info("%s %s: %s", request.method.c_str(), request.path.c_str(), error.what());
    return http::Response::empty(409);
  } catch (const UnavailableError& error) {
    log().warn("%s %s: %s", request.method.c_str(), request.path.c_str(), error.what());
    return http::Response::text(503, error.what()).withHeader("Retry-After", "1");
  } catch (const TooLargeError& error) {
    log().warn("%s %s: %s", request.method.c_str(), request.path.c_str(), error.what());
    return http::Response::text(413, error.what());
  } catch (const std::invalid_argument& error) {
    return mapper.mapException(BadRequestError(error.what(), "std::invalid_argument"));
  } catch (const std::exception& error) {
    log().error("%s %s failed: %s", request.method.c_str(), request.path.c_str(), error.what());
    return http::Response::empty(500);
  } catch (...) {
    log().error("%s %s failed", request.method.c_str(), request.path.c_str());
    return http::Response::empty(500);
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
