#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo::net {

// The header fields of one request or response, in the order they were set or arrived. Names compare without
// regard to case; a name may carry several values.
class HttpHeaders {
 public:
  using Entry = std::pair<std::string, std::string>;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Entry> entries) : entries_(entries) {}

  void add(std::string name, std::string value);
  // Replaces every value the name had.
  void set(std::string name, std::string value);
  void remove(std::string_view name);

  bool contains(std::string_view name) const;
  // Every value of the name joined with ",", or nullopt when it has none.
  std::optional<std::string> get(std::string_view name) const;
  std::vector<std::string> values(std::string_view name) const;
  const std::vector<Entry>& entries() const { return entries_; }

  // "{Content-Type=[image/jpeg], Set-Cookie=[<redacted>, <redacted>]}": each name with its values, for logs;
  // credentials and cookies never show.
  std::string toLogText() const;

  bool operator==(const HttpHeaders&) const = default;

 private:
  std::vector<Entry> entries_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string uri;
  HttpHeaders headers;
  std::string body;

  bool operator==(const HttpRequest&) const = default;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;  // empty in a streamed response: the body went to the caller's handler
  std::string reason;  // the status line's reason phrase, "No Content"

  bool operator==(const HttpResponse&) const = default;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The URI without its user information ("http://admin:secret@cam/x" -> "http://cam/x"), for logs and texts
// that a user may see.
std::string redactUri(std::string_view uri);

// True for headers whose values are secrets: Authorization, Proxy-Authorization, Cookie, Set-Cookie.
bool isSecretHeader(std::string_view name);

}  // namespace tavo::net
