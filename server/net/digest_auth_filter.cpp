#include "net/digest_auth_filter.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

#include "core/base64.h"
#include "net/auth_challenge.h"
#include "net/uri.h"

namespace tavo::net {
namespace {

constexpr std::string_view kFailedToGenerate = "Failed to generate digest header";
constexpr std::string_view kNonceCount = "00000001";

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

struct Algorithm {
  std::string hashName;  // without "-sess"
  bool session = false;
};

Algorithm algorithmOf(std::string_view name) {
  if (endsWithIgnoringCase(name, "-sess")) return {std::string(name.substr(0, name.size() - 5)), true};
  return {std::string(name), false};
}

std::string openSslError() {
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  ERR_clear_error();
  return text;
}

// Of a qop list ("auth, auth-int") the one we answer: "auth"; "" when the challenge offers none at all (the old
// form without qop, nc and cnonce); nullopt when it offers only what we cannot answer.
std::optional<std::string> chooseQop(const std::map<std::string, std::string>& params) {
  auto found = params.find("qop");
  if (found == params.end()) return std::string();
  std::string_view list = found->second;
  while (!list.empty()) {
    auto comma = list.find(',');
    auto item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (equalsIgnoringCase(item, "auth")) return std::string("auth");
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

std::string valueOr(const std::map<std::string, std::string>& params, const std::string& name,
                    std::string fallback = {}) {
  auto found = params.find(name);
  return found == params.end() ? fallback : found->second;
}

bool canAnswer(const std::map<std::string, std::string>& params) {
  try {
    DigestAuthFilter::hash(algorithmOf(valueOr(params, "algorithm", "MD5")).hashName, "");
  } catch (const std::invalid_argument&) {
    return false;
  }
  return chooseQop(params).has_value();
}

// A quoted-string: a quote or backslash in a user name must not end the value early.
std::string quotedString(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

DigestAuthFilter::DigestAuthFilter(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {}

// The REQUEST and RESPONSE lines stay at DEBUG: a Sony camera's continuous moves go out up to ten times a second
// and its state is polled every second, so two INFO lines per exchange would bury the log of a running show.
void DigestAuthFilter::filter(HttpRequest& request) {
  TAVO_LOG_DEBUG(logger_, "REQUEST: %s", redactUri(request.uri));
  bool answer;
  {
    std::lock_guard lock(mutex_);
    if (referer_) request.headers.set("Referer", *referer_);
    answer = !challengeParams_.empty();
  }
  if (!answer) return;
  auto parts = parseUri(request.uri);
  if (!parts) throw DigestAuthException(std::string(kFailedToGenerate), "Cannot read URI " + redactUri(request.uri));
  request.headers.set("Authorization", generateDigestHeader(parts->path, request.method));
}

void DigestAuthFilter::filter(const HttpRequest& request, const HttpResponse& response) {
  if (logger_.isEnabled(spdlog::level::debug)) {
    logger_.debug("RESPONSE: %d headers: %s", response.status, response.headers.toLogText().c_str());
  }
  if (response.status == 401) {
    if (auto challenge = response.headers.get("WWW-Authenticate")) parseDigestChallenge(*challenge);
  } else if (response.status == 403) {
    learnReferer(request);
  }
}

void DigestAuthFilter::learnReferer(const HttpRequest& request) {
  auto parts = parseUri(request.uri);
  if (!parts) {
    logger_.info("Failed to infer referer from URI %s", redactUri(request.uri).c_str());
    return;
  }
  auto referer = parts->scheme + "://" + parts->host + (parts->port ? ":" + *parts->port : "") + "/index.html";
  logger_.info("Using referer %s next time", referer.c_str());
  std::lock_guard lock(mutex_);
  referer_ = referer;
}

void DigestAuthFilter::parseDigestChallenge(std::string_view header) {
  auto challenges = parseAuthChallenges(header);
  if (!challenges) {
    logger_.warn("Ignoring malformed authentication challenge: %s", std::string(header).c_str());
    return;
  }
  const AuthChallenge* chosen = nullptr;
  for (const auto& challenge : *challenges) {
    if (!equalsIgnoringCase(challenge.scheme, "Digest")) continue;
    if (!chosen) chosen = &challenge;
    if (canAnswer(challenge.params)) {
      chosen = &challenge;
      break;
    }
  }
  if (!chosen) return;
  logger_.info("Received digest challenge: %s", std::string(header).c_str());
  std::lock_guard lock(mutex_);
  for (const auto& [name, value] : chosen->params) challengeParams_.insert_or_assign(name, value);
}

std::string DigestAuthFilter::generateDigestHeader(std::string_view uri, std::string_view method) {
  std::map<std::string, std::string> params;
  {
    std::lock_guard lock(mutex_);
    params = challengeParams_;
  }
  auto fail = [&](const std::string& cause) {
    logger_.warn("Dropping the digest challenge: %s", cause.c_str());
    std::lock_guard lock(mutex_);
    challengeParams_.clear();
    return DigestAuthException(std::string(kFailedToGenerate), cause);
  };

  auto nonce = valueOr(params, "nonce");
  auto realm = valueOr(params, "realm");
  auto algorithmName = valueOr(params, "algorithm", "MD5");
  auto algorithm = algorithmOf(algorithmName);
  auto qop = chooseQop(params);
  if (!qop) throw fail("no supported qop in \"" + valueOr(params, "qop") + "\"");
  auto cnonce = generateCnonce();

  std::string response;
  try {
    auto h = [&](const std::string& text) { return hash(algorithm.hashName, text); };
    auto ha1 = h(username_ + ":" + realm + ":" + password_);
    if (algorithm.session) ha1 = h(ha1 + ":" + nonce + ":" + cnonce);
    auto ha2 = h(std::string(method) + ":" + std::string(uri));
    response = qop->empty()
                   ? h(ha1 + ":" + nonce + ":" + ha2)
                   : h(ha1 + ":" + nonce + ":" + std::string(kNonceCount) + ":" + cnonce + ":" + *qop + ":" + ha2);
  } catch (const std::invalid_argument& error) {
    throw fail(error.what());
  }

  std::string header = "Digest username=" + quotedString(username_) + ", realm=" + quotedString(realm) +
                       ", nonce=" + quotedString(nonce) + ", uri=" + quotedString(uri);
  if (!qop->empty())
    header += ", qop=" + *qop + ", nc=" + std::string(kNonceCount) + ", cnonce=" + quotedString(cnonce);
  header += ", response=" + quotedString(response);
  if (auto opaque = params.find("opaque"); opaque != params.end()) header += ", opaque=" + quotedString(opaque->second);
  // Servers of any other algorithm must be told which one was used; plain MD5 stays as cameras know it.
  if (params.contains("algorithm") && !equalsIgnoringCase(algorithmName, "MD5"))
    header += ", algorithm=" + algorithmName;
  return header;
}

std::string DigestAuthFilter::generateCnonce() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw DigestAuthException(std::string(kFailedToGenerate), "No random bytes: " + openSslError());
  }
  return core::encodeBase64(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

std::string DigestAuthFilter::hash(std::string_view algorithm, std::string_view text) {
  // The challenge's names where the crypto library spells them differently.
  std::string name(algorithm);
  if (equalsIgnoringCase(name, "SHA-512-256")) name = "SHA2-512/256";
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, name.c_str(), nullptr), &EVP_MD_free);
  if (!md) {
    ERR_clear_error();
    throw std::invalid_argument("Unknown digest algorithm " + std::string(algorithm));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, md.get(), nullptr) != 1) {
    throw std::invalid_argument("Cannot digest with " + std::string(algorithm) + ": " + openSslError());
  }
  return bytesToHex(std::span<const unsigned char>(digest.data(), length));
}

std::string DigestAuthFilter::bytesToHex(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

std::map<std::string, std::string> DigestAuthFilter::challengeParams() const {
  std::lock_guard lock(mutex_);
  return challengeParams_;
}

std::optional<std::string> DigestAuthFilter::referer() const {
  std::lock_guard lock(mutex_);
  return referer_;
}

}  // namespace tavo::net
