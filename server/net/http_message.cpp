#include "net/http_message.h"

#include <algorithm>

namespace tavo::net {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

void HttpHeaders::add(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(std::string name, std::string value) {
  remove(name);
  add(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& entry) { return equalsIgnoringCase(entry.first, name); });
}

bool HttpHeaders::contains(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& entry) { return equalsIgnoringCase(entry.first, name); });
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
  std::optional<std::string> joined;
  for (const auto& [entryName, value] : entries_) {
    if (!equalsIgnoringCase(entryName, name)) continue;
    if (joined) {
      *joined += ',';
      *joined += value;
    } else {
      joined = value;
    }
  }
  return joined;
}

std::vector<std::string> HttpHeaders::values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [entryName, value] : entries_) {
    if (equalsIgnoringCase(entryName, name)) values.push_back(value);
  }
  return values;
}

std::string HttpHeaders::toLogText() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) {
    bool seen =
        std::any_of(names.begin(), names.end(), [&](const auto& n) { return equalsIgnoringCase(n, entry.first); });
    if (!seen) names.push_back(entry.first);
  }
  std::string text = "{";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += names[i] + "=[";
    auto list = values(names[i]);
    for (std::size_t j = 0; j < list.size(); ++j) {
      if (j > 0) text += ", ";
      text += isSecretHeader(names[i]) ? "<redacted>" : list[j];
    }
    text += "]";
  }
  return text + "}";
}

std::string redactUri(std::string_view uri) {
  auto schemeEnd = uri.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(uri);
  auto authorityStart = schemeEnd + 3;
  auto authorityEnd = uri.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string_view::npos) authorityEnd = uri.size();
  auto at = uri.substr(authorityStart, authorityEnd - authorityStart).rfind('@');
  if (at == std::string_view::npos) return std::string(uri);
  return std::string(uri.substr(0, authorityStart)) + std::string(uri.substr(authorityStart + at + 1));
}

bool isSecretHeader(std::string_view name) {
  for (std::string_view secret : {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"}) {
    if (equalsIgnoringCase(name, secret)) return true;
  }
  return false;
}

}  // namespace tavo::net
