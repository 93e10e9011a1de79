// Any request target: split into path and query the way the connection does, then every query value read as
// the REST layer reads its parameters (integers, decimals, booleans, texts).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/request.h"
#include "rest/errors.h"
#include "rest/parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavo::http::Request request;
  request.method = "GET";
  request.target = "/api/presets?" + std::string(reinterpret_cast<const char*>(data), size);
  if (!tavo::http::splitTarget(request)) return 0;
  for (const auto& [name, value] : request.queryParams) {
    auto wide = tavo::rest::parseInteger<std::int64_t>(value);
    auto narrow = tavo::rest::parseInteger<std::int32_t>(value);
    // A number that fits 32 bits fits 64 bits, as the same number.
    if (narrow && (!wide || *wide != *narrow)) std::abort();
    (void)tavo::rest::parseDecimal(value);
    (void)tavo::rest::parseBoolean(value);
    try {
      (void)tavo::rest::queryInt<std::int64_t>(request, name);
      (void)tavo::rest::queryDouble(request, name);
      (void)tavo::rest::queryBool(request, name);
      (void)tavo::rest::queryText(request, name);
    } catch (const tavo::rest::ParameterError&) {
    } catch (const tavo::rest::BadRequestError&) {
    }
  }
  return 0;
}
