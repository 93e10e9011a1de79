/*
 * Serves a request through the router, then gzip, falling back to a warning if compression throws.
 */
#include "http/gzip.h"
#include "http/session_impl.h"

namespace tavo::http {

Response serveRequest(const ServerContext& context, Request& request) {
  auto response = context.router.handle(request);
  try {
    applyGzip(request, response);
  } catch (const std::exception& error) {
    context.logger.warn("Sending %s uncompressed: %s", request.path.c_str(), error.what());
  }
  return response;
}

// Backs the extern template declaration in session.h.
template class HttpSession<PlainStream>;

}  // namespace tavo::http
