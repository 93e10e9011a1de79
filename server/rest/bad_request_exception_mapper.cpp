/*
 * Logs the refused request as a warning under "tavo.rest" and copies the error's text unchanged
 * into a 400 answer.
 */
#include "rest/bad_request_exception_mapper.h"

#include "core/logging.h"

namespace tavo::rest {

http::Response BadRequestExceptionMapper::mapException(const BadRequestError& error) const {
  static const core::Logger logger("tavo.rest");
  logger.warn("%s: %s", error.kind().c_str(), error.what());
  http::Response response;
  response.status = 400;
  response.body = error.what();
  return response;
}

}  // namespace tavo::rest
