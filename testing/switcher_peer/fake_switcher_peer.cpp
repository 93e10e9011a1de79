// A network switcher's control port on 127.0.0.1 for scripts that drive a real server:
//   fake_switcher_peer --kind rosstalk --port P --record FILE
// prints "ready" once it listens and appends every line it receives to FILE. Port 0 lets the kernel choose;
// the chosen port follows "ready".
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "testing/fake_rosstalk_switcher.h"

int main(int argc, char** argv) {
  std::string kind;
  std::string record;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--kind") kind = argv[i + 1];
    if (option == "--port") port = std::atoi(argv[i + 1]);
    if (option == "--record") record = argv[i + 1];
  }
  if (kind != "rosstalk") {
    std::cerr << "fake_switcher_peer: kind '" << kind << "' is not served (rosstalk is)" << std::endl;
    return 2;
  }
  tavo::testing::FakeRossTalkSwitcher peer(static_cast<std::uint16_t>(port));
  std::cout << "ready " << peer.port() << std::endl;
  for (std::size_t written = 0;; ) {
    peer.awaitLines(written + 1, std::chrono::hours(1));
    auto lines = peer.lines();
    std::ofstream out(record, std::ios::app);
    for (; written < lines.size(); ++written) out << lines[written] << '\n';
  }
}
