#pragma once

#include <string>

#include "net/http_hooks.h"

namespace tavo::net {

// Adds HTTP Basic credentials to every request of a client; cameras that also speak Digest get this hook
// first and a DigestAuthFilter after it, whose answer replaces the Basic one once a challenge came.
class BasicAuthHook final : public HttpRequestHook {
 public:
  BasicAuthHook(const std::string& username, const std::string& password);

  // HttpRequestHook
  void filter(HttpRequest& request) override;

 private:
  const std::string value_;
};

}  // namespace tavo::net
