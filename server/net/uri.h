#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavo::net {

// The parts of an absolute http(s) URI that authentication needs.
struct UriParts {
  std::string scheme;
  std::string host;                 // an IPv6 address keeps its brackets
  std::optional<std::string> port;  // only when the URI names one
  std::string path;                 // percent-decoded, "/" when empty

  bool operator==(const UriParts&) const = default;
};

// nullopt when `uri` is no absolute URI with a host.
std::optional<UriParts> parseUri(std::string_view uri);

// `reference` (a redirect's Location) resolved against the absolute URI `base`: an absolute reference of any
// scheme as written, a relative one ("/x", "//host/x", "../cam/x?a=1", "?a=1") on the base with its dot segments
// removed. nullopt when `base` is no URI or the reference cannot be resolved on it.
std::optional<std::string> resolveReference(std::string_view base, std::string_view reference);

// `text` as one query parameter name or value: every byte but the unreserved ones (letters, digits, "-._~")
// as %XX with upper-case hex, so "#APC&res=5" travels as one value "%23APC%26res%3D5".
std::string encodeQueryComponent(std::string_view text);

}  // namespace tavo::net
