/*
 * Serves HTTP requests on a loopback server with an endless or deliberately broken multipart JPEG
 * stream, an error status, a login challenge, a fixed page or no answer at all. Each request runs
 * through serve(), which works on a copy of the options taken under the mutex, and ends in
 * stream() when nothing else applies. stream() takes a fresh copy before each part, so update()
 * reaches connections that are already open. What the response head has announced, such as
 * chunking, stays as it was when the stream began.
 */
#include "testing/fake_mjpeg_camera.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/base64.h"
#include "net/digest_auth_filter.h"
#include "testing/sample_jpeg.h"

namespace tavo::testing_support {
namespace {

using net::test_support::httpResponse;
using net::test_support::LoopbackTestServer;
using net::test_support::ReceivedRequest;

// The first field of that name wins. A missing field reads as empty, which the callers treat like
// one that was sent empty.
std::string fieldOf(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return {};
}

std::string md5(const std::string& text) {
  return net::DigestAuthFilter::hash("MD5", text);
}

}  // namespace

// 'Digest Realm="a, b", qop=auth' gives ("realm", "a, b") and ("qop", "auth"). The scheme word
// must be spelled exactly so, followed by a space; parsing ends at the first piece without an
// equals sign.
std::vector<std::pair<std::string, std::string>> parseDigestFields(const std::string& value) {
  std::vector<std::pair<std::string, std::string>> fields;
  if (value.size() < 7 || value.compare(0, 7, "Digest ") != 0) return fields;
  std::size_t at = 7;
  while (at < value.size()) {
    while (at < value.size() && (value[at] == ' ' || value[at] == ',')) ++at;
    auto equals = value.find('=', at);
    if (equals == std::string::npos) break;
    std::string name = value.substr(at, equals - at);
    // Taken as unsigned char because std::tolower is undefined for negative values, which a plain
    // char can hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    at = equals + 1;
    std::string field;
    if (at < value.size() && value[at] == '"') {
      for (++at; at < value.size() && value[at] != '"'; ++at) {
        // A backslash is dropped and the character after it taken as it is, so an escaped quote
        // does not end the value.
        if (value[at] == '\\' && at + 1 < value.size()) ++at;
        field += value[at];
      }
      // Steps over the closing quote. If there was none, the position is now past the end, which
      // ends the outer loop.
      ++at;
    } else {
      auto end = value.find(',', at);
      field = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? value.size() : end;
    }
    fields.emplace_back(std::move(name), std::move(field));
  }
  return fields;
}

// The server is created last, when the mutex and the options already exist, because serve() uses
// them from the first connection on.
FakeMjpegCamera::FakeMjpegCamera(Options options) : options_(std::move(options)) {
  server_ = std::make_unique<LoopbackTestServer>(
      [this](const ReceivedRequest& request, LoopbackTestServer::Connection& out) { serve(request, out); });
}

// Done by hand before the members go, since the handlers still use the options, the mutex and the
// counters until they are joined.
FakeMjpegCamera::~FakeMjpegCamera() {
  server_.reset();  // wakes stalled connections and joins them
}

int FakeMjpegCamera::port() const {
  return server_->port();
}

std::string FakeMjpegCamera::url(const std::string& path) const {
  return server_->url(path);
}

std::string FakeMjpegCamera::hostAndPort() const {
  return "127.0.0.1:" + std::to_string(port());
}

// The change runs with the mutex held, so it must not call update() again or wait for a connection
// that needs a snapshot.
void FakeMjpegCamera::update(const std::function<void(Options&)>& change) {
  std::lock_guard lock(mutex_);
  change(options_);
}

std::vector<ReceivedRequest> FakeMjpegCamera::requests() const {
  return server_->requests();
}

// A copy, so no lock is held while a slow or stalled connection is being served.
FakeMjpegCamera::Options FakeMjpegCamera::snapshot() const {
  std::lock_guard lock(mutex_);
  return options_;
}

bool FakeMjpegCamera::authorised(const Options& options, const ReceivedRequest& request) const {
  auto header = request.headers.get("Authorization").value_or("");
  switch (options.auth) {
    case Options::Auth::none:
      return true;
    case Options::Auth::basic:
      return header == "Basic " + core::encodeBase64(std::string_view(options.username + ":" + options.password));
    case Options::Auth::digest: {
      auto fields = parseDigestFields(header);
      // A header that is missing or of another scheme gives no fields and is refused here. The
      // nonce must be the one from the challenge.
      if (fields.empty() || fieldOf(fields, "username") != options.username ||
          fieldOf(fields, "realm") != options.realm || fieldOf(fields, "nonce") != kNonce) {
        return false;
      }
      auto uri = fieldOf(fields, "uri");
      // The uri only has to be the beginning of the request target: "/stream" is accepted for
      // "/stream?fps=5", while "/other" is not.
      if (uri.empty() || request.target.compare(0, uri.size(), uri) != 0) return false;
      auto ha1 = md5(options.username + ":" + options.realm + ":" + options.password);
      auto ha2 = md5(request.method + ":" + uri);
      auto qop = fieldOf(fields, "qop");
      // Without qop the response is hashed in the older, shorter form; with it the client's own nc
      // and cnonce go into the hash as they were sent.
      auto expected = qop.empty() ? md5(ha1 + ":" + kNonce + ":" + ha2)
                                  : md5(ha1 + ":" + kNonce + ":" + fieldOf(fields, "nc") + ":" +
                                        fieldOf(fields, "cnonce") + ":" + qop + ":" + ha2);
      return fieldOf(fields, "response") == expected;
    }
  }
  return false;
}

// The order decides which behaviour wins: silence over everything, then the error status, which
// needs no login, then the login, which guards the page as well as the stream.
void FakeMjpegCamera::serve(const ReceivedRequest& request, LoopbackTestServer::Connection& out) {
  auto options = snapshot();
  if (options.silent) {
    out.waitUntilClosed(std::chrono::minutes(5));
    return;
  }
  if (options.status != 200) {
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "text/plain"}};
    if (!options.location.empty()) headers.emplace_back("Location", options.location);
    out.write(httpResponse(options.status, headers, "camera says no"));
    return;
  }
  if (!authorised(options, request)) {
    // Auth::none never gets here, as authorised() accepts it, so anything but digest is basic.
    std::string challenge = options.auth == Options::Auth::digest
                                ? "Digest realm=\"" + options.realm + "\", qop=\"auth\", nonce=\"" + kNonce +
                                      "\", opaque=\"0a1b2c3d\", algorithm=MD5"
                                : "Basic realm=\"" + options.realm + "\"";
    out.write(httpResponse(401, {{"WWW-Authenticate", challenge}}, "login first"));
    return;
  }
  if (!options.page.empty()) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (!options.pageContentType.empty()) headers.emplace_back("Content-Type", options.pageContentType);
    out.write(httpResponse(200, headers, options.page));
    return;
  }
  // Counted after the login and the page check, so refused requests and pages leave the number
  // alone.
  streamsStarted_.fetch_add(1);
  stream(options, out);
}

std::string FakeMjpegCamera::part(const Options& options, const std::string& jpeg) const {
  std::string text = "--" + options.boundary + "\r\nContent-Type: image/jpeg\r\n";
  switch (options.length) {
    case Options::Length::exact:
      text += "Content-Length: " + std::to_string(jpeg.size()) + "\r\n";
      break;
    case Options::Length::missing:
      break;
    case Options::Length::text:
      text += "Content-Length: unknown\r\n";
      break;
    case Options::Length::wrong:
      // Cast to a signed type first, so that a negative lengthError subtracts: 1000 bytes with -10
      // are announced as 990.
      text += "Content-Length: " + std::to_string(static_cast<long long>(jpeg.size()) + options.lengthError) + "\r\n";
      break;
    case Options::Length::tooLarge:
      text += "Content-Length: 2000000000\r\n";
      break;
  }
  text += "\r\n";
  if (options.fillByteBeforeImage) text += '\xFF';
  return text + jpeg + "\r\n";
}

void FakeMjpegCamera::stream(const Options& first, LoopbackTestServer::Connection& out) {
  std::vector<std::string> frames = first.frames;
  if (frames.empty()) frames.push_back(sampleJpeg(64, 48));
  // Fixed for the whole stream, because the head has already told the client which form to expect.
  bool chunked = first.partsBeforeBrokenChunk >= 0;
  if (!out.write("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" + first.boundary +
                 "\r\nCache-Control: no-cache\r\nConnection: close\r\n" +
                 (chunked ? "Transfer-Encoding: chunked\r\n" : "") + "\r\n")) {
    return;
  }
  // The moment the next part is due. The first goes out at once. The rate is held at 0.1 or more,
  // so a framesPerSecond of 0 means one part every ten seconds and not a division by zero.
  auto due = std::chrono::steady_clock::now();
  for (int sent = 0;; ++sent) {
    auto options = snapshot();
    // Checked before sending, so 0 ends the body right after the head. With an equal
    // framesBeforeStall the end wins.
    if (options.framesBeforeEnd >= 0 && sent >= options.framesBeforeEnd) return;
    if (options.framesBeforeStall >= 0 && sent >= options.framesBeforeStall) {
      out.waitForStop(std::chrono::minutes(5));
      return;
    }
    if (chunked && sent >= first.partsBeforeBrokenChunk) {
      if (out.write("zz\r\n")) out.waitForStop(std::chrono::minutes(5));
      return;
    }
    // Goes round the list: with three frames the fifth part, sent = 4, shows frame 1 again.
    auto bytes = part(options, frames[static_cast<std::size_t>(sent) % frames.size()]);
    if (chunked) {
      char size[20];
      // Chunk sizes are hexadecimal: 300 bytes give "12c". A 64-bit size needs at most 16 digits,
      // so with the line end and the terminator it fits in 20.
      std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
      bytes = size + bytes + "\r\n";
    }
    if (options.byteInterval.count() > 0) {
      for (char byte : bytes) {
        if (!out.write(std::string(1, byte)) || out.waitForStop(options.byteInterval)) return;
      }
    } else if (!out.write(bytes)) {
      return;
    }
    // Reached only after the whole part was written; one cut off halfway is not counted.
    framesSent_.fetch_add(1);
    // Paced against a running schedule, so a rate like 60 per second does not drift with rounding.
    due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(0.1, options.framesPerSecond)));
    // Rounded up so that a part is not sent before its time. When sending took longer than the
    // interval the wait is zero or less, and the next part follows at once to catch up.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    if (wait.count() > 0 && out.waitForStop(wait)) return;
    // Needed for a stream that runs late: it skips the wait above and would not notice the stop
    // there.
    if (out.stopping()) return;
  }
}

}  // namespace tavo::testing_support
