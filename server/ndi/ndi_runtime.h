#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::ndi {

// The NDI runtime is absent or could not be loaded. Callers that can do without it (discovery, calibration
// over NDI) tell it apart from other failures by this type.
class NdiUnavailableError : public std::runtime_error {
 public:
  NdiUnavailableError() : std::runtime_error("NDI runtime not available") {}
};

// What a capture reports; other values (a source change, say) may come from newer runtimes.
enum class FrameType : int {
  NONE = 0,
  VIDEO = 1,
  AUDIO = 2,
  METADATA = 3,
  ERROR = 4,
  STATUS_CHANGE = 100,
};

enum class ColorFormat : int { BGRX_BGRA = 0, FASTEST = 100 };
enum class Bandwidth : int { METADATA_ONLY = -10, LOWEST = 0, HIGHEST = 100 };
enum class FrameFormat : int { INTERLEAVED = 0, PROGRESSIVE = 1, FIELD_0 = 2, FIELD_1 = 3 };

constexpr std::uint32_t kFourCcBgrx = 0x58524742;
constexpr std::uint32_t kFourCcBgra = 0x41524742;

// "BGRX", "BGRA", the four characters of other codes.
std::string fourCcName(std::uint32_t fourCc);
// "PROGRESSIVE", "INTERLEAVED", "FIELD_0", "FIELD_1", else the number.
std::string frameFormatName(int formatType);

// A source as the finder lists it; a runtime may leave out either text.
struct NdiSource {
  std::optional<std::string> name;
  std::optional<std::string> url;
  // The name's bytes as the runtime gave them, which it needs back to connect when they were not valid UTF-8.
  std::optional<std::string> runtimeName;

  const std::optional<std::string>& connectName() const { return runtimeName ? runtimeName : name; }
};

struct ReceiverSettings {
  ColorFormat colorFormat = ColorFormat::BGRX_BGRA;
  Bandwidth bandwidth = Bandwidth::LOWEST;
  bool allowVideoFields = true;
};

// A captured video frame; the pixels belong to the receiver until the frame is freed.
struct NdiVideoFrame {
  int xres = 0;
  int yres = 0;
  std::uint32_t fourCc = 0;
  int frameRateN = 0;
  int frameRateD = 0;
  float pictureAspectRatio = 0;
  int frameFormatType = 0;
  std::int64_t timecode = 0;  // 100 ns units
  const std::uint8_t* data = nullptr;
  int lineStride = 0;
  std::int64_t timestamp = 0;  // 100 ns units
};

struct NdiFrameCounts {
  std::int64_t video = 0;
  std::int64_t audio = 0;
  std::int64_t metadata = 0;
};

struct NdiPerformance {
  NdiFrameCounts total;
  NdiFrameCounts dropped;
};

// Watches the network for sources; destroyed with the object.
class NdiFinder {
 public:
  virtual ~NdiFinder() = default;
  // True when the list of sources changed within `timeout`.
  virtual bool waitForSources(std::chrono::milliseconds timeout) = 0;
  virtual std::vector<NdiSource> currentSources() = 0;
};

// One connection to a source; destroyed with the object. It holds one video and one metadata slot: a capture
// fills one of them, and the caller frees a slot before it captures into it again.
class NdiReceiver {
 public:
  virtual ~NdiReceiver() = default;
  // Waits at most `timeout` for a frame of the kinds asked for; answers the runtime's frame type as it came.
  virtual int capture(bool video, bool metadata, std::chrono::milliseconds timeout) = 0;
  // The video slot; valid until freeVideo().
  virtual const NdiVideoFrame& video() const = 0;
  // The text of the metadata slot (UTF-8, malformed bytes replaced); valid until freeMetadata().
  virtual std::string metadata() const = 0;
  virtual void freeVideo() = 0;
  virtual void freeMetadata() = 0;
  // The source's web control page, none when it has none.
  virtual std::optional<std::string> webControl() = 0;
  virtual NdiPerformance performance() = 0;
  // Sends one metadata element upstream to the source; false when the runtime did not send it.
  virtual bool sendMetadata(std::string_view text) = 0;
};

// The NDI runtime as this server uses it. Every operation may throw NdiUnavailableError.
class NdiRuntime {
 public:
  virtual ~NdiRuntime() = default;
  virtual std::string version() = 0;
  virtual bool isSupportedCpu() = 0;
  virtual bool initialize() = 0;
  // Local sources included, no group filter, no extra addresses; none when the runtime made none.
  virtual std::unique_ptr<NdiFinder> createFinder() = 0;
  // None when the runtime made none.
  virtual std::unique_ptr<NdiReceiver> createReceiver(const NdiSource& source, const ReceiverSettings& settings) = 0;
};

// Frees a receiver's slots when the holder leaves, on every path.
class CapturedSlots {
 public:
  explicit CapturedSlots(NdiReceiver& receiver) : receiver_(receiver) {}
  ~CapturedSlots() { release(); }
  CapturedSlots(const CapturedSlots&) = delete;
  CapturedSlots& operator=(const CapturedSlots&) = delete;

  // Frees what the slots asked for hold, then captures.
  int capture(bool video, bool metadata, std::chrono::milliseconds timeout);
  void release();

 private:
  NdiReceiver& receiver_;
  bool videoHeld_ = false;
  bool metadataHeld_ = false;
};

}  // namespace tavo::ndi
