#include "input/mjpeg/http_body_source.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>

#include "core/interruption.h"
#include "input/mjpeg/mjpeg_errors.h"

namespace tavo::input {
namespace {

const char* reasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return status < 500 ? "Client Error" : "Server Error";
  }
}

}  // namespace

HttpStatusError::HttpStatusError(int status)
    : std::runtime_error("HTTP " + std::to_string(status) + " " + reasonPhrase(status)), status_(status) {}

struct HttpBodySource::Pipe {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::optional<net::HttpResponse> head;
  std::deque<std::string> pieces;
  std::size_t frontOffset = 0;
  std::size_t queuedBytes = 0;
  bool finished = false;
  bool closed = false;
  std::exception_ptr failure;

  bool acceptPiece(std::string_view piece) {
    std::unique_lock lock(mutex);
    changed.wait(lock, core::currentStopToken(), [&] { return closed || queuedBytes < kMaxQueuedBytes; });
    if (closed || core::isInterrupted()) return false;
    pieces.emplace_back(piece);
    queuedBytes += piece.size();
    changed.notify_all();
    return true;
  }

  void finish(std::exception_ptr error) {
    std::lock_guard lock(mutex);
    finished = true;
    if (!closed) failure = std::move(error);
    changed.notify_all();
  }
};

HttpBodySource::HttpBodySource(std::shared_ptr<Pipe> pipe, runtime::Thread transfer, net::HttpResponse head)
    : pipe_(std::move(pipe)), transfer_(std::move(transfer)), head_(std::move(head)) {}

HttpBodySource::~HttpBodySource() {
  close();
}

std::unique_ptr<HttpBodySource> HttpBodySource::open(std::shared_ptr<net::HttpClient> client,
                                                     net::HttpRequest request) {
  if (!client) throw std::invalid_argument("A response body needs a client");
  auto pipe = std::make_shared<Pipe>();
  runtime::Thread transfer("mjpeg-http", [pipe, client, request = std::move(request)] {
    net::HttpStreamHandler handler;
    handler.onHead = [&](const net::HttpResponse& head) {
      std::lock_guard lock(pipe->mutex);
      pipe->head = head;
      pipe->changed.notify_all();
      return head.status < 400;  // an error page is not worth reading
    };
    handler.onBody = [&](std::string_view piece) { return pipe->acceptPiece(piece); };
    try {
      client->stream(request, handler, core::currentStopToken());
      pipe->finish(nullptr);
    } catch (...) {
      pipe->finish(std::current_exception());
    }
  });

  std::unique_lock lock(pipe->mutex);
  // A silent camera holds the head back for the client's read time-out; a stop of the caller (its input switched
  // off, the server stopping) need not wait for that.
  if (!pipe->changed.wait(lock, core::currentStopToken(), [&] { return pipe->head.has_value() || pipe->finished; })) {
    lock.unlock();
    transfer.requestStop();
    throw core::InterruptedError("The camera's answer was no longer awaited");
  }
  if (!pipe->head) {
    auto failure = pipe->failure;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
    throw MjpegReadError("The response ended before its head");
  }
  auto head = *pipe->head;
  lock.unlock();
  if (head.status >= 400) throw HttpStatusError(head.status);  // the transfer has ended: its body was declined
  return std::unique_ptr<HttpBodySource>(new HttpBodySource(pipe, std::move(transfer), std::move(head)));
}

std::size_t HttpBodySource::read(std::uint8_t* buffer, std::size_t size) {
  if (size == 0) return 0;
  std::unique_lock lock(pipe_->mutex);
  auto token = core::currentStopToken();
  auto ready = [&] { return pipe_->closed || pipe_->finished || !pipe_->pieces.empty(); };
  if (deadline_) {
    pipe_->changed.wait_until(lock, token, *deadline_, ready);
  } else {
    pipe_->changed.wait(lock, token, ready);
  }
  if (pipe_->closed) throw MjpegReadError("Stream closed");
  // Bytes that trickle in one by one end no wait: the deadline holds for every read, waited or not.
  if (deadline_ && !token.stop_requested() && std::chrono::steady_clock::now() >= *deadline_) {
    throw MjpegReadDeadlineError();
  }
  if (pipe_->pieces.empty()) {
    if (token.stop_requested()) throw core::InterruptedError();
    if (pipe_->failure) std::rethrow_exception(pipe_->failure);
    return 0;
  }
  std::size_t copied = 0;
  while (copied < size && !pipe_->pieces.empty()) {
    auto& front = pipe_->pieces.front();
    auto take = std::min(size - copied, front.size() - pipe_->frontOffset);
    std::memcpy(buffer + copied, front.data() + pipe_->frontOffset, take);
    copied += take;
    pipe_->frontOffset += take;
    pipe_->queuedBytes -= take;
    if (pipe_->frontOffset == front.size()) {
      pipe_->pieces.pop_front();
      pipe_->frontOffset = 0;
    }
  }
  pipe_->changed.notify_all();
  return copied;
}

void HttpBodySource::close() {
  {
    std::lock_guard lock(pipe_->mutex);
    pipe_->closed = true;
    pipe_->pieces.clear();
    pipe_->queuedBytes = 0;
    pipe_->changed.notify_all();
  }
  transfer_.requestStop();  // cancels the transfer; the destructor joins it
}

}  // namespace tavo::input
