// fake-posthog [--port N] [--status N] [--delay-ms N] [--record FILE]
// The analytics service on 127.0.0.1:<port>: answers every request with --status (200 {"status":1} by default)
// after --delay-ms, and appends each request to FILE as one JSON line {method, path, contentType, body}.
// Prints "port N" once it listens; runs until SIGTERM or SIGINT.
#include <signal.h>

#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "testing/fake_posthog.h"

int main(int argc, char** argv) {
  int port = 0;
  int status = 200;
  int delayMs = 0;
  std::string recordFile;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (flag == "--port") port = std::stoi(value());
    else if (flag == "--status") status = std::stoi(value());
    else if (flag == "--delay-ms") delayMs = std::stoi(value());
    else if (flag == "--record") recordFile = value();
    else {
      std::cerr << "unknown option " << flag << "\n";
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::mutex recordMutex;
  tavo::testing::FakePostHog fake(static_cast<std::uint16_t>(port), [&](const tavo::testing::FakePostHog::Request& r) {
    if (recordFile.empty()) return;
    nlohmann::json line = {{"method", r.method}, {"path", r.path}, {"contentType", r.contentType}, {"body", r.body}};
    std::lock_guard lock(recordMutex);
    std::ofstream(recordFile, std::ios::app) << line.dump() << "\n";
  });
  fake.setStatus(status);
  fake.setDelay(std::chrono::milliseconds(delayMs));
  std::cout << "port " << fake.port() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
