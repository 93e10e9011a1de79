#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/loopback_test_server.h"

namespace tavo::testing_support {

// How the fake camera behaves; change it while it runs with FakeMjpegCamera::update().
struct FakeMjpegCameraOptions {
  enum class Auth { none, basic, digest };
  // What each part's length line says.
  enum class Length {
    exact,     // "Content-Length: <size>"
    missing,   // no length line at all
    text,      // "Content-Length: unknown"
    wrong,     // the size plus lengthError
    tooLarge,  // a size far beyond what a reader should hold
  };

  Auth auth = Auth::none;
  std::string username = "admin";
  std::string password = "secret";
  std::string realm = "fake-camera";
  // Anything but 200 answers every request with that status and a short text body, with a Location line when
  // `location` is set (a redirect).
  int status = 200;
  std::string location;
  double framesPerSecond = 25;
  // JPEG files sent in turn; empty: one 64 x 48 sample.
  std::vector<std::string> frames;
  Length length = Length::exact;
  int lengthError = 0;
  // A 0xFF fill byte right before each image.
  bool fillByteBeforeImage = false;
  // The body ends after this many parts (negative: never).
  int framesBeforeEnd = -1;
  // The camera stops sending after this many parts but holds the connection open (negative: never).
  int framesBeforeStall = -1;
  // At or above 0: the stream goes out in chunks (Transfer-Encoding: chunked), one part each, and after this many
  // parts comes a chunk size that is no number, with the connection held open (a broken transfer).
  int partsBeforeBrokenChunk = -1;
  // Above 0: each part goes out one byte at a time, this long apart (a camera that trickles).
  std::chrono::milliseconds byteInterval{0};
  std::string boundary = "boundary";
  // Non-empty: every request is answered 200 with this whole page of pageContentType (empty: no Content-Type
  // line) instead of a stream (a URL that leads to a camera's web page, a snapshot, bare bytes).
  std::string page;
  std::string pageContentType = "text/html; charset=utf-8";
  // Every request is read and never answered; the connection stays open until the client or the camera goes.
  bool silent = false;
};

// A camera on 127.0.0.1 that serves a multipart MJPEG stream the way real cameras do, and misbehaves on demand:
// Basic or Digest challenges, error answers, wrong or missing length lines, stalls and bodies that end. Tests
// of the MJPEG reader, the MJPEG input and the devices that use it run against it. One connection per request;
// every request is recorded.
class FakeMjpegCamera {
 public:
  using Options = FakeMjpegCameraOptions;

  explicit FakeMjpegCamera(Options options = {});
  // FakeMjpegCamera camera(FakeMjpegCamera::with([](auto& o) { o.status = 404; }));
  static Options with(const std::function<void(Options&)>& change) {
    Options options;
    change(options);
    return options;
  }
  ~FakeMjpegCamera();
  FakeMjpegCamera(const FakeMjpegCamera&) = delete;
  FakeMjpegCamera& operator=(const FakeMjpegCamera&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" + path.
  std::string url(const std::string& path = "/stream") const;
  // "127.0.0.1:<port>", the address form camera kinds build their own path on.
  std::string hostAndPort() const;

  void update(const std::function<void(Options&)>& change);

  std::vector<net::test_support::ReceivedRequest> requests() const;
  // Requests that passed authentication and got a stream.
  int streamsStarted() const { return streamsStarted_.load(); }
  int framesSent() const { return framesSent_.load(); }
  // Connections open now, the silent ones among them.
  std::size_t openConnections() const { return server_->openConnections(); }
  // The nonce of the Digest challenges.
  static constexpr const char* kNonce = "5f1a2b3c4d5e6f708192a3b4c5d6e7f8";

 private:
  void serve(const net::test_support::ReceivedRequest& request, net::test_support::LoopbackTestServer::Connection& out);
  bool authorised(const Options& options, const net::test_support::ReceivedRequest& request) const;
  void stream(const Options& options, net::test_support::LoopbackTestServer::Connection& out);
  std::string part(const Options& options, const std::string& jpeg) const;
  Options snapshot() const;

  mutable std::mutex mutex_;
  Options options_;
  std::atomic<int> streamsStarted_{0};
  std::atomic<int> framesSent_{0};
  std::unique_ptr<net::test_support::LoopbackTestServer> server_;
};

// The fields of a "Digest k=v, k="v"" header value, names in lower case; empty when it is no Digest value.
std::vector<std::pair<std::string, std::string>> parseDigestFields(const std::string& value);

}  // namespace tavo::testing_support
