#pragma once

#include "switcher/core/registered_switcher_factory.h"
#include "switcher/switcher.h"

namespace tavo::switcher {

// Holds the real properties record of a network mixer whose driver is not built yet, so its settings can be
// configured and stored; connect fails with an I/O error and nothing is ever live.
class UnavailableSwitcher : public Switcher {
 public:
  UnavailableSwitcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherDriver driver);

  // Switcher
  void close() override {}
  void connect() override;
  void disconnect() override {}
  SwitcherDriver getDriver() const override { return driver_; }
  std::vector<SwitcherInput> getKnownInputs() const override { return {}; }
  std::vector<std::string> getLiveInputs(LiveMode) const override { return {}; }
  ModelInfo getModelInfo() const override { return {std::string(toString(driver_)), -1}; }
  SwitcherRecordingState getRecordingState() const override { return SwitcherRecordingState::UNKNOWN; }
  SwitcherStreamingState getStreamingState() const override { return SwitcherStreamingState::UNKNOWN; }
  void setLiveMode(const std::string&, LiveMode) override { requireConnected(); }
  void setRecording(bool) override { requireConnected(); }
  void setStreaming(bool) override { requireConnected(); }
  std::string_view typeName() const override;

 private:
  const SwitcherDriver driver_;
};

// Registers the placeholder for RossTalk, vMix, Roland V-160HD and OBS; a driver registered later replaces it.
void registerUnavailableSwitchers(RegisteredSwitcherFactory& factory);

}  // namespace tavo::switcher
