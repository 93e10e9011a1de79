/*
 * Splits incoming bytes into CR LF lines and records each without its ending; a partial line stays
 * in pending until the rest arrives.
 */
#include "testing/fake_rosstalk_switcher.h"

namespace tavo::testing {

FakeRossTalkSwitcher::FakeRossTalkSwitcher(std::uint16_t port) : FakeTcpPeer(port) {
  start();
}

FakeRossTalkSwitcher::~FakeRossTalkSwitcher() {
  stop();
}

void FakeRossTalkSwitcher::consume(std::string& pending) {
  for (auto end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
    record(pending.substr(0, end));
    pending.erase(0, end + 2);
  }
}

}  // namespace tavo::testing
