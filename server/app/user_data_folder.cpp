/*
 * Chooses the folder for user data: an empty tavosuite.user-dir counts as unset, and a set one is
 * returned as written, neither checked nor created.
 */
#include "app/user_data_folder.h"

namespace tavo::app {

std::filesystem::path userDataFolder(const core::Configuration& configuration) {
  if (auto folder = configuration.find("tavosuite.user-dir"); folder && !folder->empty()) return *folder;
  return std::filesystem::current_path();
}

}  // namespace tavo::app
