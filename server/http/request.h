#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/memory_budget.h"

namespace tavo::http {

// Header fields in the order they came or will go out; names compare without regard to letter case.
using Headers = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> findHeader(const Headers& headers, std::string_view name);
void setHeader(Headers& headers, std::string_view name, std::string value);

// One HTTP request as a handler sees it: the path already decoded and normalized, the parameters split out.
// Built by the connection, read by the router, filters and every REST resource.
struct Request {
  std::string method;  // "GET", "POST", ... as sent
  std::string target;  // the request target as sent, query included
  std::string path;    // decoded and normalized: "/api/devices/7"
  std::map<std::string, std::string> pathParams;
  std::vector<std::pair<std::string, std::string>> queryParams;  // in the order sent, decoded
  Headers headers;
  std::string body;
  std::string remoteAddress;
  bool secure = false;   // came over TLS
  bool upgrade = false;  // a WebSocket upgrade request
  // The request's share of the server's bound on bodies in flight, holding its body; what a handler builds from
  // the body (a JSON tree) is taken from it too. None for requests made outside a connection (tests).
  std::shared_ptr<core::MemoryReservation> memory;

  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
  // The first value of the query parameter, or nullopt when it was not sent.
  std::optional<std::string> query(std::string_view name) const;
  std::optional<std::string> pathParam(std::string_view name) const;

  bool operator==(const Request&) const = default;
};

// Decodes %XX escapes (and '+' as a blank when `plusIsSpace`); nullopt for a broken escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

// Decodes the path of a request target and resolves "." and ".." segments, empty segments and a trailing slash:
// "/a//b/../c/" -> "/a/c". nullopt when the target is not an origin form path or an escape is broken.
std::optional<std::string> normalizePath(std::string_view rawPath);

// Splits "a=1&b=x%20y" into decoded pairs; a name without '=' gets an empty value.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);

// Fills path and queryParams of `request` from its target; false when the target cannot be read.
bool splitTarget(Request& request);

}  // namespace tavo::http
