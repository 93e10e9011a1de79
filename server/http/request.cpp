/*
 * Turns the raw target of a request into a decoded path and parameters, and looks up headers and
 * parameters by name. splitTarget() cuts the target at the first '?', hands the left part to
 * normalizePath() and the right part to parseQuery(), and both decode through percentDecode(). A
 * broken escape in the path fails the whole target, while one in the query costs just its own
 * pair.
 */
#include "http/request.h"

#include <boost/algorithm/string/predicate.hpp>

namespace tavo::http {

std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (boost::algorithm::iequals(key, name)) return value;
  }
  return std::nullopt;
}

void setHeader(Headers& headers, std::string_view name, std::string value) {
  for (auto& [key, existing] : headers) {
    if (boost::algorithm::iequals(key, name)) {
      // Replacing in place keeps the field's position and the spelling of its name.
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string> Request::query(std::string_view name) const {
  for (const auto& [key, value] : queryParams) {
    // Parameter names must match exactly, letter case included, unlike header names.
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> Request::pathParam(std::string_view name) const {
  auto found = pathParams.find(std::string(name));
  if (found == pathParams.end()) return std::nullopt;
  return found->second;
}

namespace {
// Returns -1 for a character that is no hex digit, which makes percentDecode() refuse the text.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Two characters must follow the '%': in "/bad%2" it stands at index 4 of 6 characters, and
      // 4 + 2 >= 6 stops before reading past the end.
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      decoded.push_back(' ');
    } else {
      decoded.push_back(c);
    }
  }
  return decoded;
}

std::optional<std::string> normalizePath(std::string_view rawPath) {
  if (rawPath.empty() || rawPath.front() != '/') return std::nullopt;
  // Decoding before the split lets "%2e%2e" act as ".." and "%2F" separate segments. A '+' in a
  // path stays a plus.
  auto decoded = percentDecode(rawPath, false);
  if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string_view> segments;
  // The segments are views into `decoded`, which must stay unchanged until the path is joined
  // again.
  std::string_view rest(*decoded);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string path;
  for (auto segment : segments) {
    path += '/';
    path += segment;
  }
  return path.empty() ? std::string("/") : path;
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> params;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    // Cutting at the first '=' and before decoding gives "a=b=c" the value "b=c" and keeps an
    // escaped '&' or '=' inside its text.
    auto equals = part.find('=');
    auto name = percentDecode(part.substr(0, equals), true);
    auto value = equals == std::string_view::npos ? std::optional<std::string>("")
                                                  : percentDecode(part.substr(equals + 1), true);
    // A pair with a broken escape is left out rather than passed on half-decoded.
    if (name && value) params.emplace_back(std::move(*name), std::move(*value));
  }
  return params;
}

bool splitTarget(Request& request) {
  std::string_view target(request.target);
  // The absolute form ("http://host/path", sent to proxies and allowed to any server) names the path after its
  // authority; an empty path is the root.
  std::string originForm;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() && boost::algorithm::iequals(target.substr(0, scheme.size()), scheme)) {
      auto pathStart = target.find_first_of("/?#", scheme.size());
      target = pathStart == std::string_view::npos ? std::string_view() : target.substr(pathStart);
      if (target.empty() || target.front() != '/') originForm = "/";
      originForm += target;
      // The view now points into `originForm`, so that string has to outlive the loop.
      target = originForm;
      break;
    }
  }
  auto question = target.find('?');
  auto path = normalizePath(target.substr(0, question));
  // Nothing has been written to the request yet, so a refused target leaves its path and
  // parameters as they were.
  if (!path) return false;
  request.path = std::move(*path);
  request.queryParams =
      question == std::string_view::npos ? decltype(request.queryParams)() : parseQuery(target.substr(question + 1));
  return true;
}

}  // namespace tavo::http
