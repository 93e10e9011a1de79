/*
 * Holds the state every driver shares: the properties record behind its own mutex, the connected
 * check for commands, and the end of the update stream.
 */
#include "switcher/switcher.h"

#include <stdexcept>

#include "switcher/switcher_errors.h"

namespace tavo::switcher {

Switcher::Switcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherPropertiesPtr defaults)
    : executor_(executor), devMode_(devMode), properties_(std::move(defaults)) {}

Switcher::~Switcher() {
  // A driver dropped without shutdown() still ends its subscribers' streams.
  updates_.complete();
}

SwitcherPropertiesPtr Switcher::getProperties() const {
  core::MutexLock lock(propertiesMutex_);
  // Hands out a shared pointer, so a later setProperties swaps the record without disturbing a
  // reader that holds this one.
  return properties_;
}

void Switcher::setProperties(SwitcherPropertiesPtr properties) {
  if (!properties) throw std::invalid_argument("Switcher properties are required");
  // Checked before locking, so a rejected record leaves the stored one in place.
  if (!properties->isFor(getDriver())) {
    throw std::invalid_argument("Switcher properties of type " + std::string(properties->typeName()) +
                                " do not fit switcher type " + std::string(typeName()));
  }
  core::MutexLock lock(propertiesMutex_);
  properties_ = std::move(properties);
}

void Switcher::requireConnected() const {
  if (getConnectionStatus() != ConnectionStatus::CONNECTED) throw NotConnectedError();
}

void Switcher::shutdown() {
  try {
    close();
  } catch (const std::exception& error) {
    logger_.error("Failed to properly close switcher. %s", error.what());
  }
  // Reached even when close() threw a std::exception, so subscribers still see the end. The
  // destructor completes the stream again later.
  updates_.complete();
}

}  // namespace tavo::switcher
