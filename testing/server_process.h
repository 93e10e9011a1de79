#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/free_port.h"

extern char** environ;

namespace tavo::testing {

// The built server program on free loopback ports, with its user data, preferences and log in `folder` and the
// models of `assetsDir`; mDNS stays off. Stopped with SIGTERM (SIGKILL after 10 s) when destroyed.
class ServerProcess {
 public:
  ServerProcess(const std::string& binary, const std::filesystem::path& folder, const std::string& assetsDir)
      : httpPort_(freeLoopbackPort()), log_(folder / "server.log") {
    std::filesystem::create_directories(folder);
    std::vector<std::string> variables = {"HTTP_HOST=127.0.0.1",
                                          "HTTP_PORT=" + std::to_string(httpPort_),
                                          "HTTP_SSL_PORT=" + std::to_string(freeLoopbackPort()),
                                          "TAVOSUITE_USER_DIR=" + folder.string(),
                                          "TAVOSUITE_ASSETS_DIR=" + assetsDir,
                                          "TAVOSUITE_MDNS_ENABLED=false",
                                          "XDG_CONFIG_HOME=" + (folder / "config").string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string variable(*entry);
      bool overridden = false;
      for (const auto& own : variables)
        overridden |= variable.substr(0, variable.find('=')) == own.substr(0, own.find('='));
      if (!overridden) variables.push_back(variable);
    }
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string program = binary;
    std::vector<char*> argv = {program.data(), nullptr};

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawn_file_actions_addchdir_np(&files, folder.c_str());
    started_ = posix_spawn(&pid_, program.c_str(), &files, nullptr, argv.data(), environment.data()) == 0;
    posix_spawn_file_actions_destroy(&files);
  }
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t httpPort() const { return static_cast<std::uint16_t>(httpPort_); }
  std::string log() const {
    std::ifstream file(log_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The log's warnings and errors, each line cut at `width`: the rest is mostly one line per request.
  std::string warnings(std::size_t width = 400) const {
    std::istringstream lines(log());
    std::string found;
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" WARN ") != std::string::npos || line.find(" ERROR ") != std::string::npos)
        found += line.substr(0, width) + "\n";
    }
    return found;
  }

  // Waits for the start line; false when the program ended or the time ran out.
  bool awaitStarted(std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (started_ && std::chrono::steady_clock::now() < deadline) {
      if (log().find("started in") != std::string::npos) return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        started_ = false;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // SIGTERM, then waits at most `limit` for the exit: its code, or -1 when it had to be killed or ended by a
  // signal (a crash).
  int stopWithin(std::chrono::milliseconds limit) {
    if (!started_) return -1;
    started_ = false;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    return -1;
  }

  void stop() {
    if (!started_) return;
    started_ = false;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

 private:
  int httpPort_;
  std::filesystem::path log_;
  pid_t pid_ = 0;
  bool started_ = false;
};

// Starts the server program in `folder(attempt)`, again on other ports when another program bound a free port
// before it (up to `attempts` times); null, with the reason in `error`, when it did not start.
inline std::unique_ptr<ServerProcess> startServerProcess(const std::string& binary,
                                                         const std::function<std::filesystem::path(int)>& folder,
                                                         const std::string& assetsDir, std::string& error,
                                                         int attempts = 3) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    auto candidate = std::make_unique<ServerProcess>(binary, folder(attempt), assetsDir);
    if (candidate->awaitStarted(std::chrono::seconds(30))) return candidate;
    if (candidate->log().find("One or more of the following ports") == std::string::npos) {
      error = "the server did not start:\n" + candidate->log();
      return nullptr;
    }
  }
  error = "the server found no free ports";
  return nullptr;
}

}  // namespace tavo::testing
