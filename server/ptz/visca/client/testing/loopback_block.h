#pragma once

#include <random>
#include <string>

namespace tavo::ptz::visca::testing {

// A block 127.R.S.0/24 of loopback addresses of this test process alone (R and S random, never 0), so that
// runs in parallel never meet: the server side binds .1, each fake camera its own .2, .3, ... on one port.
struct LoopbackBlock {
  LoopbackBlock() {
    std::random_device random;
    std::uniform_int_distribution<int> octet(1, 254);
    r = octet(random);
    s = octet(random);
  }
  std::string host(int n) const {
    return "127." + std::to_string(r) + "." + std::to_string(s) + "." + std::to_string(n);
  }

  int r;
  int s;
};

}  // namespace tavo::ptz::visca::testing
