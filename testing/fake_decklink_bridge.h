#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "http/temp_dir.h"

#ifndef TAVO_FAKE_DECKLINK_BRIDGE_DIR
#error "Tests of the DeckLink binding are built with TAVO_FAKE_DECKLINK_BRIDGE_DIR"
#endif

namespace tavo::testing_support {

// A scratch working folder for the DeckLink binding, holding a copy of one build of the stand-in bridge
// (testing/fake_decklink_bridge) where the search finds it, with its scenario and call log set for this
// process. Variants: "full", "no_list" (no list_devices), "no_limit" (no set_frame_limit_fps_for_session).
class FakeDeckLinkBridge {
 public:
  static constexpr const char* kFileName = "libdecklink_bridge.so";

  // `folder` below the working folder ("", "assets", "build/Release", ...); none: no bridge at all.
  FakeDeckLinkBridge(const nlohmann::json& scenario, const char* variant = "full",
                     std::optional<std::filesystem::path> folder = std::filesystem::path()) {
    if (folder) place(variant, *folder);
    ::setenv("TAVO_FAKE_DECKLINK_SCENARIO", scenario.dump().c_str(), 1);
    ::setenv("TAVO_FAKE_DECKLINK_LOG", logFile().c_str(), 1);
  }
  ~FakeDeckLinkBridge() {
    ::unsetenv("TAVO_FAKE_DECKLINK_SCENARIO");
    ::unsetenv("TAVO_FAKE_DECKLINK_LOG");
  }

  static std::filesystem::path builtLibrary(const char* variant) {
    return std::filesystem::path(TAVO_FAKE_DECKLINK_BRIDGE_DIR) / variant / kFileName;
  }

  // Copies the build of `variant` into `folder` below the working folder.
  void place(const char* variant, const std::filesystem::path& folder) const {
    auto target = working_.path() / folder;
    std::filesystem::create_directories(target);
    std::filesystem::copy_file(builtLibrary(variant), target / kFileName,
                               std::filesystem::copy_options::overwrite_existing);
  }

  const std::filesystem::path& workingDirectory() const { return working_.path(); }
  std::string logFile() const { return (working_.path() / "bridge.log").string(); }
  std::vector<std::string> log() const {
    std::ifstream file(logFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> log(const std::string& prefix) const {
    std::vector<std::string> found;
    for (auto& line : log()) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

 private:
  http::testing::TempDir working_;
};

}  // namespace tavo::testing_support
