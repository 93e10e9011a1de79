#pragma once

#include <cstdint>
#include <string>

#include "testing/fake_tcp_peer.h"

namespace tavo::testing {

// A Ross switcher's RossTalk port on 127.0.0.1: takes one connection at a time, records each CR LF line it
// receives and never answers, as the real switcher's replies are never read.
class FakeRossTalkSwitcher final : public FakeTcpPeer {
 public:
  // Listens on `port`, 0 for a kernel-chosen one.
  explicit FakeRossTalkSwitcher(std::uint16_t port = 0);
  ~FakeRossTalkSwitcher() override;

 protected:
  void consume(std::string& pending) override;
};

}  // namespace tavo::testing
