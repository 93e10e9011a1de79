#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "core/logging.h"
#include "runtime/broadcaster.h"
#include "runtime/executor.h"
#include "switcher/data/switcher_driver.h"
#include "switcher/data/switcher_properties.h"
#include "switcher/data/switcher_types.h"

namespace tavo::switcher {

// One vision mixer as the rest of the server sees it, whatever its driver. The switcher service holds the one
// of the active project; automatic cutting, the REST resource and components reach it through the service.
// Every change of what the getters show is announced by an empty SwitcherUpdate on the update stream,
// delivered on the emitting thread; consumers re-read and must not block. Getters may be called from any
// thread and do not need a connection; commands need one (NotConnectedError "Not connected").
//
// Life: construct, init() once, connect()/disconnect() any number of times, shutdown() once.
class Switcher {
 public:
  Switcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherPropertiesPtr defaults);
  virtual ~Switcher();
  Switcher(const Switcher&) = delete;
  Switcher& operator=(const Switcher&) = delete;

  // Releases the connection, processes and threads.
  virtual void close() = 0;
  // Opens the connection with the current properties. Throws SwitcherIoError (SwitcherTimeoutError,
  // UnknownHostError) or std::invalid_argument for unusable settings.
  virtual void connect() = 0;
  // Closes the connection; the driver stays usable for a later connect.
  virtual void disconnect() = 0;
  virtual std::vector<std::string> getAvailableOverlays() const { return {}; }
  virtual SwitcherDriver getDriver() const = 0;
  virtual std::vector<SwitcherInput> getKnownInputs() const = 0;
  // Ids of the inputs now on that bus.
  virtual std::vector<std::string> getLiveInputs(LiveMode mode) const = 0;
  virtual ModelInfo getModelInfo() const = 0;
  virtual SwitcherPropertiesPtr getProperties() const;
  virtual SwitcherRecordingState getRecordingState() const = 0;
  virtual SwitcherStreamingState getStreamingState() const = 0;
  virtual void init() {}
  virtual bool isAnyOverlayActive() const { return false; }
  // Throws NotConnectedError unless CONNECTED.
  virtual void requireConnected() const;
  virtual void setLiveMode(const std::string& descriptor, LiveMode mode) = 0;
  virtual void setRecording(bool on) = 0;
  virtual void setStreaming(bool on) = 0;
  // Stores `properties`; std::invalid_argument for a record of another driver. Takes effect on the next connect.
  virtual void setProperties(SwitcherPropertiesPtr properties);
  // The driver's class as messages name it ("SimulatorSwitcher").
  virtual std::string_view typeName() const = 0;

  std::vector<std::string> getLiveInputs() const { return getLiveInputs(LiveMode::PROGRAM); }
  ConnectionStatus getConnectionStatus() const { return connectionStatus_.load(); }
  // A hot stream: late subscribers see only later signals; complete after shutdown().
  runtime::Stream<SwitcherUpdate> getUpdateStream() const { return updates_.stream(); }
  // Emits one SwitcherUpdate to the present subscribers before returning.
  void pushUpdate() const { updates_.publish(SwitcherUpdate{}); }
  // close(), logging its failure, then completes the update stream.
  void shutdown();

 protected:
  // Emits nothing: the driver pushes once the state that goes with the status is in place.
  void setConnectionStatus(ConnectionStatus status) { connectionStatus_.store(status); }
  runtime::ScheduledExecutor& executor() const { return executor_; }
  bool devMode() const { return devMode_; }

 private:
  runtime::Broadcaster<SwitcherUpdate> updates_;
  runtime::ScheduledExecutor& executor_;
  const bool devMode_;
  std::atomic<ConnectionStatus> connectionStatus_{ConnectionStatus::DISCONNECTED};
  mutable core::Mutex propertiesMutex_;
  SwitcherPropertiesPtr properties_ TAVO_GUARDED_BY(propertiesMutex_);
  core::Logger logger_{"tavo.switcher"};
};

// A driver whose properties are always the record `P`.
template <typename P>
class TypedSwitcher : public Switcher {
 public:
  TypedSwitcher(runtime::ScheduledExecutor& executor, bool devMode)
      : Switcher(executor, devMode, std::make_shared<const P>()) {}

  std::shared_ptr<const P> properties() const { return std::static_pointer_cast<const P>(getProperties()); }
};

}  // namespace tavo::switcher
