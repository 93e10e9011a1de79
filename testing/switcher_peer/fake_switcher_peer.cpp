// A network switcher's control port on 127.0.0.1 for scripts that drive a real server:
//   fake_switcher_peer --kind obs|rosstalk|vmix|roland --port P --record FILE [--password X]
//                      [--salt S] [--challenge C]
// prints "ready" once it listens and appends every line (request) it receives to FILE. Port 0 lets the kernel
// choose; the chosen port follows "ready".
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "testing/fake_obs_switcher.h"
#include "testing/fake_roland_switcher.h"
#include "testing/fake_rosstalk_switcher.h"
#include "testing/fake_vmix_switcher.h"

namespace {

// Appends the lines a peer has recorded to `record` as they come, forever.
template <typename Peer>
[[noreturn]] void recordForever(const Peer& peer, const std::string& record) {
  for (std::size_t written = 0;;) {
    peer.awaitLines(written + 1, std::chrono::hours(1));
    auto lines = peer.lines();
    std::ofstream out(record, std::ios::app);
    for (; written < lines.size(); ++written) out << lines[written] << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind;
  std::string record;
  std::string password;
  tavo::testing::FakeOBSSwitcher::Options obs;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--kind") kind = argv[i + 1];
    if (option == "--port") port = std::atoi(argv[i + 1]);
    if (option == "--record") record = argv[i + 1];
    if (option == "--password") password = argv[i + 1];
    if (option == "--salt") obs.salt = argv[i + 1];
    if (option == "--challenge") obs.challenge = argv[i + 1];
  }
  auto listening = static_cast<std::uint16_t>(port);
  if (kind == "rosstalk") {
    tavo::testing::FakeRossTalkSwitcher peer(listening);
    std::cout << "ready " << peer.port() << std::endl;
    recordForever(peer, record);
  }
  if (kind == "vmix") {
    tavo::testing::FakeVMixSwitcher peer(listening);
    std::cout << "ready " << peer.port() << std::endl;
    recordForever(peer, record);
  }
  if (kind == "obs") {
    obs.port = listening;
    obs.password = password;
    tavo::testing::FakeOBSSwitcher peer(obs);
    std::cout << "ready " << peer.port() << std::endl;
    recordForever(peer, record);
  }
  if (kind == "roland") {
    tavo::testing::FakeRolandSwitcher peer(password, listening);
    std::cout << "ready " << peer.port() << std::endl;
    recordForever(peer, record);
  }
  std::cerr << "fake_switcher_peer: kind '" << kind << "' is not served (obs, rosstalk, vmix, roland are)" << std::endl;
  return 2;
}
