#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo::launcher {

using EnvironmentEntries = std::vector<std::pair<std::string, std::string>>;

// What the launcher asks of the operating system about itself: its name, the environment, the user's home and
// the launcher's own executable. Lookups take it by reference, so tests can pose as another system or folder.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;

  // "Linux", "Windows 11", "Mac OS X"; lookups choose their per-system rows from it.
  virtual std::string osName() const = 0;
  virtual std::optional<std::string> environment(std::string_view name) const = 0;
  // Every entry of the launcher's environment, in the order the process received them.
  virtual EnvironmentEntries environmentEntries() const = 0;
  // nullopt when the system knows no home folder for the user.
  virtual std::optional<std::string> homeDirectory() const = 0;
  // Absolute path of the running launcher; throws std::runtime_error when the system does not tell.
  virtual std::filesystem::path ownExecutable() const = 0;
};

// The machine the launcher runs on.
class HostSystemInfo final : public SystemInfo {
 public:
  // SystemInfo
  std::string osName() const override;
  std::optional<std::string> environment(std::string_view name) const override;
  EnvironmentEntries environmentEntries() const override;
  std::optional<std::string> homeDirectory() const override;
  std::filesystem::path ownExecutable() const override;
};

}  // namespace tavo::launcher
