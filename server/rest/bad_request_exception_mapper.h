#pragma once

#include "http/response.h"
#include "rest/errors.h"

namespace tavo::rest {

// Turns a bad-request error into its answer: 400 with the message as the bare text body, and one WARN line naming
// the error's kind and message. Stateless; used by RestApi for every bad request, whichever thread raised it.
class BadRequestExceptionMapper {
 public:
  http::Response mapException(const BadRequestError& error) const;
};

}  // namespace tavo::rest
