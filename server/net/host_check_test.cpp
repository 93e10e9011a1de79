#include "net/host_check.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavo::net {
namespace {

TEST(HostCheckTest, AcceptsBareAuthoritiesOnly) {
  struct Case {
    const char* host;
    bool valid;
  };
  const Case cases[] = {
      {"camera-1", true},
      {"cam1.studio.example", true},
      {"192.168.0.10", true},
      {"192.168.0.10:8080", true},
      {"[fe80::1]", true},
      {"[::1]:80", true},
      {"localhost:1", true},
      {"localhost:65535", true},
      {"", false},
      {"null", true},
      {"192.168.0.300", false},
      {"host:0", false},
      {"host:65536", false},
      {"host:", false},
      {"host:80x", false},
      {"host/cgi-bin", false},
      {"host?x=1", false},
      {"user@host", false},
      {"other.host#", false},
      {"evil.example/x?y=", false},
      {"-host", false},
      {"host-", false},
      {"a..b", false},
      {"host name", false},
      {"fe80::1", false},
      {"[fe80::1", false},
      {"[not-ip6]", false},
      {"[::1]x", false},
      {"http://host", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidHostAndPort(c.host), c.valid) << c.host;
}

// For peers on a port of their own: one host and nothing else, and the host part of a text that carries a port.
TEST(HostCheckTest, AHostWithoutAPortAndTheHostBeforeAPort) {
  struct Case {
    const char* host;
    bool valid;
    const char* withoutPort;
  };
  const Case cases[] = {
      {"camera-1", true, "camera-1"},
      {"192.168.0.10", true, "192.168.0.10"},
      {"::1", true, "::1"},
      {"fe80::1", true, "fe80::1"},
      {"[fe80::1]", true, "[fe80::1]"},
      {"[not-ip6]", false, "[not-ip6]"},
      {"fe80::1%lo", true, "fe80::1%lo"},
      {"[fe80::1%eth0]", true, "[fe80::1%eth0]"},
      {"fe80::1%", false, "fe80::1%"},
      {"192.168.0.10:8080", false, "192.168.0.10"},
      {"192.168.0.10:", false, "192.168.0.10"},
      {"[::1]:80", false, "[::1]"},
      {"[::1]:", false, "[::1]"},
      {"[::1]x", false, "[::1]x"},
      // More than one ":" is an address, well formed or not; a URL carries no port either.
      {"fe80::zz", false, "fe80::zz"},
      {"host:x:y", false, "host:x:y"},
      {"http://127.0.0.1", false, "http://127.0.0.1"},
      {"http://127.0.0.1:80", false, "http://127.0.0.1:80"},
      {"", false, ""},
      {"host name", false, "host name"},
      {"192.168.0.300", false, "192.168.0.300"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidHost(c.host), c.valid) << c.host;
    EXPECT_EQ(withoutPort(c.host), c.withoutPort) << c.host;
  }
}

TEST(HostCheckTest, TheAddressOfEveryAddressIsNoPeersAddress) {
  for (const char* host : {"0.0.0.0", "::", "[::]", "0:0::0", "::%lo"}) EXPECT_TRUE(isUnspecifiedAddress(host)) << host;
  for (const char* host : {"127.0.0.1", "::1", "[::1]", "0.0.0.1", "camera", "", "0"}) {
    EXPECT_FALSE(isUnspecifiedAddress(host)) << host;
  }
}

TEST(HostCheckTest, RequireNamesTheRefusedHost) {
  EXPECT_EQ(requireCameraHost("10.0.0.2:81"), "10.0.0.2:81");
  try {
    requireCameraHost("cam@other/x");
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Invalid camera host: cam@other/x");
  }
}

}  // namespace
}  // namespace tavo::net
