#pragma once

#include <string>
#include <string_view>

#include "core/error_episode.h"

namespace tavo::devices {

class Device;

// The log of one input component's failures, shared by the video and audio inputs. A source that fails the same
// way at every reconnect (a page instead of a stream, a camera that is off, a card unplugged) is logged once at
// WARN, then counted, until a picture or sound comes or the input is switched off, which logs one INFO total.
// Reasons that differ only in measured figures (a time-out "after 5000 ms", then "after 5001 ms") or an address's
// query are the same failure, which keeps its first text (core::ErrorEpisode::comparedText). While a failure lasts, the
// next attempt is a retry: its component tells the source and the input registry so, and they write the attempt's
// routine lines at DEBUG. Any thread.
class InputFailureLog {
 public:
  InputFailureLog();

  // The running source failed: "Input of device <name> (<id>) failed: <reason>". `device` may be none. Answers
  // the reason to show: the episode's first one when this is the same failure again.
  std::string streamFailed(const Device* device, std::string_view reason);
  // The source could not be opened: "Input of device <name> (<id>) failed to open: <reason>"; answers as above.
  std::string openFailed(const Device* device, std::string_view reason);
  // A picture or sound came, or the input was switched off or removed: ends the failure, if any.
  void recovered();
  // Whether a failure lasts, so that the next attempt is a retry.
  bool retrying() const { return episode_.count() > 0; }
  // How often the lasting failure came in a row; 0 when none lasts.
  std::int64_t count() const { return episode_.count(); }

 private:
  std::string failed(const Device* device, std::string_view what, std::string_view reason);

  core::ErrorEpisode episode_;
};

}  // namespace tavo::devices
