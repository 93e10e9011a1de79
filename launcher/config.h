#pragma once

#include <string>

#include "core/preference_store.h"
#include "launcher/observable.h"

namespace tavo::launcher {

// The launcher's own three settings (the server's HTTP and HTTPS ports and the user-data folder), loaded from
// its preference node and written back key by key as each one changes. One instance lives as long as the
// launcher and is shared by the window, the watcher, the lookups, the cleaner and the settings dialog.
class Config {
 public:
  static constexpr const char* kNodePath = "/de/velmora/scenovaxstarter";
  static constexpr int kDefaultHttpPort = 8080;
  static constexpr int kDefaultHttpsPort = 8443;

  // `defaultUserDataDirectory` is the platform's default folder (empty when it has none), computed once by the
  // caller; it is both the folder setting's default and what "Reset to default" puts back.
  Config(core::PreferenceNode& node, std::string defaultUserDataDirectory);
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  Observable<int>& httpPortProperty() { return httpPort_; }
  Observable<int>& httpsPortProperty() { return httpsPort_; }
  Observable<std::string>& userDataDirectoryProperty() { return userDataDirectory_; }
  const Observable<int>& httpPortProperty() const { return httpPort_; }
  const Observable<int>& httpsPortProperty() const { return httpsPort_; }
  const Observable<std::string>& userDataDirectoryProperty() const { return userDataDirectory_; }

  const std::string& defaultUserDataDirectory() const { return defaultUserDataDirectory_; }

 private:
  const std::string defaultUserDataDirectory_;
  Observable<int> httpPort_{kDefaultHttpPort};
  Observable<int> httpsPort_{kDefaultHttpsPort};
  Observable<std::string> userDataDirectory_;
};

}  // namespace tavo::launcher
