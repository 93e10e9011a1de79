#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ndi/ndi_runtime.h"

namespace tavo::ptz::visca {

// Sends pan-tilt speeds as NDI PTZ metadata upstream to the one NDI source whose name contains a text; no
// video is received. Connects on the first send and stays connected until close(); a failed connection
// leaves nothing behind and the next send searches again. send() and close() exclude each other.
class NdiPtzSpeedSender {
 public:
  static constexpr int kSearchWaits = 5;
  static constexpr std::chrono::milliseconds kSearchWait{2000};
  static constexpr std::chrono::milliseconds kDrainWait{1000};
  // A source that never falls silent would keep the drain going for ever.
  static constexpr std::chrono::seconds kDrainLimit{5};

  // Throws std::invalid_argument "NDI source name substring must not be blank" for an absent or blank text.
  NdiPtzSpeedSender(std::shared_ptr<ndi::NdiRuntime> runtime, const std::optional<std::string>& sourceNameSubstring);
  ~NdiPtzSpeedSender();
  NdiPtzSpeedSender(const NdiPtzSpeedSender&) = delete;
  NdiPtzSpeedSender& operator=(const NdiPtzSpeedSender&) = delete;

  // One `<ntk_ptz_pan_tilt_speed .../>` element, speeds -1 to 1 (positive pan turns to lower VISCA pan
  // positions, positive tilt up). CalibrationException when no single source matches or the runtime does not
  // send; NdiUnavailableError passes through.
  void send(double panSpeed, double tiltSpeed);
  void close();

  const std::string& getSourceNameSubstring() const { return needleText_; }
  // The element as sent, with a full stop whatever the locale: pan_speed="0.250000" tilt_speed="0.000000".
  static std::string element(double panSpeed, double tiltSpeed);

 private:
  void ensureConnectedLocked();
  ndi::NdiSource findUniqueSource(ndi::NdiFinder& finder) const;
  void drainStartupFrames();
  void closeLocked();

  const std::shared_ptr<ndi::NdiRuntime> runtime_;
  const std::string needleText_;

  std::mutex mutex_;
  std::unique_ptr<ndi::NdiFinder> finder_;
  std::unique_ptr<ndi::NdiReceiver> receiver_;
};

}  // namespace tavo::ptz::visca
