#pragma once

#include <mutex>
#include <vector>

#include "core/mutex.h"
#include "core/logging.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/data/properties_records.h"
#include "switcher/switcher.h"

namespace tavo::switcher {

// A switcher in memory with eight inputs named after the shots automatic cutting chooses between, so that
// cutting, the browser and the live checks run without hardware. A project that names no switcher gets it.
// Every operation runs on the caller's thread; a failing connect blocks it for one second.
class SimulatorSwitcher final : public TypedSwitcher<SimulatorProperties> {
 public:
  SimulatorSwitcher(runtime::ScheduledExecutor& executor, bool devMode);

  // Switcher
  void close() override;
  void connect() override;
  void disconnect() override;
  SwitcherDriver getDriver() const override { return SwitcherDriver::SIMULATOR; }
  std::vector<SwitcherInput> getKnownInputs() const override { return inputs(); }
  std::vector<std::string> getLiveInputs(LiveMode mode) const override;
  ModelInfo getModelInfo() const override { return {"Simulator", -1}; }
  SwitcherRecordingState getRecordingState() const override;
  SwitcherStreamingState getStreamingState() const override;
  void setLiveMode(const std::string& descriptor, LiveMode mode) override;
  void setRecording(bool on) override;
  void setStreaming(bool on) override;
  void setProperties(SwitcherPropertiesPtr properties) override;
  std::string_view typeName() const override { return "SimulatorSwitcher"; }

  static const std::vector<SwitcherInput>& inputs();
  static constexpr std::chrono::seconds kFailingConnectWait{1};

 private:
  mutable core::Mutex mutex_;
  SwitcherInput program_ TAVO_GUARDED_BY(mutex_);
  SwitcherInput preview_ TAVO_GUARDED_BY(mutex_);
  SwitcherRecordingState recording_ TAVO_GUARDED_BY(mutex_) = SwitcherRecordingState::UNKNOWN;
  SwitcherStreamingState streaming_ TAVO_GUARDED_BY(mutex_) = SwitcherStreamingState::UNKNOWN;
  core::Logger logger_{"tavo.switcher"};
};

void registerSimulatorSwitcher(RegisteredSwitcherFactory& factory);

}  // namespace tavo::switcher
