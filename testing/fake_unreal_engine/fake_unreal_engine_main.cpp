// fake_unreal_engine --port P --record FILE [--fov 90 --yaw 10 --pitch 5] [--home-status 500]
// Unreal Engine's remote-control interface for a first-person scene on 127.0.0.1:P (FakeUnrealEngine). Appends
// each request to FILE as one JSON line {t, method, path, contentType, body}. Prints "ready" once it listens;
// runs until SIGTERM or SIGINT.
#include <signal.h>

#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "testing/fake_unreal_engine.h"

int main(int argc, char** argv) {
  int port = 0;
  double fov = 90.0;
  double yaw = 10.0;
  double pitch = 5.0;
  int homeStatus = 200;
  std::string recordFile;
  try {
    for (int i = 1; i < argc; ++i) {
      std::string flag = argv[i];
      // Each option takes a value, so a flag at the end of the line is an error. It leaves through
      // the same handler as an unknown option or a number that does not parse, with exit code 2.
      if (i + 1 >= argc) throw std::invalid_argument("missing value of " + flag);
      std::string value = argv[++i];
      if (flag == "--port")
        port = std::stoi(value);
      else if (flag == "--record")
        recordFile = value;
      else if (flag == "--fov")
        fov = std::stod(value);
      else if (flag == "--yaw")
        yaw = std::stod(value);
      else if (flag == "--pitch")
        pitch = std::stod(value);
      else if (flag == "--home-status")
        homeStatus = std::stoi(value);
      else
        throw std::invalid_argument("unknown option " + flag);
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // Blocked before the fake is built because new threads inherit the mask. Otherwise a signal
  // could be delivered to a server thread and kill the process instead of waiting for sigwait().
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Declared before the fake so that it is destroyed after it, as the callback locks it.
  std::mutex recordMutex;
  tavo::testing::FakeUnrealEngine fake(static_cast<std::uint16_t>(port),
                                       [&](const tavo::testing::FakeUnrealEngine::Request& request) {
                                         if (recordFile.empty()) return;
                                         nlohmann::json line = {{"t", request.nanos},
                                                                {"method", request.method},
                                                                {"path", request.path},
                                                                {"contentType", request.contentType},
                                                                {"body", request.body}};
                                         std::lock_guard lock(recordMutex);
                                         // Opened and closed for each request, so the line has
                                         // been handed to the file before the client gets its
                                         // answer.
                                         std::ofstream(recordFile, std::ios::app) << line.dump() << "\n";
                                       });
  fake.setFieldOfView(fov);
  fake.setYaw(yaw);
  fake.setPitch(pitch);
  fake.setHomeStatus(homeStatus);
  // Printed after the setters, so whoever waits for it never reads the default values; endl
  // flushes it through a pipe.
  std::cout << "ready" << std::endl;
  int received = 0;
  // A signal that arrived earlier is still pending and returns at once.
  sigwait(&signals, &received);
  return 0;
}
