#pragma once

#include <string>
#include <string_view>

#include "core/error_episode.h"

namespace tavo::devices {

class Device;

// The log of one input component's failures, shared by the video and audio inputs. A source that fails the same
// way at every reconnect (a page instead of a stream, a camera that is off, a card unplugged) is logged once at
// WARN, then counted, until a picture or sound comes or the input is switched off, which logs one INFO total.
// While a failure lasts, the next attempt is a retry: its component tells the source and the input registry so,
// and they write the attempt's routine lines at DEBUG. Any thread.
class InputFailureLog {
 public:
  InputFailureLog();

  // The running source failed: "Input of device <name> (<id>) failed: <reason>". `device` may be none.
  void streamFailed(const Device* device, std::string_view reason);
  // The source could not be opened: "Input of device <name> (<id>) failed to open: <reason>".
  void openFailed(const Device* device, std::string_view reason);
  // A picture or sound came, or the input was switched off: ends the failure, if any.
  void recovered() { episode_.recovered(); }
  // Whether a failure lasts, so that the next attempt is a retry.
  bool retrying() const { return episode_.count() > 0; }

 private:
  static std::string deviceText(const Device* device);

  core::ErrorEpisode episode_;
};

}  // namespace tavo::devices
