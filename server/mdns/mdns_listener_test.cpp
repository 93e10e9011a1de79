/*
 * Runs the listener against real TCP ports on loopback and checks the JSON form of devices.
 * Service events and infos are handed to the listener directly, so no mDNS traffic is involved.
 */
#include "mdns/mdns_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "devices/testing/log_capture.h"

namespace tavo::mdns {
namespace {

using namespace std::chrono_literals;

// A TCP port on 127.0.0.1 that accepts connections while the object lives.
class OpenPort {
 public:
  // The address is zeroed, so bind asks for port 0 and the kernel picks a free one, which
  // getsockname then reads back. Connections complete through the listen backlog, without a call
  // to accept.
  OpenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~OpenPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port that refuses: bound, never listening.
std::uint16_t closedPort() {
  // The number is read before the destructor closes the socket, so the caller gets a port that has
  // just stopped listening.
  OpenPort gone;
  return gone.port();
}

ServiceInfo service(std::vector<std::string> txt, std::vector<std::string> addresses, std::uint16_t port) {
  return {.instance = "cam", .type = "_http._tcp.local.", .host = "cam.local.", .port = port, .txt = std::move(txt),
          .addresses = std::move(addresses)};
}

TEST(MDNSListener, TurnsResolvedServicesIntoDevicesByTheirTxtType) {
  OpenPort open;
  auto refused = closedPort();
  MDNSListener listener(500ms);
  struct Case {
    const char* name;
    ServiceInfo info;
    std::optional<MDNSDevice> expected;
  };
  // "path=video" has no leading slash and gains one in the URL. In the full-URL case the service's
  // own address and port 1 are decoys: the device is found because the URL in the path is used as
  // it stands. The untyped and printer services sit on an open port, so it is their type that
  // rules them out.
  const Case cases[] = {
      {"mjpeg in any case", service({"type=MJPEG", "path=video"}, {"127.0.0.1"}, open.port()),
       RawMjpegDevice{"http://127.0.0.1:" + std::to_string(open.port()) + "/video"}},
      {"mjpg with a full URL as path",
       service({"type=Mjpg", "path=http://127.0.0.1:" + std::to_string(open.port()) + "/live"}, {"127.0.0.9"}, 1),
       RawMjpegDevice{"http://127.0.0.1:" + std::to_string(open.port()) + "/live"}},
      {"ptz with model and serial", service({"type=PTZ", "model=CR-N500", "ser=42"}, {"127.0.0.1"}, open.port()),
       CanonPtzDevice{"127.0.0.1", "CR-N500", "42"}},
      {"ptz without either", service({"type=ptz"}, {"127.0.0.1"}, open.port()),
       CanonPtzDevice{"127.0.0.1", std::nullopt, std::nullopt}},
      {"unreachable ptz", service({"type=ptz"}, {"127.0.0.1"}, refused), std::nullopt},
      {"no type: the server's own announcement", service({"path=index.html"}, {"127.0.0.1"}, open.port()),
       std::nullopt},
      {"another type", service({"type=printer"}, {"127.0.0.1"}, open.port()), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listener.getDevice(c.info), c.expected);
  }
}

TEST(MDNSListener, AnMjpegSourceIsListedUnderItsFirstReachableUrl) {
  OpenPort open;
  auto refused = closedPort();
  devices::testing::LogCapture log;
  MDNSListener listener(500ms);
  // Two addresses on one port: the refused one first.
  auto info = service({"type=mjpeg", "path=/stream"}, {"127.0.0.2", "127.0.0.1"}, open.port());
  auto refusedInfo = service({"type=mjpeg"}, {"127.0.0.1"}, refused);

  // Both events carry the same instance name: the first finds nothing reachable and stores
  // nothing, the second fills the entry.
  listener.serviceResolved({"cam", "_http._tcp.local.", refusedInfo});
  EXPECT_TRUE(listener.getDevices().empty());
  listener.serviceResolved({"cam", "_http._tcp.local.", info});
  auto devices = listener.getDevices();
  ASSERT_EQ(devices.size(), 1u);
  auto url = "http://127.0.0.1:" + std::to_string(open.port()) + "/stream";
  EXPECT_EQ(devices.at("cam"), MDNSDevice(RawMjpegDevice{url}));
  EXPECT_TRUE(log.contains("Resolved device at " + url));
  EXPECT_TRUE(log.contains("Could not reach device at http://127.0.0.2:"));

  // The info is left empty because removal goes by the instance name.
  listener.serviceRemoved({"cam", "_http._tcp.local.", {}});
  EXPECT_TRUE(listener.getDevices().empty());
}

// Comparing dumped text, not parsed JSON, pins the order of the keys as well as their values. The
// way back goes through text because toJson returns ordered_json and the reader takes plain json.
TEST(MDNSDevice, JsonCarriesTheTypeFirstAndAbsentComponentsAsNull) {
  EXPECT_EQ(toJson(RawMjpegDevice{"http://cam/stream"}).dump(), R"({"type":"rawMjpeg","path":"http://cam/stream"})");
  MDNSDevice ptz = CanonPtzDevice{"192.0.2.7", "CR-N300", std::nullopt};
  EXPECT_EQ(toJson(ptz).dump(), R"({"type":"canonPtz","ip":"192.0.2.7","model":"CR-N300","serialNumber":null})");
  EXPECT_EQ(mdnsDeviceFromJson(nlohmann::json::parse(toJson(ptz).dump())), ptz);
  EXPECT_THROW(mdnsDeviceFromJson(nlohmann::json{{"type", "other"}}), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::mdns
