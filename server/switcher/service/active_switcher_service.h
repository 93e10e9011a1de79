#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/logging.h"
#include "core/mutex.h"
#include "live/gui_update_service.h"
#include "runtime/broadcaster.h"
#include "runtime/subscription.h"
#include "switcher/switcher.h"
#include "switcher/switcher_collaborators.h"
#include "switcher/switcher_factory.h"
#include "switcher/switcher_service.h"

namespace tavo::switcher {

// The one holder of the active project's switcher. It makes the driver the project names, keeps the driver's
// properties and the project row in step, connects and disconnects, turns every driver signal into a browser
// notification and the live-state listeners' call, and offers the stream of what is on programme, which
// automatic cutting follows. Project activation, recovery, the REST resource, automatic cutting and components
// call it, from any thread.
//
// One mutex orders init, connect, disconnect and the properties operations; the current driver is a shared
// pointer swapped under a second, short lock, so readers never wait for a connect and never hold a freed driver.
class ActiveSwitcherService final : public SwitcherService {
 public:
  struct Collaborators {
    SwitcherFactory& factory;
    live::GUIUpdateService& guiUpdates;
    SwitcherProjectStore& project;
  };
  static constexpr const char* kUnknownInput = "Unknown Input";

  // Only keeps the references: the collaborators may be built after this service, but before its first use.
  explicit ActiveSwitcherService(Collaborators collaborators);
  ~ActiveSwitcherService() override;

  // SwitcherService
  // Shuts the current driver down (disconnecting it first when connected) and makes a new one of `driver`.
  void init(SwitcherDriver driver) override;
  // Reads stored properties into the driver and the project; the JSON null changes nothing.
  // SwitcherPropertiesError for unreadable JSON or JSON that is no record of the driver.
  void loadProperties(const std::string& propertiesJson) override;
  void initWithProperties(SwitcherDriver driver, const std::optional<std::string>& propertiesJson) override;
  // Connects the current driver; its failure reaches the caller after the browser and the connection outcomes
  // have been told.
  void connect() override;
  bool isConnected() const override;

  // Runs `listener` after every signal of whichever driver is current; never removed.
  void addLiveStateListener(std::function<void()> listener);
  // Shuts the driver down at application stop.
  void destroy();
  void disconnect() override;
  // The active project's devices whose switcher input is on programme, in programme order.
  std::vector<std::int64_t> getLiveDeviceIds() override;
  std::optional<runtime::Stream<SwitcherUpdate>> getCurrentSwitcherUpdates() const override;
  std::shared_ptr<Switcher> getSwitcher() const override;
  // Read after the browser notification and the listeners, from the driver that signalled.
  runtime::Stream<ProgrammeUpdate> getProgrammeStream() const override { return programme_.stream(); }
  // The driver's status after every connect and disconnect, whether it worked or not, once the browser has been
  // told; crash recovery records it. Delivered on the caller's thread.
  runtime::Stream<ConnectionStatus> getConnectionOutcomes() const { return connectionOutcomes_.stream(); }
  bool isLiveInput(const std::optional<std::string>& input) const;
  // Throws NoSwitcherError before init; std::invalid_argument for a record of another driver.
  void updateProperties(SwitcherPropertiesPtr properties);
  void resetProperties();
  // What a configuration asks for: `driver`, and the properties `propertiesFor` reads for it, given the driver
  // in place (null before init); null properties stand for the driver's defaults. The check, the driver change
  // and the properties are one step, so a concurrent configuration, connect or disconnect comes wholly before or
  // after it. SwitcherConnectedError, changing nothing, when another driver is connected; what `propertiesFor`
  // throws also changes nothing.
  void configure(SwitcherDriver driver,
                 const std::function<SwitcherPropertiesPtr(const std::shared_ptr<Switcher>& current)>& propertiesFor);
  // The current driver's properties as JSON text, empty before init.
  std::string serializeProperties() const;
  void updateSwitcherInActiveProject();

  // What is on programme when `input` is, named by the device bound to it or else the input's name.
  ProgrammeState programmeStateForInput(const std::string& input, const Switcher* driver);

 private:
  std::shared_ptr<Switcher> requireSwitcher() const;
  void initLocked(SwitcherDriver driver) TAVO_REQUIRES(operations_);
  void loadPropertiesLocked(const std::string& propertiesJson) TAVO_REQUIRES(operations_);
  void applyProperties(const std::shared_ptr<Switcher>& driver, SwitcherPropertiesPtr properties);
  void resetPropertiesOf(Switcher& driver);
  void storeInProject(const Switcher& driver);
  void onDriverUpdate(const std::weak_ptr<Switcher>& driver, std::uint64_t number);
  void publishProgramme(const std::shared_ptr<Switcher>& driver, std::uint64_t number);
  ProgrammeState programmeState(const std::shared_ptr<Switcher>& driver);
  void pushState();
  // Runs a connect or disconnect of `driver`, then tells the browser and the connection outcomes; a failure is
  // passed on after that.
  void reportingState(const Switcher& driver, const std::function<void()>& change);

  Collaborators collaborators_;
  core::Mutex operations_;  // held through init, connect, disconnect and the properties operations
  mutable core::Mutex currentMutex_;
  std::shared_ptr<Switcher> current_ TAVO_GUARDED_BY(currentMutex_);
  runtime::Subscription updateSubscription_ TAVO_GUARDED_BY(operations_);
  std::uint64_t switcherNumber_ TAVO_GUARDED_BY(operations_) = 0;  // the number of the current driver
  runtime::Broadcaster<ProgrammeUpdate> programme_;
  runtime::Broadcaster<ConnectionStatus> connectionOutcomes_;
  std::mutex listenersMutex_;
  std::shared_ptr<const std::vector<std::function<void()>>> listeners_;  // copy on write
  core::Logger logger_{"tavo.switcher"};
};

}  // namespace tavo::switcher
