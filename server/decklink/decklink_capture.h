#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "decklink/decklink_native.h"

namespace tavo::decklink {

// Receives every frame of a capture on the bridge's thread: data (valid only during the call, exactly `size`
// bytes), size, width, height, rowBytes. Must not throw.
using FrameListener =
    std::function<void(const std::uint8_t* data, std::int64_t size, std::int32_t width, std::int32_t height,
                       std::int64_t rowBytes)>;

struct DeckLinkDevice {
  std::int32_t index = 0;
  std::string modelName;
  std::string displayName;
  std::int64_t persistentId = 0;
  std::string toString() const;
  friend bool operator==(const DeckLinkDevice&, const DeckLinkDevice&) = default;
};

// One capture session of the bridge on one card. The bridge's frame callback carries no context, so each
// session registers one of 64 entry points of its own; an entry point keeps its target alive while a frame is
// being handed over and is given back only after the session has been released. Start, stop and close come
// from one thread at a time; close() is called exactly once.
class DeckLinkCapture {
 public:
  static constexpr int kCallbackSlots = 64;
  static constexpr std::size_t kNameSlot = 256;

  // A session on the card at `index` (0 first).
  DeckLinkCapture(DeckLinkNative& native, FrameListener listener, std::int32_t index = 0);
  static std::unique_ptr<DeckLinkCapture> forPersistentId(DeckLinkNative& native, FrameListener listener,
                                                          std::int64_t persistentId);
  ~DeckLinkCapture();
  DeckLinkCapture(const DeckLinkCapture&) = delete;
  DeckLinkCapture& operator=(const DeckLinkCapture&) = delete;

  void start();
  // Stops a started capture; does nothing otherwise.
  void stop();
  // Stops, releases the session, then gives its entry point back. Failures: DeckLinkOperationException.
  void close();
  // Stored before the bridge is told; none fails with std::invalid_argument "outputFormat must not be null".
  void setOutputFormat(std::optional<OutputFormat> format);
  OutputFormat getOutputFormat() const { return outputFormat_.load(); }
  // A rate that is not finite and positive is sent as 0.0 (no limit).
  void setFrameLimitFps(double fps);
  double getFrameLimitFps() const { return frameLimitFps_.load(); }
  bool isStarted() const { return started_.load(); }
  // Entry points not in use now, for tests.
  static int freeCallbackSlots();

  static std::vector<DeckLinkDevice> listDevices(DeckLinkNative& native);
  // The bridge's own availability check; a failure of the check itself prints two lines and answers false.
  static bool isAvailable(DeckLinkNative& native, std::ostream* out);

  // What an entry point hands the frames to; shared so that a frame under way keeps it alive.
  struct Target {
    FrameListener listener;
  };

 private:
  struct PersistentIdTag {};
  DeckLinkCapture(DeckLinkNative& native, FrameListener listener, std::int64_t persistentId, PersistentIdTag);
  void open(const std::string& failureMessage, const std::function<void*()>& createSession);
  void freeSlot();

  const BridgeFunctions& bridge_;
  std::shared_ptr<Target> target_;
  int slot_ = -1;
  void* nativeSession_ = nullptr;
  std::atomic<OutputFormat> outputFormat_{OutputFormat::UYVY};
  std::atomic<double> frameLimitFps_{0.0};
  std::atomic<bool> started_{false};
  bool closed_ = false;
};

}  // namespace tavo::decklink
