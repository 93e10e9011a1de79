#include "input/mjpeg/mjpeg_input.h"

#include <cctype>
#include <limits>
#include <vector>

#include "core/error_episode.h"
#include "core/interruption.h"
#include "input/input_errors.h"
#include "input/mjpeg/mjpeg_errors.h"
#include "input/mjpeg/mjpeg_input_descriptor.h"
#include "input/source_tasks.h"
#include "net/basic_auth_hook.h"
#include "net/digest_auth_filter.h"
#include "net/host_check.h"
#include "net/uri.h"

namespace tavo::input {
namespace {

using Sink = runtime::SinkPtr<VideoFramePtr>;

void replaceAll(std::string& text, std::string_view what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

// The state of one reading loop; only the pass under way touches it, and passes run one after another.
struct Reading {
  std::weak_ptr<MJPEGInput> input;
  std::shared_ptr<MJPEGStream> stream;
  HttpBodySource* body;  // read by `stream`, which owns it
  core::Stopwatch& stopwatch;
  std::shared_ptr<runtime::ScheduledExecutor> executor;
  std::string url;          // masked, for log lines
  std::string contentType;  // of the response, as the source named it
  std::chrono::milliseconds silence;            // the read time-out
  std::chrono::milliseconds firstPictureLimit;  // from the response's head
  core::Logger logger;
  int failures = 0;
  std::int64_t lastPassed = std::numeric_limits<std::int64_t>::min();
  // Unreadable parts among pictures: told at the first, counted, and said to be over once enough pictures in a
  // row read well.
  std::int64_t skippedParts = 0;
  int readableSinceSkipped = 0;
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

// "5 s", or "1500 ms" for a time of no whole seconds.
std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

// Why a response gave no picture: a type that cannot carry one, or one that could and did not (`how`: what the
// source did instead, such as " and went silent for 5 s").
InputIOError noPicture(std::string_view contentType, const std::string& how = "") {
  auto type = mediaType(contentType);
  if (!mayCarryPictures(contentType)) return InputIOError("The source does not send MJPEG (content type " + type + ")");
  return InputIOError(std::string(kSentNoPicture) + how +
                      (type.empty() ? " (no content type)" : " (content type " + type + ")"));
}

// The body is over: it ended, or its transfer broke. Reading again would only meet the same end.
bool endsTheBody(const std::exception& error) {
  return dynamic_cast<const MjpegEndOfStreamError*>(&error) != nullptr ||
         dynamic_cast<const net::HttpError*>(&error) != nullptr;
}

bool isSilence(const std::exception& error) {
  const auto* http = dynamic_cast<const net::HttpError*>(&error);
  return http && http->kind() == net::HttpError::Kind::timeout;
}

bool pictured(const Reading& reading) {
  return reading.lastPassed != std::numeric_limits<std::int64_t>::min();
}

void finish(const std::shared_ptr<Reading>& reading, const Sink& sink) {
  auto input = reading->input.lock();
  if (input) input->tryClose();
  sink->complete();
  auto level = input ? input->routineLevel() : spdlog::level::info;
  if (reading->skippedParts > 1) {
    reading->logger.write(level,
                          "The source at %s sent %lld unreadable parts among its pictures before its "
                          "stream ended",
                          reading->url, static_cast<long long>(reading->skippedParts));
  }
  reading->logger.write(level, "Completed MJPEG stream at %s", reading->url);
}

// Ends the stream with the reason, for its component to show and retry at its error pace.
void fail(const std::shared_ptr<Reading>& reading, const Sink& sink, const InputIOError& reason) {
  sink->error(std::make_exception_ptr(reason));
  finish(reading, sink);
}

// The Location of a redirect of `url` as an address the user can read: resolved on `url`, without a login, at
// most 256 characters.
std::string redirectTarget(const std::string& url, const std::string& location) {
  auto target = maskAddress(net::resolveReference(url, location).value_or(location));
  return target.size() > 256 ? target.substr(0, 256) + "..." : target;
}

// Why a redirect gave no stream. Not followed: a camera that redirects mostly leads to its login or settings
// page, and the user is better told the address than left with a stream that moves under them.
InputIOError redirected(const std::string& url, int status, const std::optional<std::string>& location) {
  auto code = " (HTTP " + std::to_string(status) + ")";
  if (!location) return InputIOError("The source redirects" + code + " without saying where to");
  auto resolved = net::resolveReference(url, *location);
  auto target = redirectTarget(url, *location);
  if (!resolved || !MJPEGInput::isStreamUrl(*resolved)) {
    return InputIOError("The source redirects to " + target + code +
                        ", which this input cannot read: give the http or https address of its MJPEG stream");
  }
  return InputIOError("The source redirects to " + target + code + ": set that address");
}

// A part among pictures that could not be read: the stream goes on without it. A camera that sends one now and
// then would otherwise fill the log.
void skipPart(Reading& reading, const MJPEGInput& input, const std::exception& error) {
  reading.readableSinceSkipped = 0;
  ++reading.skippedParts;
  auto level = input.routineLevel(spdlog::level::warn);
  if (reading.skippedParts == 1) {
    reading.logger.write(level,
                         "The source at %s sent an unreadable part among its pictures (%s); it is skipped, as are "
                         "further ones, which are counted",
                         reading.url, error.what());
  } else if (core::ErrorEpisode::isPowerOfTen(reading.skippedParts)) {
    reading.logger.write(level, "The source at %s sent %lld unreadable parts among its pictures", reading.url,
                         static_cast<long long>(reading.skippedParts));
  }
}

void partRead(Reading& reading, const MJPEGInput& input) {
  if (reading.skippedParts == 0 || ++reading.readableSinceSkipped < MJPEGInput::kReadablePartsToRecover) return;
  reading.logger.write(input.routineLevel(),
                       "The source at %s sends readable parts again (%lld unreadable ones skipped)", reading.url,
                       static_cast<long long>(reading.skippedParts));
  reading.skippedParts = 0;
}

bool keepsReading(const Reading& reading, const Sink& sink) {
  auto input = reading.input.lock();
  return sink->isActive() && input && !input->isClosed() && !reading.stream->isClosed() &&
         reading.failures < MJPEGInput::kMaxFailedReads;
}

// A failed read. Answers whether the loop goes on; else it has ended the stream.
bool readFailed(const std::shared_ptr<Reading>& reading, const Sink& sink, const std::exception& error) {
  auto input = reading->input.lock();
  if (!input || input->isClosed() || reading->stream->isClosed()) {
    finish(reading, sink);  // closed under the read: switched off, no failure of the source
    return false;
  }
  bool last = reading->failures + 1 >= MJPEGInput::kMaxFailedReads;
  if (pictured(*reading) && !endsTheBody(error) && !last) {
    skipPart(*reading, *input, error);
    return true;
  }
  // The stream's failure is logged by its component, once however often it comes back.
  reading->logger.debug("Reading %s failed: %s", reading->url, error.what());
  if (!pictured(*reading)) {
    if (dynamic_cast<const MjpegReadDeadlineError*>(&error)) {
      fail(reading, sink, noPicture(reading->contentType, " within " + durationText(reading->firstPictureLimit)));
    } else if (isSilence(error)) {
      fail(reading, sink, noPicture(reading->contentType, " and went silent for " + durationText(reading->silence)));
    } else if (endsTheBody(error) || last) {
      fail(reading, sink, noPicture(reading->contentType));
    } else {
      return true;
    }
    return false;
  }
  if (isSilence(error)) {
    fail(reading, sink, InputIOError("The source stopped sending: nothing came for " + durationText(reading->silence)));
  } else if (dynamic_cast<const net::HttpError*>(&error)) {
    // Not an end the camera chose (a bad chunk, a connection cut mid-part): said as such, not as a camera that
    // closes its stream.
    fail(reading, sink, InputIOError(std::string("The source's stream broke off: ") + error.what()));
  } else if (endsTheBody(error)) {
    finish(reading, sink);
  } else {
    fail(reading, sink,
         InputIOError("The source sent " + std::to_string(MJPEGInput::kMaxFailedReads) +
                      " unreadable parts in a row: " + error.what()));
  }
  return false;
}

void readPass(const std::shared_ptr<Reading>& reading, const Sink& sink) {
  if (!keepsReading(*reading, sink)) {
    finish(reading, sink);
    return;
  }
  try {
    cv::Mat image = reading->stream->readFrame();
    auto now = reading->stopwatch.nanoTime();
    bool first = !pictured(*reading);
    if (auto input = reading->input.lock()) partRead(*reading, *input);
    if (first || now - reading->lastPassed >= MJPEGInput::kMinFrameInterval.count()) {
      reading->lastPassed = now;
      if (first) reading->body->setReadDeadline(std::nullopt);
      sink->next(makeVideoFrame(std::move(image), reading->stopwatch.nanoTime()));
      reading->failures = 0;
    }
  } catch (const core::InterruptedError&) {
    // This thread's executor stops (its component removed, the server stopping): no failure of the source. The
    // next pass runs on another subscriber's executor, or ends the stream when none is left.
  } catch (const std::exception& e) {
    if (!readFailed(reading, sink, e)) return;
    ++reading->failures;
    try {
      reading->stopwatch.sleep(MJPEGInput::kFailurePause);
    } catch (const core::InterruptedError&) {
      // as above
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
                       net::HttpClientOptions httpOptions, std::chrono::milliseconds firstPictureLimit)
    : inputURL_(std::move(inputURL)),
      sourceType_(sourceType),
      basicAuthCredentials_(std::move(basicAuthCredentials)),
      httpOptions_(std::move(httpOptions)),
      firstPictureLimit_(firstPictureLimit) {}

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
  if (!address) return false;
  // A known kind reads a path of its own on the address's host: that host must be one a camera can have.
  if (type != MJPEGSourceType::RAW && !net::isValidHostAndPort(stripURLToIP(*address))) return false;
  return isStreamUrl(urlOf(address, type));
}

bool MJPEGInput::isStreamUrl(const std::string& url) {
  // The camera client speaks HTTP alone: an ftp:// or rtsp:// address would fail at every reconnect.
  auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return false;
  std::string scheme;
  for (char c : url.substr(0, schemeEnd)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return false;
  // The URL parser is lenient ("http:///stream" reads "stream" as the host): the authority is checked as written.
  auto authority = std::string_view(url).substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  auto host = net::withoutPort(authority);
  auto port = authority.substr(host.size());
  if (host.empty()) return false;
  if (port.size() > 1 && !net::isValidHostAndPort("h" + std::string(port))) return false;  // no port, or port 0
  return net::parseUri(url).has_value();
}

void MJPEGInput::requireValidAddress(const std::optional<std::string>& address, MJPEGSourceType type) {
  // The settings take no address yet (or an empty one) so that a device can be set up before its camera is there.
  if (!address || address->empty()) throw std::invalid_argument(kNoAddress);
  if (!isValidAddress(address, type)) {
    throw std::invalid_argument("Not a valid camera URL: " + maskAddress(address.value_or("null")));
  }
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
  // challenge), but not at each retry of a failing source; when all fail, the failure says it and its component
  // logs it once.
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
        tell(routineLevel(spdlog::level::warn));
        return body;
      } catch (const HttpStatusError& e) {
        refused.emplace_back(e.what());
      }
    }
    auto body = HttpBodySource::open(client, request());
    tell(routineLevel(spdlog::level::warn));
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
  requireValidAddress(inputURL_, sourceType_);

  std::unique_ptr<HttpBodySource> body;
  try {
    body = getInputStream(makeClient());
  } catch (const HttpStatusError& e) {
    throw InputIOError(getHumanFriendlyErrorMessage(e));
  } catch (const net::HttpError& e) {
    throw InputIOError(e.what());  // no connection or a silent camera: the component retries later
  } catch (const MjpegReadError& e) {
    throw InputIOError(e.what());
  }
  const auto& head = body->head();
  if (head.status >= 300 && head.status < 400) throw redirected(url, head.status, head.headers.get("Location"));
  auto contentType = head.headers.get("Content-Type").value_or("");
  body->setReadDeadline(std::chrono::steady_clock::now() + firstPictureLimit_);
  auto* bodySource = body.get();
  auto stream = std::make_shared<MJPEGStream>(std::move(body));
  {
    std::lock_guard lock(mutex_);
    mjpegStream_ = stream;
  }
  if (isClosed()) stream->close(routineLevel());  // closed while connecting: the loop ends at its first test

  auto self = std::static_pointer_cast<MJPEGInput>(shared_from_this());
  auto reading =
      std::make_shared<Reading>(Reading{self, stream, bodySource, stopwatch, executor, maskedUrl,
                                        std::move(contentType), httpOptions_.readTimeout, firstPictureLimit_, logger_});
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
