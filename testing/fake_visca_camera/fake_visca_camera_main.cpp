// fake-visca-camera: one fake VISCA-over-IP camera on a loopback address, until SIGINT or SIGTERM.
//   --address 127.x.y.z  --port N (0: any; prints "port N" once bound)  --record FILE
//   --vendor-id N  --model-id N  --rom N  --reply-from-port N   (numbers decimal or 0x hexadecimal)
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "testing/fake_visca_camera.h"

namespace {

int number(const std::string& text) {
  return static_cast<int>(std::stol(text, nullptr, 0));
}

}  // namespace

int main(int argc, char** argv) {
  tavo::testing::FakeViscaCamera::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) {
      std::cerr << "Missing value for " << flag << "\n";
      return 2;
    }
    std::string value = argv[++i];
    try {
      if (flag == "--address") {
        options.address = value;
      } else if (flag == "--port") {
        options.port = static_cast<std::uint16_t>(number(value));
      } else if (flag == "--record") {
        options.recordFile = value;
      } else if (flag == "--vendor-id") {
        options.vendorId = number(value);
      } else if (flag == "--model-id") {
        options.modelId = number(value);
      } else if (flag == "--rom") {
        options.rom = number(value);
      } else if (flag == "--reply-from-port") {
        options.replyFromPort = static_cast<std::uint16_t>(number(value));
      } else {
        std::cerr << "Unknown option " << flag << "\n";
        return 2;
      }
    } catch (const std::exception&) {
      std::cerr << "Not a number for " << flag << ": " << value << "\n";
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    tavo::testing::FakeViscaCamera camera(options);
    std::cout << "port " << camera.port() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
