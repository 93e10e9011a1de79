#include "rest/debug/debug_visca_exchange_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devices/testing/log_capture.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "rest/debug/debug_visca_resource.h"
#include "rest/errors.h"
#include "testing/fake_visca_camera.h"

namespace tavo::rest {
namespace {

using tavo::testing::FakeViscaCamera;
using Request = DebugViscaExchangeRequestDto;

class NoNames final : public net::HostResolver {
 public:
  std::vector<boost::asio::ip::address> resolve(const std::string& host) override {
    throw std::runtime_error("Unknown host " + host);
  }
};

// The shared socket on .1 at a port the kernel chose, a fake camera on .2 at that port, and the exchange service.
class DebugViscaExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket.init();
    camera =
        std::make_unique<FakeViscaCamera>(FakeViscaCamera::Options{.address = block.host(2), .port = socket.port()});
    camera->setState({.zoom = 0x1234});
    // As the server builds it: no port of its own, so a request without one goes to the socket's (the cameras').
    service = std::make_unique<DebugViscaExchangeService>(socket, std::make_shared<NoNames>(), 0);
  }
  void TearDown() override {
    camera->close();
    socket.close();
  }
  std::vector<std::string> cameraReceived() const {
    std::vector<std::string> texts;
    for (const auto& bytes : camera->received()) texts.push_back(FakeViscaCamera::hex(bytes));
    return texts;
  }

  ptz::visca::testing::LoopbackBlock block;
  ptz::visca::ViscaSocket socket{{.bindAddress = block.host(1), .port = 0}};
  std::unique_ptr<FakeViscaCamera> camera;
  std::unique_ptr<DebugViscaExchangeService> service;
  devices::testing::LogCapture log;
};

TEST_F(DebugViscaExchangeTest, ResetThenInquiryAndACommandWithoutReset) {
  auto answer = service->exchange({.host = " " + block.host(2) + " ", .payloadHex = "81 09 04 47 FF"});
  ASSERT_EQ(answer.steps.size(), 2u);
  const auto& reset = answer.steps[0];
  EXPECT_EQ(reset.kind, "reset");
  EXPECT_EQ(reset.remoteHost, block.host(2));
  EXPECT_EQ(reset.sentPacket.hex, "02 00 00 01 00 00 00 01 01");
  ASSERT_EQ(reset.receivedPackets.size(), 1u);
  EXPECT_EQ(reset.receivedPackets[0].decoded.summary, "CONTROL_REPLY");
  const auto& command = answer.steps[1];
  EXPECT_EQ(command.sentPacket.hex, "01 10 00 05 00 00 00 01 81 09 04 47 FF");
  EXPECT_EQ(command.sentPacket.decoded.summary, "Zoom Position Inquiry");
  ASSERT_EQ(command.receivedPackets.size(), 1u);
  EXPECT_EQ(command.receivedPackets[0].decoded.reply->replyType, "DATA");
  EXPECT_EQ(command.receivedPackets[0].decoded.command->name, "Zoom Position Reply");
  EXPECT_EQ(command.receivedPackets[0].decoded.command->parsedValue, std::to_string(0x1234));
  EXPECT_GE(command.receivedPackets[0].offsetMs, 0);
  EXPECT_EQ(service->sequenceCounter(), 2);

  auto next = service->exchange({.host = block.host(2),
                                 .payloadHex = "81 01 04 07 02 FF",
                                 .resetSequenceBeforeSend = false,
                                 .interResponseTimeoutMs = 300});
  ASSERT_EQ(next.steps.size(), 1u);
  EXPECT_EQ(next.steps[0].sentPacket.hex, "01 00 00 06 00 00 00 02 81 01 04 07 02 FF");
  std::vector<std::string> summaries;
  for (const auto& packet : next.steps[0].receivedPackets) summaries.push_back(packet.decoded.summary);
  EXPECT_THAT(summaries, ::testing::ElementsAre("ACK", "COMPLETION"));
  EXPECT_EQ(service->sequenceCounter(), 3);
  // The camera got exactly what the answers list as sent.
  EXPECT_THAT(cameraReceived(),
              ::testing::ElementsAre("02 00 00 01 00 00 00 01 01", "01 10 00 05 00 00 00 01 81 09 04 47 FF",
                                     "01 00 00 06 00 00 00 02 81 01 04 07 02 FF"));
}

TEST_F(DebugViscaExchangeTest, ASilentAddressAnswersNothingAfterTheFirstWait) {
  auto started = std::chrono::steady_clock::now();
  auto answer =
      service->exchange({.host = block.host(9), .resetSequenceBeforeSend = true, .firstResponseTimeoutMs = 200});
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(answer.steps.size(), 1u);
  EXPECT_TRUE(answer.steps[0].receivedPackets.empty());
  EXPECT_GE(answer.steps[0].durationMs, 190);
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(service->sequenceCounter(), 1);
}

TEST_F(DebugViscaExchangeTest, RequestsAreCheckedInOrder) {
  struct Case {
    Request request;
    std::string message;
  };
  auto host = block.host(2);
  for (const auto& c : std::vector<Case>{
           {{.host = "  "}, "Host must not be blank"},
           {{.host = std::nullopt}, "Host must not be blank"},
           {{.host = host, .port = 0, .firstResponseTimeoutMs = 0}, "Port must be between 1 and 65535"},
           {{.host = host, .port = 65536}, "Port must be between 1 and 65535"},
           {{.host = host, .firstResponseTimeoutMs = 0}, "Timeouts must be positive"},
           {{.host = host, .interResponseTimeoutMs = 10001}, "Timeouts must be at most 10000 ms"},
           {{.host = host, .maxResponses = 0}, "maxResponses must be between 1 and 64"},
           {{.host = host, .maxResponses = 65}, "maxResponses must be between 1 and 64"},
           {{.host = host, .payloadHex = " ", .resetSequenceBeforeSend = false},
            "Either payloadHex or resetSequenceBeforeSend must be provided"},
           {{.host = host, .payloadHex = "81 0", .resetSequenceBeforeSend = false},
            "VISCA payload must contain full bytes"},
           {{.host = host, .payloadHex = "81 09", .payloadTypeHex = "110", .resetSequenceBeforeSend = false},
            "Payload type override must contain exactly 4 hex digits"},
       }) {
    try {
      service->exchange(c.request);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_TRUE(camera->received().empty());
  EXPECT_EQ(service->sequenceCounter(), 1);

  // Too long a payload: the reset has run, the command is refused.
  std::string seventeen(17 * 2, '1');
  EXPECT_THROW(service->exchange({.host = host, .payloadHex = seventeen}), std::invalid_argument);
  EXPECT_EQ(service->sequenceCounter(), 1);
  EXPECT_THROW(service->exchange({.host = host, .payloadHex = seventeen, .resetSequenceBeforeSend = false}),
               std::invalid_argument);
  EXPECT_EQ(service->sequenceCounter(), 2);  // a refused payload still takes its number
  EXPECT_THROW(service->exchange({.host = "camera.test"}), ViscaExchangeIOError);
}

// The exchange reads a host as the camera components do: brackets and a v4-mapped address reach the IPv4
// camera, and an address the socket cannot send to says why rather than "not found".
TEST_F(DebugViscaExchangeTest, HostsAreReadAsTheCameraComponentsReadThem) {
  for (const auto& host : {"[::ffff:" + block.host(2) + "]", "::ffff:" + block.host(2)}) {
    auto answer = service->exchange({.host = host, .firstResponseTimeoutMs = 2000});
    ASSERT_EQ(answer.steps.size(), 1u) << host;
    EXPECT_EQ(answer.steps[0].receivedPackets.size(), 1u) << host;
  }
  for (const char* host : {"[::1]", "::1"}) {
    EXPECT_THAT([&] { service->exchange({.host = host}); },
                ::testing::ThrowsMessage<ViscaExchangeIOError>(::testing::StrEq(
                    "The host " + std::string(host) + " is an IPv6 address, and the VISCA socket (visca.bind-address " +
                    block.host(1) + ") speaks IPv4 only")))
        << host;
  }
}

TEST_F(DebugViscaExchangeTest, TheEndpointAnswersJsonAndMapsFailures) {
  DebugViscaResource resource(*service);
  EXPECT_THAT([&] { resource.exchange({.host = "camera.test"}); },
              ::testing::ThrowsMessage<BadRequestError>(::testing::StartsWith("VISCA exchange failed: ")));
  EXPECT_THAT([&] { resource.exchange({.host = ""}); },
              ::testing::ThrowsMessage<BadRequestError>(::testing::StrEq("Host must not be blank")));
  auto json = toJson(resource.exchange({.host = block.host(2), .payloadHex = "81 09 04 47 FF"}));
  EXPECT_EQ(json["steps"][1]["kind"], "command");
  EXPECT_EQ(json["steps"][1]["receivedPackets"][0]["direction"], "RX");
  EXPECT_EQ(json["steps"][1]["receivedPackets"][0]["decoded"]["summary"], "DATA");
  EXPECT_EQ(json["steps"][0]["sentPacket"]["offsetMs"], 0);
}

}  // namespace
}  // namespace tavo::rest
