#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/stream.h"
#include "switcher/data/switcher_driver.h"
#include "switcher/data/switcher_types.h"
#include "switcher/programme.h"

namespace tavo::switcher {

class Switcher;

// No switcher exists yet: init has not run.
class NoSwitcherError : public std::logic_error {
 public:
  NoSwitcherError() : std::logic_error("Switcher is null. Call init first") {}
};

// A switcher properties text that is not valid for the active switcher's kind.
class SwitcherPropertiesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one active vision mixer of the server. The active project initialises it after each committed project
// change; crash recovery and the REST interface connect it; automatic cutting follows its programme stream. Any
// thread may call.
class SwitcherService {
 public:
  virtual ~SwitcherService() = default;

  // Replaces the active switcher by a new, unconnected one of `kind`; the old one is disconnected and shut down.
  virtual void init(SwitcherDriver kind) = 0;
  // Applies the properties JSON text to the active switcher. Throws NoSwitcherError before init and
  // SwitcherPropertiesError for a text that is not valid for the switcher's kind.
  virtual void loadProperties(const std::string& propertiesJson) = 0;
  // init(kind), then loadProperties of the text when there is one. A service whose switcher others may change at
  // the same time overrides this to make the two one step, so that no other change lands between them; this
  // default only runs them one after the other.
  virtual void initWithProperties(SwitcherDriver kind, const std::optional<std::string>& propertiesJson) {
    init(kind);
    if (propertiesJson) loadProperties(*propertiesJson);
  }
  // Connects the active switcher. Throws NoSwitcherError before init; other failures reach the caller.
  virtual void connect() = 0;
  // True when a switcher exists and is connected.
  virtual bool isConnected() const = 0;
  // Disconnects the active switcher and announces its new state; nothing before init. A driver's failure
  // reaches the caller.
  virtual void disconnect() = 0;
  // The devices whose switcher input is live now; none without a switcher.
  virtual std::vector<std::int64_t> getLiveDeviceIds() { return {}; }
  // The change signals of the switcher current now; none before init. A later switcher has signals of its own.
  virtual std::optional<runtime::Stream<SwitcherUpdate>> getCurrentSwitcherUpdates() const { return std::nullopt; }
  // The active switcher; none before init.
  virtual std::shared_ptr<Switcher> getSwitcher() const { return nullptr; }
  // What is on programme after every signal of whichever switcher is current, from the subscription on: a hot
  // stream delivered on the signalling thread, whose subscribers must not block. It outlives each switcher and
  // completes when the service goes. A service without switchers offers one that completes at once.
  virtual runtime::Stream<ProgrammeUpdate> getProgrammeStream() const {
    return runtime::Stream<ProgrammeUpdate>::empty();
  }
};

}  // namespace tavo::switcher
