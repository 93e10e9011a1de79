/*
 * Builds the answers handlers return, either with a finished body or with a push stream in its
 * place, and names status codes.
 */
#include "http/response.h"

#include <boost/beast/http/status.hpp>
#include <nlohmann/json.hpp>

namespace tavo::http {

Response Response::empty(int status) {
  Response response;
  response.status = status;
  return response;
}

Response Response::text(int status, std::string body, std::string contentType) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  response.headers.emplace_back("Content-Type", std::move(contentType));
  return response;
}

Response Response::json(int status, const nlohmann::json& value) {
  // A text that is not UTF-8 (a row stored by an older version) shows as U+FFFD instead of failing the answer.
  return text(status, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

Response Response::streaming(std::shared_ptr<PushStream> stream) {
  Response response;
  // The stream must not be null, and its content type is read before the pointer is moved away
  // below.
  response.headers.emplace_back("Content-Type", stream->contentType());
  response.headers.emplace_back("Cache-Control", "no-cache");
  response.stream = std::move(stream);
  return response;
}

std::string_view reasonPhrase(int status) {
  auto text = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return text.empty() ? std::string_view("Unknown") : std::string_view(text.data(), text.size());
}

}  // namespace tavo::http
