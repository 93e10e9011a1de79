/*
 * Runs ffmpeg as a child process for as long as the object lives. The constructor picks the port,
 * builds the command line and spawns without waiting, so a test checks started(), calls
 * awaitListening() and only then opens url(). The destructor ends the child and reaps it.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/free_port.h"

// POSIX leaves this declaration to the program; it stands outside the namespace to name the C
// library's variable.
extern char** environ;

namespace tavo::testing {

// ffmpeg serving a generated picture (its test picture unless another lavfi source is given) as a multipart
// MJPEG stream on 127.0.0.1, for one client; it ends by itself after `seconds` should the test not stop it.
class FfmpegCamera {
 public:
  explicit FfmpegCamera(std::string source = "testsrc=size=640x360:rate=10", int seconds = 60)
      : port_(freeLoopbackPort()) {
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-re",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     std::move(source),
                                     "-t",
                                     std::to_string(seconds),
                                     "-f",
                                     "mpjpeg",
                                     "-content_type",
                                     "multipart/x-mixed-replace;boundary=ffmpeg",
                                     "-listen",
                                     "1",
                                     url()};
    // argv points into the strings of args, so args must stay unchanged until the spawn. The
    // closing nullptr ends the list.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    started_ = posix_spawnp(&pid_, "ffmpeg", &files, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
  }
  ~FfmpegCamera() {
    // After a failed spawn pid_ names no child; if it is still 0, kill() would signal the test's
    // whole process group.
    if (!started_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  bool started() const { return started_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stream"; }
  // Waits until ffmpeg listens, without connecting: it serves only its first client.
  bool awaitListening(std::chrono::milliseconds wait) const {
    std::ostringstream local;
    local << "0100007F:" << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << port_;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      // Opened anew in each round to read a fresh table.
      std::ifstream table("/proc/net/tcp");
      for (std::string line; std::getline(table, line);) {
        if (line.find(local.str() + " 00000000:0000 0A") != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  int port_;
  pid_t pid_ = 0;
  bool started_ = false;
};

}  // namespace tavo::testing
