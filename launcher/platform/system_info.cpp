#include "launcher/platform/system_info.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace tavo::launcher {

std::string HostSystemInfo::osName() const {
  utsname name{};
  if (::uname(&name) != 0) return "Linux";
  return name.sysname;
}

std::optional<std::string> HostSystemInfo::environment(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

EnvironmentEntries HostSystemInfo::environmentEntries() const {
  EnvironmentEntries entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    entries.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return entries;
}

std::optional<std::string> HostSystemInfo::homeDirectory() const {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return std::string(entry->pw_dir);
  }
  return std::nullopt;
}

std::filesystem::path HostSystemInfo::ownExecutable() const {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("Cannot read the launcher's own executable: " + error.message());
  return path;
}

}  // namespace tavo::launcher
