// Any request line the server may be sent, through target splitting and the router's matching.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/router.h"

namespace {

const tavo::http::Router& router() {
  static const tavo::http::Router routes = [] {
    tavo::http::Router made;
    auto answer = [](const tavo::http::Request& request) {
      return tavo::http::Response::text(200,
                                        request.pathParam("id").value_or("") + request.pathParam("kind").value_or(""));
    };
    made.add("GET", "/api/system/version", answer, tavo::http::Blocking::Never);
    made.add("GET", "/api/devices", answer);
    made.add("PUT", "/api/devices/{id}", answer);
    made.add("POST", "/api/devices/{id}/{kind}/enable", answer);
    made.add("POST", "/api/devices/add", answer);
    // As deep as a pattern may be: deeper request paths must find nothing without reading past it.
    std::string deepest;
    for (int i = 0; i < 32; ++i) deepest += "/{p" + std::to_string(i) + "}";
    made.add("GET", deepest, answer);
    made.setNotFoundHandler([](const tavo::http::Request&) -> std::variant<tavo::http::Response, tavo::http::Reroute> {
      return tavo::http::Reroute{"/api/devices"};
    });
    return made;
  }();
  return routes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kMethods[] = {"GET", "PUT", "POST", "DELETE", "HEAD", "OPTIONS"};
  tavo::http::Request request;
  request.method = kMethods[data[0] % 6];
  request.target.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!tavo::http::splitTarget(request)) return 0;
  router().neverBlocks(request);
  router().handle(request);
  return 0;
}
