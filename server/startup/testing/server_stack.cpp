/*
 * Builds the stack's members that depend on constructor arguments, registers the fake device
 * kinds, and stops the services in order on destruction.
 */
#include "startup/testing/server_stack.h"

#include <utility>

namespace tavo::core::testing {

// The parameter hides the member and is moved from, so the default preferences path reads
// this->folder, which is declared, and so initialised, first. Folder "/tmp/a" without a
// preferencesFolder gives "/tmp/a/preferences".
ServerStack::ServerStack(std::filesystem::path folder, std::string audioLibrary,
                         const std::filesystem::path& preferencesFolder)
    : folder(std::move(folder)),
      preferenceStore(preferencesFolder.empty() ? this->folder / "preferences" : preferencesFolder),
      audio(std::move(audioLibrary)) {
  devices::testing::registerFakeKinds(factory, events,
                                      {devices::ComponentId::INPUT_NDI, devices::ComponentId::PERSON_TRACKER});
}

ServerStack::~ServerStack() {
  // The order of the composition root's stop: first the workers, then the devices.
  activeProject.close();
  general.close();
  registry.shutdown();
}

db::DatabaseSettings ServerStack::settings(const std::filesystem::path& folder) {
  db::DatabaseSettings settings;
  settings.path = folder / "projects";
  settings.userDataFolder = folder.string();
  settings.backupAtStart = false;
  return settings;
}

void ServerStack::shutdown() {
  recovery.onShutdown();
}

}  // namespace tavo::core::testing
