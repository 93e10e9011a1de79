/*
 * Encodes the credentials once, in the constructor, and sets the same Authorization value on each
 * request it filters.
 */
#include "net/basic_auth_hook.h"

#include "core/base64.h"

namespace tavo::net {

BasicAuthHook::BasicAuthHook(const std::string& username, const std::string& password)
    : value_("Basic " + core::encodeBase64(username + ":" + password)) {}

void BasicAuthHook::filter(HttpRequest& request) {
  request.headers.set("Authorization", value_);
}

}  // namespace tavo::net
