#include "input/mjpeg/mjpeg_input.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <typeinfo>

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

void finish(const std::shared_ptr<Reading>& reading, const Sink& sink) {
  if (auto input = reading->input.lock()) input->tryClose();
  sink->complete();
  reading->logger.info("Completed MJPEG stream at %s", reading->url.c_str());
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
      sink->next(makeVideoFrame(std::move(image), reading->stopwatch.nanoTime()));
      reading->failures = 0;
    }
  } catch (const std::exception& e) {
    bool noPictureYet = reading->lastPassed == std::numeric_limits<std::int64_t>::min();
    if (noPictureYet && dynamic_cast<const MjpegEndOfStreamError*>(&e) && !mayCarryPictures(reading->contentType)) {
      // A web page or an error text read to its end: reading again only meets the end once more. The component
      // shows why and tries again at its error pace.
      sink->error(std::make_exception_ptr(
          InputIOError("The source does not send MJPEG (content type " + mediaType(reading->contentType) + ")")));
      finish(reading, sink);
      return;
    }
    reading->logger.warn("%s", describe(e).c_str());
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
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      return HttpBodySource::open(client, request());
    } catch (const HttpStatusError& e) {
      // A Digest camera answers the first request with its challenge; the next one carries the answer.
      logger_.warn("Request #%d threw: %s", attempt, e.what());
    }
  }
  return HttpBodySource::open(client, request());
}

runtime::Stream<VideoFramePtr> MJPEGInput::createStream(core::Stopwatch& stopwatch,
                                                        const std::shared_ptr<runtime::ScheduledExecutor>& executor) {
  auto url = getUrl();
  auto maskedUrl = maskAddress(url);
  logger_.info("Starting camera at %s", maskedUrl.c_str());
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
  if (isClosed()) stream->close();  // closed while connecting: the loop ends at its first test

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
  if (wasOpen) logger_.info("Closing MJPEG source");
  std::shared_ptr<MJPEGStream> stream;
  {
    std::lock_guard lock(mutex_);
    stream = mjpegStream_;
  }
  if (stream) stream->close();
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
