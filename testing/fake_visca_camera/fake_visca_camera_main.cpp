// fake-visca-camera: one fake VISCA-over-IP camera on a loopback address, until SIGINT or SIGTERM.
//   --address 127.x.y.z  --port N (0: any; prints "port N" once bound)  --record FILE
//   --vendor-id N  --model-id N  --rom N  --reply-from-port N   (numbers decimal or 0x hexadecimal)
//   --motion (drives move the axes over time)  --pan-range MIN:MAX  --pan-rate N (raw units a second per speed
//   step)  --pan-sense 1|-1 (1: RIGHT raises pan); --tilt-... and --zoom-... alike (UP, TELE)
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "testing/fake_visca_camera.h"

namespace {

int number(const std::string& text) {
  return static_cast<int>(std::stol(text, nullptr, 0));
}

tavo::testing::SimulatedAxis::Options* axisOf(tavo::testing::FakeViscaCamera::Motion& motion, const std::string& name) {
  if (name == "pan") return &motion.pan;
  if (name == "tilt") return &motion.tilt;
  if (name == "zoom") return &motion.zoom;
  return nullptr;
}

// --<axis>-range, --<axis>-rate, --<axis>-sense; false for another flag.
bool axisFlag(tavo::testing::FakeViscaCamera::Motion& motion, const std::string& flag, const std::string& value) {
  auto dash = flag.find('-', 2);
  if (!flag.starts_with("--") || dash == std::string::npos) return false;
  auto* axis = axisOf(motion, flag.substr(2, dash - 2));
  auto what = flag.substr(dash + 1);
  if (!axis) return false;
  if (what == "range") {
    auto colon = value.find(':', 1);
    if (colon == std::string::npos) throw std::invalid_argument("range");
    axis->min = number(value.substr(0, colon));
    axis->max = number(value.substr(colon + 1));
  } else if (what == "rate") {
    axis->ratePerStep = number(value);
  } else if (what == "sense") {
    axis->sense = number(value) < 0 ? -1 : 1;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tavo::testing::FakeViscaCamera::Options options;
  tavo::testing::FakeViscaCamera::Motion motion;
  bool moving = false;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--motion") {
      moving = true;
      continue;
    }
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
      } else if (axisFlag(motion, flag, value)) {
        moving = true;
      } else {
        std::cerr << "Unknown option " << flag << "\n";
        return 2;
      }
    } catch (const std::exception&) {
      std::cerr << "Not a number for " << flag << ": " << value << "\n";
      return 2;
    }
  }
  if (moving) options.motion = motion;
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
