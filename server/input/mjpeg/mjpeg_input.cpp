#include "input/mjpeg/mjpeg_input.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <typeinfo>
#include <vector>

#include "core/interruption.h"
#include "input/input_errors.h"
#include "input/mjpeg/mjpeg_errors.h"
#include "input/mjpeg/mjpeg_input_descriptor.h"
#include "input/source_tasks.h"
#include "net/basic_auth_hook.h"
#include "net/digest_auth_filter.h"
#include "net/uri.h"

namespace tavo::input {
namespace {

using Sink = runtime::SinkPtr<VideoFramePtr>;

// "tavo::input::MjpegReadError: Invalid JPEG data (decoded image is empty)": the kind and the message.
std::string describe(const std::exception& error) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
  std::string kind = status == 0 && name ? name : typeid(error).name();
  std::free(name);
  return kind + ": " + error.what();
}

void replaceAll(std::string& text, std::string_view what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// The state of one reading loop; only the pass under way touches it, and passes run one after another.
struct Reading {
  std::weak_ptr<MJPEGInput> input;
  std::shared_ptr<MJPEGStream> stream;
  core::Stopwatch& stopwatch;
  std::shared_ptr<runtime::ScheduledExecutor> executor;
  std::string url;          // masked, for log lines
  std::string contentType;  // of the response, as the source named it
  core::Logger logger;
  int failures = 0;
  std::int64_t lastPassed = std::numeric_limits<std::int64_t>::min();
};

// "text/html" of "Text/HTML; charset=utf-8": lower case, without parameters and blanks, at most 64 characters.
std::string mediaType(std::string_view contentType) {
  std::string type;
  for (char c : contentType.substr(0, contentType.find(';'))) {
    if (type.size() == 64) break;
    if (!std::isspace(static_cast<unsigned char>(c)))
      type += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return type;
}

// Whether a response of this type may carry JPEG pictures: a multipart stream, a picture, video or bare bytes, or
// a source that names no type.
bool mayCarryPictures(std::string_view contentType) {
  auto type = mediaType(contentType);
  return type.empty() || type.starts_with("multipart/") || type.starts_with("image/") || type.starts_with("video/") ||
         type == "application/octet-stream";
}

// Why a response gave no picture: a type that cannot carry one, or one that could and did not.
InputIOError noPicture(std::string_view contentType) {
  auto type = mediaType(contentType);
  if (!mayCarryPictures(contentType)) return InputIOError("The source does not send MJPEG (content type " + type + ")");
  return InputIOError(std::string(kSentNoPicture) +
                      (type.empty() ? " (no content type)" : " (content type " + type + ")"));
}

// The body is over: it ended, or its transfer broke. Reading again would only meet the same end.
bool endsTheBody(const std::exception& error) {
  return dynamic_cast<const MjpegEndOfStreamError*>(&error) != nullptr ||
         dynamic_cast<const net::HttpError*>(&error) != nullptr;
}

bool pictured(const Reading& reading) {
  return reading.lastPassed != std::numeric_limits<std::int64_t>::min();
}

void finish(const std::shared_ptr<Reading>& reading, const Sink& sink) {
  auto input = reading->input.lock();
  if (input) input->tryClose();
  sink->complete();
  reading->logger.write(input ? input->routineLevel() : spdlog::level::info, "Completed MJPEG stream at %s",
                        reading->url);
}

// Ends a stream that gave no picture with the reason, for its component to show and retry at its error pace.
void failWithoutPicture(const std::shared_ptr<Reading>& reading, const Sink& sink) {
  sink->error(std::make_exception_ptr(noPicture(reading->contentType)));
  finish(reading, sink);
}

bool keepsReading(const Reading& reading, const Sink& sink) {
  auto input = reading.input.lock();
  return sink->isActive() && input && !input->isClosed() && !reading.stream->isClosed() &&
         reading.failures < MJPEGInput::kMaxFailedReads;
}

void readPass(const std::shared_ptr<Reading>& reading, const Sink& sink) {
  if (!keepsReading(*reading, sink)) {
    finish(reading, sink);
    return;
  }
  try {
    cv::Mat image = reading->stream->readFrame();
    auto now = reading->stopwatch.nanoTime();
    bool first = reading->lastPassed == std::numeric_limits<std::int64_t>::min();
    if (first || now - reading->lastPassed >= MJPEGInput::kMinFrameInterval.count()) {
      reading->lastPassed = now;
      // A picture: whatever failed before is over, and so is the quiet of a retry.
      if (first) {
        if (auto input = reading->input.lock()) input->setRetrying(false);
      }
      sink->next(makeVideoFrame(std::move(image), reading->stopwatch.nanoTime()));
      reading->failures = 0;
    }
  } catch (const std::exception& e) {
    if (!pictured(*reading)) {
      // Before the first picture only the first failed read is news: the stream's end says the rest.
      auto input = reading->input.lock();
      auto level = reading->failures == 0 && input ? input->routineLevel(spdlog::level::warn) : spdlog::level::debug;
      reading->logger.write(level, "%s", describe(e));
      if (endsTheBody(e) || reading->failures + 1 >= MJPEGInput::kMaxFailedReads) {
        failWithoutPicture(reading, sink);
        return;
      }
    } else if (endsTheBody(e)) {
      if (!dynamic_cast<const MjpegEndOfStreamError*>(&e)) reading->logger.warn("%s", describe(e));
      finish(reading, sink);
      return;
    } else {
      reading->logger.warn("%s", describe(e));
    }
    ++reading->failures;
    try {
      reading->stopwatch.sleep(MJPEGInput::kFailurePause);
    } catch (const core::InterruptedError&) {
      sink->error(std::current_exception());
      if (auto input = reading->input.lock()) input->tryClose();
      finish(reading, sink);
      return;
    }
  }
  executeOrElse(
      *reading->executor, [reading, sink] { readPass(reading, sink); },
      [reading, sink] {
        sink->error(std::make_exception_ptr(InputIOError("The input executor stopped")));
        finish(reading, sink);
      });
}

}  // namespace

MJPEGInput::MJPEGInput(std::optional<std::string> inputURL, MJPEGSourceType sourceType,
                       std::optional<core::UserPassCredentials> basicAuthCredentials,
                       net::HttpClientOptions httpOptions)
    : inputURL_(std::move(inputURL)),
      sourceType_(sourceType),
      basicAuthCredentials_(std::move(basicAuthCredentials)),
      httpOptions_(std::move(httpOptions)) {}

MJPEGInput::~MJPEGInput() = default;

net::HttpClientOptions MJPEGInput::cameraHttp() {
  net::HttpClientOptions options;
  options.connectTimeout = std::chrono::seconds(5);
  options.readTimeout = std::chrono::seconds(5);
  options.name = "MJPEG camera";
  return options;
}

std::string MJPEGInput::stripURLToIP(std::string_view address) {
  std::string host(address);
  replaceAll(host, "http://");
  replaceAll(host, "https://");
  return host.substr(0, host.find('/'));
}

std::string MJPEGInput::getUrl() const {
  return urlOf(inputURL_, sourceType_);
}

bool MJPEGInput::isValidAddress(const std::optional<std::string>& address, MJPEGSourceType type) {
  return isStreamUrl(urlOf(address, type));
}

bool MJPEGInput::isStreamUrl(const std::string& url) {
  // The camera client speaks HTTP alone: an ftp:// or rtsp:// address would fail at every reconnect.
  auto parts = net::parseUri(url);
  if (!parts) return false;
  std::string scheme;
  for (char c : parts->scheme) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

std::string MJPEGInput::urlOf(const std::optional<std::string>& given, MJPEGSourceType type) {
  std::string address = given.value_or("null");
  switch (type) {
    case MJPEGSourceType::RAW:
      return address;
    case MJPEGSourceType::PANASONIC:
      return "http://" + stripURLToIP(address) + "/cgi-bin/mjpeg?resolution=1280&framerate=25";
    case MJPEGSourceType::CANON:
      return "http://" + stripURLToIP(address) + "/-wvhttp-01-/video.cgi?v=jpg";
    case MJPEGSourceType::SONY:
      return "http://" + stripURLToIP(address) + "/image3";
  }
  return address;
}

std::string MJPEGInput::getHumanFriendlyErrorMessage(const std::exception& failure) const {
  std::string text = "Received '" + std::string(failure.what()) + "' from source.";
  const auto* status = dynamic_cast<const HttpStatusError*>(&failure);
  if (!status) return text;
  if (status->status() == 401) {
    if (basicAuthCredentials_) {
      text += " Maybe the credentials are wrong? (user: '" + basicAuthCredentials_->username().value_or("null") + "')";
    } else {
      text += " Try adding authorization credentials.";
    }
  } else if (status->status() == 404) {
    text += " Check if the URL is valid: " + maskAddress(inputURL_.value_or("null"));
  }
  return text;
}

std::shared_ptr<net::HttpClient> MJPEGInput::makeClient() const {
  auto client = std::make_shared<net::HttpClient>(httpOptions_);
  if (basicAuthCredentials_) {
    auto username = basicAuthCredentials_->username().value_or("null");
    auto password = basicAuthCredentials_->password().value_or("null");
    client->addRequestHook(std::make_shared<net::BasicAuthHook>(username, password));
    // After the Basic hook: once a camera has sent a Digest challenge, its answer replaces the Basic header.
    auto digest = std::make_shared<net::DigestAuthFilter>(username, password);
    client->addRequestHook(digest);
    client->addResponseHook(digest);
  }
  return client;
}

std::unique_ptr<HttpBodySource> MJPEGInput::getInputStream(const std::shared_ptr<net::HttpClient>& client) {
  auto request = [&] { return net::HttpRequest{"GET", getUrl(), {}, {}}; };
  // The refused attempts are news when a later one opens (a Digest camera answers the first request with its
  // challenge); when all fail, the failure says it and its component logs it once.
  std::vector<std::string> refused;
  auto tell = [&](spdlog::level::level_enum level) {
    for (std::size_t attempt = 0; attempt < refused.size(); ++attempt) {
      logger_.write(level, "Request #%d threw: %s", static_cast<int>(attempt), refused[attempt]);
    }
  };
  try {
    for (int attempt = 0; attempt < 3; ++attempt) {
      try {
        auto body = HttpBodySource::open(client, request());
        tell(spdlog::level::warn);
        return body;
      } catch (const HttpStatusError& e) {
        refused.emplace_back(e.what());
      }
    }
    auto body = HttpBodySource::open(client, request());
    tell(spdlog::level::warn);
    return body;
  } catch (...) {
    tell(spdlog::level::debug);
    throw;
  }
}

runtime::Stream<VideoFramePtr> MJPEGInput::createStream(core::Stopwatch& stopwatch,
                                                        const std::shared_ptr<runtime::ScheduledExecutor>& executor) {
  auto url = getUrl();
  auto maskedUrl = maskAddress(url);
  logger_.write(routineLevel(), "Starting camera at %s", maskedUrl);
  if (!isStreamUrl(url)) throw std::invalid_argument("Not a valid camera URL: " + maskedUrl);

  std::unique_ptr<HttpBodySource> body;
  try {
    body = getInputStream(makeClient());
  } catch (const HttpStatusError& e) {
    throw InputIOError(getHumanFriendlyErrorMessage(e));
  } catch (const net::HttpError& e) {
    throw InputIOError(e.what());  // no connection or a silent camera: the component retries later
  }
  auto contentType = body->head().headers.get("Content-Type").value_or("");
  auto stream = std::make_shared<MJPEGStream>(std::move(body));
  {
    std::lock_guard lock(mutex_);
    mjpegStream_ = stream;
  }
  if (isClosed()) stream->close(routineLevel());  // closed while connecting: the loop ends at its first test

  auto self = std::static_pointer_cast<MJPEGInput>(shared_from_this());
  auto reading =
      std::make_shared<Reading>(Reading{self, stream, stopwatch, executor, maskedUrl, std::move(contentType), logger_});
  return runtime::Stream<VideoFramePtr>([reading](const Sink& sink) {
    executeOrElse(
        *reading->executor, [reading, sink] { readPass(reading, sink); },
        [reading, sink] {
          sink->error(std::make_exception_ptr(InputIOError("The input executor stopped")));
          finish(reading, sink);
        });
  });
}

void MJPEGInput::close() {
  bool wasOpen = !isClosed();
  VideoInput::close();  // first, so the loop stops at its next test whatever happens below
  if (wasOpen) logger_.write(routineLevel(), "Closing MJPEG source");
  std::shared_ptr<MJPEGStream> stream;
  {
    std::lock_guard lock(mutex_);
    stream = mjpegStream_;
  }
  if (stream) stream->close(routineLevel());
}

void MJPEGInput::tryClose() noexcept {
  try {
    close();
  } catch (const std::exception& e) {
    logger_.error("Failed to close MJPEG stream: %s", e.what());
  } catch (...) {
    logger_.error("Failed to close MJPEG stream");
  }
}

std::string MJPEGInput::toString() const {
  return "MJPEGInput[url=" + maskAddress(getUrl()) + ", type=" + input::toString(sourceType_) +
         ", credentials=" + (basicAuthCredentials_ ? basicAuthCredentials_->toString() : std::string("null")) + "]";
}

}  // namespace tavo::input
