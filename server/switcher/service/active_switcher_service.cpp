/*
 * Keeps one current switcher and passes its signals on to the rest of the server. Operations that
 * replace, connect or configure the driver run one at a time under operations_, while queries only
 * copy the shared pointer under currentMutex_. A driver signal enters through the subscription
 * made in initLocked and reaches the browser first, then the listeners, then the programme stream.
 * New properties go to the driver before the project, so a record the driver refuses is not
 * stored. Before an init, commands such as connect throw NoSwitcherError, while queries answer
 * with an empty, false or null value.
 */
#include "switcher/service/active_switcher_service.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "switcher/switcher_errors.h"

namespace tavo::switcher {
namespace {
using live::GUIUpdate;
using live::GUIUpdateType;
}  // namespace

// The listener list starts as an empty vector, not a null pointer, because onDriverUpdate and
// addLiveStateListener dereference it unchecked.
ActiveSwitcherService::ActiveSwitcherService(Collaborators collaborators)
    : collaborators_(collaborators), listeners_(std::make_shared<const std::vector<std::function<void()>>>()) {}

// The driver is shut down and its subscription cancelled before both streams complete. If destroy
// already ran at application stop, current_ is null and no driver is shut down twice.
ActiveSwitcherService::~ActiveSwitcherService() {
  destroy();
  programme_.complete();
  connectionOutcomes_.complete();
}

// The returned copy keeps the driver alive but not current: an init on another thread may replace
// it at once. Fetch it once per method and keep using that copy, so that all answers come from the
// same driver.
std::shared_ptr<Switcher> ActiveSwitcherService::getSwitcher() const {
  core::MutexLock lock(currentMutex_);
  return current_;
}

// The stream belongs to the driver in place now. A subscriber is not carried over to the next
// driver and has to ask again after an init.
std::optional<runtime::Stream<SwitcherUpdate>> ActiveSwitcherService::getCurrentSwitcherUpdates() const {
  auto driver = getSwitcher();
  if (!driver) return std::nullopt;
  return driver->getUpdateStream();
}

std::shared_ptr<Switcher> ActiveSwitcherService::requireSwitcher() const {
  auto driver = getSwitcher();
  if (!driver) throw NoSwitcherError();
  return driver;
}

void ActiveSwitcherService::pushState() {
  collaborators_.guiUpdates.pushUpdate(GUIUpdate::of(GUIUpdateType::SWITCHER_STATE_UPDATED));
}

void ActiveSwitcherService::init(SwitcherDriver driver) {
  core::MutexLock lock(operations_);
  initLocked(driver);
}

void ActiveSwitcherService::initWithProperties(SwitcherDriver driver,
                                               const std::optional<std::string>& propertiesJson) {
  // One hold of the lock covers both steps, so no connect or other operation can come between
  // them. If the properties are rejected, the exception leaves the new driver in place.
  core::MutexLock lock(operations_);
  initLocked(driver);
  if (propertiesJson) loadPropertiesLocked(*propertiesJson);
}

// The old driver is disconnected and shut down before its successor is created. Its subscription
// is still in place meanwhile, so what it signals while disconnecting goes out under its own
// number.
void ActiveSwitcherService::initLocked(SwitcherDriver driver) {
  if (auto old = getSwitcher()) {
    auto name = std::string(toString(old->getDriver()));
    if (old->getConnectionStatus() == ConnectionStatus::CONNECTED) {
      // A failing disconnect is only logged, since a driver that can't be reached must not block
      // its own replacement; the shutdown below runs in either case.
      try {
        logger_.info("Shutting down %s switcher", name);
        old->disconnect();
        logger_.info("Disconnected %s switcher", name);
      } catch (const std::exception& error) {
        logger_.warn("Couldn't disconnect old switcher: %s", error.what());
      }
    }
    old->shutdown();
  }
  auto created = collaborators_.factory.createSwitcher(driver);
  created->init();
  {
    // The lock covers just the pointer swap. The driver's init has finished by now, so readers
    // never get a driver that is not yet initialized.
    core::MutexLock current(currentMutex_);
    current_ = created;
  }
  // The programme is read from the driver that signalled, never a successor that replaced it meanwhile.
  std::weak_ptr<Switcher> weak = created;
  // Counting starts at 0, so the first driver gets 1 and its successor 2. The callback captures
  // the number by value, so a late signal of driver 1 can't pass for one of driver 2.
  const auto number = ++switcherNumber_;
  // The callback holds the driver weakly, because a shared pointer stored in the driver's own
  // stream could keep that driver alive.
  updateSubscription_ = created->getUpdateStream().subscribe(runtime::Observer<SwitcherUpdate>{
      .onNext = [this, weak, number](const SwitcherUpdate&) { onDriverUpdate(weak, number); },
      .onError =
          [this](std::exception_ptr error) {
            try {
              std::rethrow_exception(error);
            } catch (const std::exception& failure) {
              logger_.error("Error in Switcher update stream: %s", failure.what());
            } catch (...) {
              logger_.error("Error in Switcher update stream");
            }
          },
  });
  // Sent after the swap, so a client that reads back on these notifications finds the new driver.
  collaborators_.guiUpdates.pushUpdates(
      {GUIUpdate::of(GUIUpdateType::SWITCHER_CONFIG_UPDATED), GUIUpdate::of(GUIUpdateType::SWITCHER_STATE_UPDATED)});
}

// If the driver is already gone, lock() gives null and followers receive an unknown programme
// under that driver's number.
void ActiveSwitcherService::onDriverUpdate(const std::weak_ptr<Switcher>& driver, std::uint64_t number) {
  pushState();
  std::shared_ptr<const std::vector<std::function<void()>>> listeners;
  {
    // Only the pointer is copied under the lock. A listener may therefore add another listener
    // without deadlock; the new one first runs on the next signal.
    std::lock_guard lock(listenersMutex_);
    listeners = listeners_;
  }
  for (const auto& listener : *listeners) {
    // Caught per listener, so one failure doesn't keep the later listeners or the programme update
    // from running.
    try {
      listener();
    } catch (const std::exception& error) {
      logger_.error("Switcher live-state listener failed: %s", error.what());
    }
  }
  publishProgramme(driver.lock(), number);
}

void ActiveSwitcherService::publishProgramme(const std::shared_ptr<Switcher>& driver, std::uint64_t number) {
  // Reading the programme asks the project for the bound device: nobody following, nobody asks.
  if (programme_.subscriberCount() == 0) return;
  ProgrammeState state;
  try {
    state = programmeState(driver);
  } catch (const std::exception& error) {
    // One failed lookup loses this change, not the following ones.
    logger_.error("Couldn't read the switcher's programme: %s", error.what());
    return;
  }
  programme_.publish(ProgrammeUpdate{number, std::move(state)});
}

void ActiveSwitcherService::addLiveStateListener(std::function<void()> listener) {
  std::lock_guard lock(listenersMutex_);
  // The list is copied and replaced, never changed in place, because onDriverUpdate may be walking
  // the old one without a lock.
  auto next = std::make_shared<std::vector<std::function<void()>>>(*listeners_);
  next->push_back(std::move(listener));
  listeners_ = std::move(next);
}

void ActiveSwitcherService::loadProperties(const std::string& propertiesJson) {
  core::MutexLock lock(operations_);
  loadPropertiesLocked(propertiesJson);
}

// The driver is required before the text is read, because its kind decides the record type.
// Without a driver even broken JSON therefore ends in NoSwitcherError.
void ActiveSwitcherService::loadPropertiesLocked(const std::string& propertiesJson) {
  auto driver = requireSwitcher();
  SwitcherPropertiesPtr properties;
  try {
    properties = readProperties(driver->getDriver(), std::string_view(propertiesJson));
  } catch (const std::invalid_argument& error) {
    throw SwitcherPropertiesError(error.what());
  }
  // The JSON null ends here, before anything is stored or announced.
  if (!properties) return;
  logger_.info("Updating to deserialized properties: %s", properties->toString());
  applyProperties(driver, std::move(properties));
}

void ActiveSwitcherService::updateProperties(SwitcherPropertiesPtr properties) {
  core::MutexLock lock(operations_);
  applyProperties(requireSwitcher(), std::move(properties));
}

// Callers hold operations_. The order matters: setProperties throws on a record of the wrong type
// before the project is written. The driver's own signal then sends the state update, so the
// browser sees SWITCHER_STATE_UPDATED before SWITCHER_CONFIG_UPDATED.
void ActiveSwitcherService::applyProperties(const std::shared_ptr<Switcher>& driver, SwitcherPropertiesPtr properties) {
  driver->setProperties(std::move(properties));
  storeInProject(*driver);
  driver->pushUpdate();
  collaborators_.guiUpdates.pushUpdate(GUIUpdate::of(GUIUpdateType::SWITCHER_CONFIG_UPDATED));
}

void ActiveSwitcherService::resetProperties() {
  core::MutexLock lock(operations_);
  resetPropertiesOf(*requireSwitcher());
}

// Unlike applyProperties this makes the driver signal nothing itself, so the browser gets the
// configuration update alone.
void ActiveSwitcherService::resetPropertiesOf(Switcher& driver) {
  driver.setProperties(defaultProperties(driver.getDriver()));
  storeInProject(driver);
  collaborators_.guiUpdates.pushUpdate(GUIUpdate::of(GUIUpdateType::SWITCHER_CONFIG_UPDATED));
}

void ActiveSwitcherService::configure(
    SwitcherDriver driver,
    const std::function<SwitcherPropertiesPtr(const std::shared_ptr<Switcher>& current)>& propertiesFor) {
  core::MutexLock lock(operations_);
  auto current = getSwitcher();
  // A connected switcher stays: taking another driver's record would fail on the wrong type, and resetting its
  // own properties would answer success for a driver that was not taken.
  if (current && current->getDriver() != driver && current->getConnectionStatus() == ConnectionStatus::CONNECTED) {
    throw SwitcherConnectedError("The " + std::string(toString(current->getDriver())) +
                                 " switcher is connected: disconnect it before choosing the driver " +
                                 std::string(toString(driver)));
  }
  // Runs before any change, so an exception here leaves driver and project as they were.
  // operations_ is held meanwhile, so a slow callback delays every other operation.
  auto properties = propertiesFor(current);
  // A driver of the requested kind is kept, along with its connection, and only gets new
  // properties.
  if (!current || current->getDriver() != driver) {
    logger_.info("Initializing switcher with driver %s", std::string(toString(driver)));
    initLocked(driver);
    current = getSwitcher();
  }
  if (properties) {
    logger_.info("Updating switcher properties");
    applyProperties(current, std::move(properties));
  } else {
    logger_.info("Resetting switcher properties");
    resetPropertiesOf(*current);
  }
}

std::string ActiveSwitcherService::serializeProperties() const {
  auto driver = getSwitcher();
  if (!driver) return "";
  return driver->getProperties()->toJson().dump();
}

// Writes the current kind and properties to the project without touching the driver or notifying
// the browser.
void ActiveSwitcherService::updateSwitcherInActiveProject() {
  storeInProject(*requireSwitcher());
}

void ActiveSwitcherService::storeInProject(const Switcher& driver) {
  collaborators_.project.storeSwitcher(driver.getDriver(), driver.getProperties()->toJson().dump());
}

void ActiveSwitcherService::connect() {
  core::MutexLock lock(operations_);
  auto driver = requireSwitcher();
  logger_.info("Connecting to %s with properties %s", std::string(toString(driver->getDriver())),
               driver->getProperties()->toString());
  reportingState(*driver, [&] { driver->connect(); });
}

// Without a driver this returns quietly: no notification is sent and no outcome published.
void ActiveSwitcherService::disconnect() {
  core::MutexLock lock(operations_);
  auto driver = getSwitcher();
  if (!driver) return;
  reportingState(*driver, [&] { driver->disconnect(); });
}

void ActiveSwitcherService::reportingState(const Switcher& driver, const std::function<void()>& change) {
  // The browser and the recovery record learn the outcome whether the change worked or not.
  try {
    change();
  } catch (...) {
    pushState();
    // The status is read from the driver, not inferred from the failure: a disconnect that throws
    // may well leave it CONNECTED. The bare throw then keeps the error's original type for the
    // caller.
    connectionOutcomes_.publish(driver.getConnectionStatus());
    throw;
  }
  pushState();
  connectionOutcomes_.publish(driver.getConnectionStatus());
}

// Only CONNECTED counts; a driver in the middle of connecting, with status RECONNECT, answers
// false.
bool ActiveSwitcherService::isConnected() const {
  auto driver = getSwitcher();
  return driver && driver->getConnectionStatus() == ConnectionStatus::CONNECTED;
}

bool ActiveSwitcherService::isLiveInput(const std::optional<std::string>& input) const {
  auto driver = getSwitcher();
  if (!input || !driver) return false;
  auto live = driver->getLiveInputs();
  return std::find(live.begin(), live.end(), *input) != live.end();
}

// Live inputs without a bound device are skipped, so the result can be shorter than the list of
// live inputs. Without a driver the NoSwitcherError is built only for its log text and not thrown.
std::vector<std::int64_t> ActiveSwitcherService::getLiveDeviceIds() {
  auto driver = getSwitcher();
  if (!driver) {
    logger_.warn("%s", NoSwitcherError().what());
    return {};
  }
  std::vector<std::int64_t> ids;
  for (const auto& input : driver->getLiveInputs()) {
    if (auto device = collaborators_.project.deviceBySwitcherInput(input)) ids.push_back(device->id);
  }
  return ids;
}

// If several inputs are live, the first one stands for the programme. With none live the overlay
// flag is still asked for, since an overlay can be active by itself.
ProgrammeState ActiveSwitcherService::programmeState(const std::shared_ptr<Switcher>& driver) {
  if (!driver) return {std::nullopt, kUnknownInput, false};
  auto live = driver->getLiveInputs(LiveMode::PROGRAM);
  if (live.empty()) return {std::nullopt, kUnknownInput, driver->isAnyOverlayActive()};
  return programmeStateForInput(live.front(), driver.get());
}

// The name comes from the bound device, else from the driver's known inputs, else it is
// kUnknownInput. With input "3" bound to "Stage camera", "3" gives that name, the simulator's
// unbound "2" gives "Audience", and "42" gives "Unknown Input".
ProgrammeState ActiveSwitcherService::programmeStateForInput(const std::string& input, const Switcher* driver) {
  bool overlay = driver && driver->isAnyOverlayActive();
  if (auto device = collaborators_.project.deviceBySwitcherInput(input)) {
    return {device->switcherInput, device->name, overlay};
  }
  if (!driver) return {input, kUnknownInput, false};
  for (const auto& known : driver->getKnownInputs()) {
    if (known.id == input) return {input, known.name, overlay};
  }
  return {input, kUnknownInput, overlay};
}

// The pointer is moved out first, so readers already see no switcher while the shutdown runs, and
// a second call finds null. The subscription is cancelled last.
void ActiveSwitcherService::destroy() {
  core::MutexLock lock(operations_);
  std::shared_ptr<Switcher> driver;
  {
    core::MutexLock current(currentMutex_);
    driver = std::move(current_);
  }
  if (driver) driver->shutdown();
  updateSubscription_.cancel();
}

}  // namespace tavo::switcher
