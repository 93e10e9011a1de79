#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "input/mjpeg/byte_source.h"
#include "net/http_client.h"
#include "runtime/thread.h"

namespace tavo::input {

// A response with a status of 400 or more; the message names the status ("HTTP 401 Unauthorized").
class HttpStatusError : public std::runtime_error {
 public:
  explicit HttpStatusError(int status);
  int status() const { return status_; }

 private:
  int status_;
};

// The body of one streamed GET, read while it arrives: a thread of its own runs the transfer and hands the
// pieces over through a bounded queue, so a reader that falls behind holds the camera back instead of
// filling memory. The MJPEG camera input reads its camera's body through one.
class HttpBodySource final : public ByteSource {
 public:
  // Most bytes waiting for the reader before the transfer waits.
  static constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;

  // Sends `request` and returns once the response head is in. Throws HttpStatusError for an error status and
  // what the client throws (net::HttpError for no connection or a silent peer); core::InterruptedError when the
  // calling thread's stop token ends the wait, the transfer then called off.
  static std::unique_ptr<HttpBodySource> open(std::shared_ptr<net::HttpClient> client, net::HttpRequest request);
  ~HttpBodySource() override;

  // ByteSource. A read fails with the transfer's error (net::HttpError: a time-out, a broken connection), with
  // MjpegReadError "Stream closed" once closed and with MjpegReadDeadlineError once the read deadline passed.
  std::size_t read(std::uint8_t* buffer, std::size_t size) override;
  void close() override;

  // Reads end at `deadline` however the bytes trickle in; none (the default): reads wait as long as the
  // transfer lasts. Set by the reading thread, or before reading begins.
  void setReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }

  const net::HttpResponse& head() const { return head_; }

 private:
  struct Pipe;
  HttpBodySource(std::shared_ptr<Pipe> pipe, runtime::Thread transfer, net::HttpResponse head);

  std::shared_ptr<Pipe> pipe_;
  runtime::Thread transfer_;
  net::HttpResponse head_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace tavo::input
