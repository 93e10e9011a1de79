/*
 * Keeps three settings in memory and in step with a preference node: the constructor loads each
 * one or its default, then subscribes a writer that stores later changes under the same key.
 */
#include "launcher/config.h"

#include "core/preference_values.h"

namespace tavo::launcher {

// The callbacks hold node by reference, so it must outlive this object.
Config::Config(core::PreferenceNode& node, std::string defaultUserDataDirectory)
    : defaultUserDataDirectory_(std::move(defaultUserDataDirectory)), userDataDirectory_(defaultUserDataDirectory_) {
  httpPort_.set(core::getInt(node, "httpPort", kDefaultHttpPort));
  httpsPort_.set(core::getInt(node, "httpsPort", kDefaultHttpsPort));
  userDataDirectory_.set(core::getString(node, "userDataDirectory", defaultUserDataDirectory_));
  // Attached only now, so loading writes nothing back.
  httpPort_.subscribe([&node](int, int value) { core::putInt(node, "httpPort", value); });
  httpsPort_.subscribe([&node](int, int value) { core::putInt(node, "httpsPort", value); });
  userDataDirectory_.subscribe(
      [&node](const std::string&, const std::string& value) { node.put("userDataDirectory", value); });
}

}  // namespace tavo::launcher
