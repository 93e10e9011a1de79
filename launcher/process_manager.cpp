#include "launcher/process_manager.h"

#include <algorithm>

#include "core/configuration.h"
#include "core/stopwatch.h"

namespace tavo::launcher {
namespace {

namespace fs = std::filesystem;

fs::path comparable(const fs::path& path) {
  std::error_code error;
  auto canonical = fs::weakly_canonical(path, error);
  auto normal = (error ? path : canonical).lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();  // "a/b/" is "a/b"
  return normal;
}

bool sharesPort(const std::vector<int>& ports, const ServerFootprint& own) {
  return std::any_of(ports.begin(), ports.end(), [&](int port) {
    return port != 0 && std::find(own.ports.begin(), own.ports.end(), port) != own.ports.end();
  });
}

// The folder and ports a server reads from its environment and working folder, as the server itself would.
bool collidesByConfiguration(const ProcessDetails& details, const ServerFootprint& own) {
  if (!details.environment) return false;
  core::Configuration::Entries environment(details.environment->begin(), details.environment->end());
  const auto cwd = details.workingDirectory.value_or(fs::path());
  std::optional<core::Configuration> loaded;
  try {
    loaded = core::Configuration::load(cwd.empty() ? fs::path() : cwd / "application.properties", environment);
  } catch (const core::ConfigurationError&) {
    return false;  // a server that cannot read its configuration does not stay up
  }
  const auto& configuration = *loaded;
  fs::path folder = cwd;
  if (auto configured = configuration.find("tavosuite.user-dir"); configured && !configured->empty()) {
    folder = fs::path(*configured).is_absolute() ? fs::path(*configured) : cwd / *configured;
  }
  if (!folder.empty() && !own.userDataFolder.empty() && comparable(folder) == comparable(own.userDataFolder)) {
    return true;
  }
  std::vector<int> ports;
  for (const char* key : {"http.port", "http.ssl-port"}) {
    try {
      ports.push_back(static_cast<int>(configuration.getInt(key)));
    } catch (const std::exception&) {
      // a server with a malformed port does not start
    }
  }
  return sharesPort(ports, own);
}

}  // namespace

std::vector<ProcessHandle> ProcessManager::findProcessesByNeedle(const ProcessTable& table,
                                                                 const std::vector<std::string>& needles) {
  auto own = table.ownPid();
  std::vector<ProcessHandle> found;
  for (auto& process : table.snapshot()) {
    if (process.pid == own || !process.executable) continue;
    for (const auto& needle : needles) {
      if (process.executable->find(needle) != std::string::npos) {
        found.push_back(process);
        break;
      }
    }
  }
  return found;
}

std::vector<ProcessHandle> ProcessManager::findCollidingServers(const ProcessTable& table,
                                                                const std::vector<std::string>& needles,
                                                                const ServerFootprint& own) {
  auto servers = findProcessesByNeedle(table, needles);
  if (servers.empty()) return servers;
  const auto sockets = table.listeningSockets();
  std::vector<ProcessHandle> colliding;
  for (auto& server : servers) {
    const auto details = table.details(server);
    bool collides = collidesByConfiguration(details, own);
    if (!collides && details.listeningPorts) {
      collides = sharesPort(*details.listeningPorts, own);
    } else if (!collides && details.uid) {
      // Its sockets are hidden, but not whose they are.
      std::vector<int> portsOfItsUser;
      for (const auto& socket : sockets) {
        if (socket.uid == *details.uid) portsOfItsUser.push_back(socket.port);
      }
      collides = sharesPort(portsOfItsUser, own);
    }
    if (collides) colliding.push_back(std::move(server));
  }
  return colliding;
}

bool ProcessManager::terminate(ProcessTable& table, const ProcessHandle& process, std::chrono::nanoseconds timeout) {
  if (!table.isAlive(process)) return true;
  table.requestTermination(process);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  core::Stopwatch clock;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!table.isAlive(process)) return true;
    clock.sleep(std::chrono::milliseconds(100));
  }
  table.forceTermination(process);
  return !table.isAlive(process);
}

}  // namespace tavo::launcher
