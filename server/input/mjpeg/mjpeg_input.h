#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/user_pass_credentials.h"
#include "input/mjpeg/http_body_source.h"
#include "input/mjpeg/mjpeg_source_type.h"
#include "input/mjpeg/mjpeg_stream.h"
#include "input/video_input.h"
#include "net/http_client.h"

namespace tavo::input {

// A camera or encoder that serves its picture as one long multipart MJPEG response over HTTP. Building the
// stream connects (with Basic credentials on every request and a Digest answer once the camera challenged);
// the frames are then read one per task on the input executor, at most 32 per second, until the input closes,
// the subscriber leaves, the body ends or ten reads in a row fail. Connected from an MJPEGInputDescriptor; serves one
// connection, the component opens a new input to reconnect.
class MJPEGInput final : public VideoInput {
 public:
  static constexpr std::chrono::nanoseconds kMinFrameInterval{31'250'000};
  static constexpr int kMaxFailedReads = 10;
  // Unreadable parts among pictures are told once, then counted until this many parts in a row read well.
  static constexpr int kReadablePartsToRecover = 100;
  static constexpr std::chrono::milliseconds kFailurePause{100};
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 720;

  // A source that sends bytes but no picture (one byte a second) fails once this has passed since its answer.
  static constexpr std::chrono::milliseconds kFirstPictureLimit{10'000};
  static constexpr const char* kNoAddress =
      "No camera address is set: set mjpegInput.descriptor.ip to the camera's address";

  // The client options default to the camera time-outs: 5 s to connect, 5 s of silence.
  MJPEGInput(std::optional<std::string> inputURL, MJPEGSourceType sourceType,
             std::optional<core::UserPassCredentials> basicAuthCredentials,
             net::HttpClientOptions httpOptions = cameraHttp(),
             std::chrono::milliseconds firstPictureLimit = kFirstPictureLimit);
  ~MJPEGInput() override;

  static net::HttpClientOptions cameraHttp();

  const std::optional<std::string>& getInputURL() const { return inputURL_; }
  MJPEGSourceType getSourceType() const { return sourceType_; }
  const std::optional<core::UserPassCredentials>& getBasicAuthCredentials() const { return basicAuthCredentials_; }

  // The stream URL: the address itself for RAW, else plain HTTP to the address's host (and port) and the
  // kind's path.
  std::string getUrl() const;
  // The stream URL an input of this address and kind would read ("null" standing for no address).
  static std::string urlOf(const std::optional<std::string>& address, MJPEGSourceType type);
  // Whether a stream can be opened from this address and kind: its URL is one (isStreamUrl), and a known kind's
  // address names a host name or IP address, optionally with a port. No address is none.
  static bool isValidAddress(const std::optional<std::string>& address, MJPEGSourceType type);
  // An http or https URL with a host, and a port 1-65535 if it names one.
  static bool isStreamUrl(const std::string& url);
  // Throws std::invalid_argument kNoAddress for no or an empty address, else "Not a valid camera URL: <address>"
  // (masked) unless isValidAddress.
  static void requireValidAddress(const std::optional<std::string>& address, MJPEGSourceType type);
  // The address without "http://" and "https://" and without everything from the first "/".
  static std::string stripURLToIP(std::string_view address);
  // Up to three requests whose error statuses are logged and retried at once, then a last one whose failure
  // is passed on.
  std::unique_ptr<HttpBodySource> getInputStream(const std::shared_ptr<net::HttpClient>& client);
  // "Received '<message>' from source." with a hint for 401 and 404 answers.
  std::string getHumanFriendlyErrorMessage(const std::exception& failure) const;

  // Input: marks the input closed and closes the connection, which ends a read that waits.
  void close() override;
  // close(), logging instead of passing on what it throws.
  void tryClose() noexcept;
  // "MJPEGInput[url=..., type=..., credentials=...]", the password masked.
  std::string toString() const override;

  // FrameSource: the announced size, not what the camera sends.
  int getFrameWidth() const override { return kWidth; }
  int getFrameHeight() const override { return kHeight; }
  std::string getType() const override { return "MJPEG"; }

 protected:
  // Connects on the calling thread; InputIOError with the operator message for an error status, a redirect
  // (not followed: its address is named) or a camera that cannot be reached, std::invalid_argument for an
  // address no stream can be opened from. A stop of the calling thread's token ends a connect that waits with
  // core::InterruptedError. The stream fails with the reason when the source sends no picture (within the first
  // picture's limit, before its body ends, or before it goes silent), goes silent after pictures or sends ten
  // unreadable parts in a row; it completes when the body ends after pictures.
  runtime::Stream<VideoFramePtr> createStream(core::Stopwatch& stopwatch,
                                              const std::shared_ptr<runtime::ScheduledExecutor>& executor) override;

 private:
  std::shared_ptr<net::HttpClient> makeClient() const;

  const std::optional<std::string> inputURL_;
  const MJPEGSourceType sourceType_;
  const std::optional<core::UserPassCredentials> basicAuthCredentials_;
  const net::HttpClientOptions httpOptions_;
  const std::chrono::milliseconds firstPictureLimit_;
  mutable std::mutex mutex_;
  std::shared_ptr<MJPEGStream> mjpegStream_;
  core::Logger logger_{"tavo.input.mjpeg"};
};

}  // namespace tavo::input
