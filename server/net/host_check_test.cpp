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
