#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/logging.h"
#include "net/http_hooks.h"

namespace tavo::net {

// A Digest answer could not be built (a hash algorithm this build does not know, a quality of protection other
// than "auth"); `cause` says why.
class DigestAuthException : public std::runtime_error {
 public:
  DigestAuthException(const std::string& message, std::string cause)
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::string& cause() const { return cause_; }

 private:
  std::string cause_;
};

// Gives one camera's HTTP client HTTP Digest authentication. As a response hook it keeps the challenge of each
// 401 and, from a 403, a Referer for cameras that insist on one; as a request hook it adds the Authorization
// answer (replacing a Basic one) and the Referer to every later request. It never resends by itself: the
// caller's next request carries the answer. The MJPEG input and the CGI camera controllers attach one per
// client; any thread may run its requests.
class DigestAuthFilter : public HttpRequestHook, public HttpResponseHook {
 public:
  DigestAuthFilter(std::string username, std::string password);

  // HttpRequestHook
  void filter(HttpRequest& request) override;
  // HttpResponseHook
  void filter(const HttpRequest& request, const HttpResponse& response) override;

  // Takes the first Digest challenge of a WWW-Authenticate value whose algorithm can be answered (else the
  // first one) and stores its parameters over those kept so far.
  void parseDigestChallenge(std::string_view header);

  // The Authorization value for `uri` (a decoded path) and `method`. Throws DigestAuthException "Failed to
  // generate digest header" when the kept challenge cannot be answered, and forgets that challenge, so the
  // next request goes out without an answer and its 401 brings a fresh one.
  std::string generateDigestHeader(std::string_view uri, std::string_view method);

  // A fresh client nonce: 16 random bytes in padded Base64.
  virtual std::string generateCnonce();

  // Lowercase hex digest of `text` by the algorithm's name as the challenge writes it ("MD5", "SHA-256",
  // "SHA-512-256") or as the crypto library knows it; std::invalid_argument for an unknown name.
  static std::string hash(std::string_view algorithm, std::string_view text);
  static std::string bytesToHex(std::span<const unsigned char> bytes);

  std::map<std::string, std::string> challengeParams() const;
  std::optional<std::string> referer() const;

 private:
  void learnReferer(const HttpRequest& request);

  const std::string username_;
  const std::string password_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> challengeParams_;
  std::optional<std::string> referer_;
  core::Logger logger_{"tavo.net.digest"};
};

}  // namespace tavo::net
