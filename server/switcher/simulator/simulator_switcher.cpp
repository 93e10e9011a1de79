/*
 * Plays a switcher with eight fixed inputs in memory, without any device. Connecting signals
 * RECONNECT first and then the result, which is an error when the properties ask for a failure.
 * Changes to inputs, recording and streaming need a connection, happen under mutex_ and are
 * signalled after its release. While disconnected, the getters report no live input or UNKNOWN.
 */
#include "switcher/simulator/simulator_switcher.h"

#include <thread>

#include "switcher/switcher_errors.h"

namespace tavo::switcher {

// Built once on first use and shared by all simulators. Each id equals its index, so inputs()[0]
// is "0", "Stage".
const std::vector<SwitcherInput>& SimulatorSwitcher::inputs() {
  static const std::vector<SwitcherInput> kInputs = {
      {"0", "Stage"}, {"1", "Speaker"},        {"2", "Audience"},    {"3", "Presentation"},
      {"4", "PIP"},   {"5", "Second Speaker"}, {"6", "Extra Input"}, {"7", "Second PIP"},
  };
  return kInputs;
}

SimulatorSwitcher::SimulatorSwitcher(runtime::ScheduledExecutor& executor, bool devMode)
    : TypedSwitcher(executor, devMode), program_(inputs()[0]), preview_(inputs()[1]) {}

void SimulatorSwitcher::close() {
  logger_.info("Shutting down simulator switcher");
}

void SimulatorSwitcher::connect() {
  logger_.info("Connecting to simulator switcher");
  setConnectionStatus(ConnectionStatus::RECONNECT);
  pushUpdate();
  if (properties()->failConnection) {
    // Blocks the calling thread, so a failing connect takes time before it reports.
    std::this_thread::sleep_for(kFailingConnectWait);
    setConnectionStatus(ConnectionStatus::DISCONNECTED);
    pushUpdate();
    throw SwitcherIoError("Failed to connect activated");
  }
  {
    // The lock ends before the signal, because a follower that reads the live inputs in response
    // takes the same mutex.
    core::MutexLock lock(mutex_);
    streaming_ = SwitcherStreamingState::IDLE;
    recording_ = SwitcherRecordingState::IDLE;
  }
  setConnectionStatus(ConnectionStatus::CONNECTED);
  pushUpdate();
}

// The chosen inputs are kept, so after a reconnect the same ones are live, while connect sets
// recording and streaming back to IDLE.
void SimulatorSwitcher::disconnect() {
  logger_.info("Disconnecting simulator switcher");
  setConnectionStatus(ConnectionStatus::DISCONNECTED);
  pushUpdate();
}

// Gives exactly one id while connected; any mode other than PREVIEW gets the programme input.
std::vector<std::string> SimulatorSwitcher::getLiveInputs(LiveMode mode) const {
  if (getConnectionStatus() != ConnectionStatus::CONNECTED) return {};
  core::MutexLock lock(mutex_);
  return {mode == LiveMode::PREVIEW ? preview_.id : program_.id};
}

SwitcherRecordingState SimulatorSwitcher::getRecordingState() const {
  if (getConnectionStatus() != ConnectionStatus::CONNECTED) return SwitcherRecordingState::UNKNOWN;
  core::MutexLock lock(mutex_);
  return recording_;
}

SwitcherStreamingState SimulatorSwitcher::getStreamingState() const {
  if (getConnectionStatus() != ConnectionStatus::CONNECTED) return SwitcherStreamingState::UNKNOWN;
  core::MutexLock lock(mutex_);
  return streaming_;
}

void SimulatorSwitcher::setLiveMode(const std::string& descriptor, LiveMode mode) {
  requireConnected();
  for (const auto& input : inputs()) {
    // Matches the id, not the name: "2" selects Audience, while "Audience" selects nothing.
    if (input.id != descriptor) continue;
    core::MutexLock lock(mutex_);
    (mode == LiveMode::PROGRAM ? program_ : preview_) = input;
    break;
  }
  // Also for an unknown id: the caller re-reads and sees that nothing moved.
  pushUpdate();
}

void SimulatorSwitcher::setRecording(bool on) {
  requireConnected();
  {
    core::MutexLock lock(mutex_);
    recording_ = on ? SwitcherRecordingState::RECORDING : SwitcherRecordingState::IDLE;
  }
  pushUpdate();
}

void SimulatorSwitcher::setStreaming(bool on) {
  requireConnected();
  {
    core::MutexLock lock(mutex_);
    streaming_ = on ? SwitcherStreamingState::STREAMING : SwitcherStreamingState::IDLE;
  }
  pushUpdate();
}

// The base class gets a copy of the pointer, which leaves it usable for the log line. If the base
// class refuses the record, nothing is logged.
void SimulatorSwitcher::setProperties(SwitcherPropertiesPtr properties) {
  Switcher::setProperties(properties);
  logger_.info("Updated properties to %s", properties->toString());
}

// Each call of the maker builds a new simulator, so no state passes from one init to the next.
void registerSimulatorSwitcher(RegisteredSwitcherFactory& factory) {
  factory.registerDriver(SwitcherDriver::SIMULATOR, [](const SwitcherContext& context) {
    return std::make_shared<SimulatorSwitcher>(context.executor, context.devMode);
  });
}

}  // namespace tavo::switcher
