// fake-sony-camera [--port N] [--address A] [--broadcast] [--reply-hex HEX] [--twice] [--delay-ms N]
//                  [--repeat-ms N] [--record FILE]
// A Sony camera for the network discovery, on 0.0.0.0:<port> with address reuse: it answers the enquiry with its
// description (IPADR = --address, default 127.0.0.1), to the sender or, with --broadcast, to 127.255.255.255.
// Prints "port N" once it listens; runs until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "testing/fake_sony_camera.h"

namespace {

std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  tavo::testing::FakeSonyCameraOptions options;
  std::string recordFile;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (flag == "--port") options.port = std::stoi(value());
    else if (flag == "--address") options.address = value();
    else if (flag == "--broadcast") options.broadcastTo = "127.255.255.255";
    else if (flag == "--reply-hex") options.reply = fromHex(value());
    else if (flag == "--twice") options.twice = true;
    else if (flag == "--delay-ms") options.delay = std::chrono::milliseconds(std::stoi(value()));
    else if (flag == "--repeat-ms") options.repeat = std::chrono::milliseconds(std::stoi(value()));
    else if (flag == "--record") recordFile = value();
    else {
      std::cerr << "unknown option " << flag << "\n";
      return 2;
    }
  }
  std::mutex recordMutex;
  if (!recordFile.empty()) {
    options.record = [&](const std::string& line) {
      std::lock_guard lock(recordMutex);
      std::ofstream(recordFile, std::ios::app) << line << "\n";
    };
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the camera's thread exists
  tavo::testing::FakeSonyCamera camera(options);
  std::cout << "port " << camera.port() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
