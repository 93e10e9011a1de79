/*
 * Turns inquiries and commands for one camera into GET requests under /command/ and hands back the
 * reply bodies as futures. inquire and set build the encoded target; get adds the headers, runs
 * the Digest filter and checks the status. The filter is shared state: it sees a request before
 * sending and again with its response, so a challenge in one answer can serve a later request.
 */
#include "ptz/sony/sony_cgi_client.h"

#include <cctype>

#include "net/host_check.h"

namespace tavo::ptz::sony {

namespace {

// Letters, digits, commas and hyphens (all that command values hold) go out as they are.
std::string encodeQueryValue(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Taking each byte as unsigned keeps values above 0x7F valid for isalnum and as indexes into
  // kHex; a space (0x20) goes out as %20.
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == ',' || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

}  // namespace

SonyCGIClient::SonyCGIClient(Options options)
    : host_(net::requireCameraHost(options.host)),
      digest_(std::make_shared<net::DigestAuthFilter>(options.user, options.password)),
      http_(net::AsyncHttpClientOptions{.connectTimeout = options.timeout,
                                        .readTimeout = options.timeout,
                                        .maxBodyBytes = 64 * 1024,
                                        .name = "sony-cgi"}) {}

runtime::Future<std::string> SonyCGIClient::inquire(const std::string& inq) {
  return get("/command/inquiry.cgi?inq=" + encodeQueryValue(inq));
}

runtime::Future<std::string> SonyCGIClient::set(const std::string& cgi,
                                                const std::map<std::string, std::string>& params) {
  std::string target = "/command/" + encodeQueryValue(cgi) + ".cgi";
  char separator = '?';
  for (const auto& [name, value] : params) {
    target += separator + encodeQueryValue(name) + "=" + encodeQueryValue(value);
    separator = '&';
  }
  return get(target);
}

runtime::Future<std::string> SonyCGIClient::get(const std::string& pathAndQuery) {
  net::HttpRequest request;
  request.method = "GET";
  request.uri = "http://" + host_ + pathAndQuery;
  request.headers.set("Accept", "text/plain;charset=UTF-8");
  request.headers.set("Referer", "http://" + host_ + "/");
  // A throw from the filter becomes a failed future, so callers handle it in the same place as a
  // failed request.
  try {
    digest_->filter(request);
  } catch (...) {
    return runtime::makeFailedFuture<std::string>(std::current_exception());
  }
  // The continuation holds its own reference to the filter and so does not need this client when
  // the answer arrives.
  auto digest = digest_;
  return http_.send(request).then([digest, request](const net::HttpResponse& response) {
    // This must precede the status check: a 401 carries the challenge, and the throw below would
    // skip reading it.
    digest->filter(request, response);
    if (response.status >= 400) {
      throw SonyCGIStatusError(response.status, "HTTP " + std::to_string(response.status) + " from GET " +
                                                    request.uri.substr(request.uri.find('/', 7)));
    }
    return response.body;
  });
}

}  // namespace tavo::ptz::sony
