#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "http/push_stream.h"
#include "http/request.h"

namespace tavo::http {

// One HTTP answer as a handler returns it: status, headers and body, or an open push stream as the body.
// The connection adds Content-Length, Connection and (when the client accepts it) gzip.
struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::shared_ptr<PushStream> stream;  // set: the headers go out at once and the stream's chunks follow

  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
  Response& withHeader(std::string_view name, std::string value) {
    setHeader(headers, name, std::move(value));
    return *this;
  }

  // Status only, empty body.
  static Response empty(int status);
  static Response text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
  static Response json(int status, const nlohmann::json& value);
  // 200 with the stream as body, in the stream's content type.
  static Response streaming(std::shared_ptr<PushStream> stream);
};

// "Not Found" for 404 and so on; "Unknown" for codes without a reason phrase.
std::string_view reasonPhrase(int status);

}  // namespace tavo::http
