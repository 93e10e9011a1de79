#pragma once

#include <string>

#include "switcher/placeholder/unavailable_switcher.h"
#include "switcher/switcher_errors.h"

namespace tavo::switcher::testing {

// Connects, then refuses every command the way a mixer that lost its companion program or a scene does.
class RefusingSwitcher final : public UnavailableSwitcher {
 public:
  explicit RefusingSwitcher(runtime::ScheduledExecutor& executor)
      : UnavailableSwitcher(executor, false, SwitcherDriver::OBS) {}
  void connect() override { setConnectionStatus(ConnectionStatus::CONNECTED); }
  void setLiveMode(const std::string& input, LiveMode) override { throw SwitcherIoError("no scene " + input); }
  void setRecording(bool) override { throw SwitcherIoError("recording refused"); }
  void setStreaming(bool) override { throw SwitcherIoError("streaming refused"); }
};

}  // namespace tavo::switcher::testing
