/*
 * Runs a ViscaSocket against real UDP datagrams on the loopback addresses of one block, checking
 * how it opens, sorts what it receives and closes. A plain socket on .2 sends hand-built packets;
 * the socket under test hands replies to the client registered for the sender's address, after raw
 * listeners have seen the bytes. Delivery is asynchronous, so the tests poll for an expected
 * effect, and where nothing should happen they pause first or send a valid packet last as a
 * marker. Log lines are part of what is checked.
 */
#include "ptz/visca/client/visca_socket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <thread>

#include "devices/testing/log_capture.h"
#include "ptz/visca/client/testing/loopback_block.h"

namespace tavo::ptz::visca {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::ip::udp;

template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds limit = 3s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One more look after the deadline, since the condition may have come true during the last
  // sleep.
  return done();
}

// Counts the replies of one camera.
class CountingClient : public ViscaReplyHandler {
 public:
  void processReply(const ViscaReply& reply) override {
    // Stored before the count goes up, so a test that has seen count reach n reads a sequence
    // number at least as new as the nth reply's.
    last = reply.sequenceNumber();
    ++count;
  }
  std::atomic<int> count{0};
  std::atomic<std::int64_t> last{-1};
};

// The shared socket on .1 of this process's block; a plain socket on .2 plays a camera.
class ViscaSocketTest : public ::testing::Test {
 protected:
  // Both sockets bind port 0, so the system picks free ports. The peer has to bind .2 because a
  // sender is matched to its client by address, whatever its port.
  void SetUp() override {
    socket.init();
    peer.open(udp::v4());
    peer.bind(udp::endpoint(asio::ip::make_address(block.host(2)), 0));
  }
  void sendFromPeer(const Bytes& bytes) {
    peer.send_to(asio::buffer(bytes), udp::endpoint(asio::ip::make_address(block.host(1)), socket.port()));
  }
  static Bytes completion(std::uint8_t sequence) {
    // An eight-byte header, then the VISCA message: type 01 11 for a reply, length 3, and a
    // four-byte big-endian sequence number of which just the low byte is set. completion(8)
    // therefore arrives as sequence 8.
    return {0x01, 0x11, 0x00, 0x03, 0, 0, 0, sequence, 0x90, 0x51, 0xFF};
  }

  // The declaration order matters: the log capture exists before the socket can write a line,
  // block precedes socket, whose options call block.host(1), and io outlives peer.
  devices::testing::LogCapture log;
  testing::LoopbackBlock block;
  ViscaSocket socket{{.bindAddress = block.host(1), .port = 0}};
  asio::io_context io;
  udp::socket peer{io};
  ViscaAddress camera{asio::ip::make_address(block.host(2)), ""};
};

TEST_F(ViscaSocketTest, OpeningTwiceOpensOnce) {
  socket.init();
  EXPECT_TRUE(
      eventually([&] { return log.contains("Listening for VISCA replies on port " + std::to_string(socket.port())); }));
  // A second opening could log late, so the lines are counted after a pause.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(log.matching("Listening for VISCA replies").size(), 1u);
  EXPECT_NE(socket.port(), 0);
}

TEST_F(ViscaSocketTest, DatagramsUpToThirtyTwoBytesAreProcessedLongerOnesDropped) {
  auto client = std::make_shared<CountingClient>();
  socket.registerClient(camera, client);
  Bytes longest = {0x01, 0x11, 0x00, 0x10, 0, 0, 0, 7};  // 8 + 16: the largest VISCA reply
  longest.insert(longest.end(), {0x90, 0x50, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xFF});
  sendFromPeer(longest);
  ASSERT_TRUE(eventually([&] { return client->count == 1; }));
  EXPECT_EQ(client->last, 7);

  // One byte over the limit. The valid packet sent after the two bad ones is the marker: a count
  // of 2 with sequence 8 shows that neither bad one reached the client and that receiving went on
  // after both.
  Bytes tooLong(33, 0x01);
  sendFromPeer(tooLong);
  sendFromPeer({0x01, 0x11, 0x00, 0x03, 0, 0, 0});  // 7 bytes
  sendFromPeer(completion(8));
  ASSERT_TRUE(eventually([&] { return client->count == 2; }));
  EXPECT_EQ(client->last, 8);
  EXPECT_TRUE(log.contains("Error receiving: Received packet too long"));
  EXPECT_TRUE(log.contains("Error receiving: Response buffer too short"));
}

TEST_F(ViscaSocketTest, RawListenersSeeEveryDatagramOfTheirAddressFirst) {
  std::vector<std::string> seen;
  std::mutex mutex;
  // The mutex guards seen, which the listener fills while the test thread polls it.
  auto listener = std::make_shared<const ViscaSocket::RawListener>([&](const ViscaResponse& response) {
    std::lock_guard lock(mutex);
    seen.push_back(response.toString());
  });
  auto failing =
      std::make_shared<const ViscaSocket::RawListener>([](const ViscaResponse&) { throw std::runtime_error("boom"); });
  // The throwing listener goes in first, so that the second one proves an exception does not keep
  // later listeners from the datagram.
  socket.registerRawListener(camera, failing);
  socket.registerRawListener(camera, listener);
  sendFromPeer({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});  // no client, not a reply
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return seen.size() == 1;
  }));
  EXPECT_EQ(seen[0], "ViscaResponse{buffer=01 02 03 04 05 06 07 08 09, length=9}");
  EXPECT_TRUE(log.contains("Caught exception in raw VISCA listener for /" + block.host(2)));
  // Raw listeners run before the sender is looked up, so this line may still be missing when seen
  // already has its entry.
  EXPECT_TRUE(eventually(
      [&] { return log.contains("Received packet from unknown sender: /" + block.host(2) + ". Known senders: []"); }));

  // Removal takes the same shared pointer that was registered, which is why both listeners are
  // kept in variables.
  socket.unregisterRawListener(camera, listener);
  socket.unregisterRawListener(camera, listener);  // not there any more: nothing changes
  socket.unregisterRawListener(camera, failing);
  sendFromPeer(completion(1));
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen.size(), 1u);
}

// The cameras' port is the socket's own: what the socket sends to its own address comes back to it, and is
// none of a camera's replies, even to a client registered there. A peer on that address at another port is.
TEST_F(ViscaSocketTest, WhatTheSocketSendsItselfIsNoReply) {
  auto own = std::make_shared<CountingClient>();
  const ViscaAddress self{asio::ip::make_address(block.host(1)), ""};
  socket.registerClient(self, own);
  // Both packets are well formed, a reply and a command, so their origin is the one reason left
  // for not counting them.
  socket.sendBuffer(self, completion(3));
  socket.sendBuffer(self, {0x01, 0x00, 0x00, 0x05, 0, 0, 0, 4, 0x81, 0x09, 0x04, 0x47, 0xFF});  // a command
  udp::socket neighbour(io, udp::endpoint(asio::ip::make_address(block.host(1)), 0));
  neighbour.send_to(asio::buffer(completion(5)), udp::endpoint(asio::ip::make_address(block.host(1)), socket.port()));
  ASSERT_TRUE(eventually([&] { return own->count == 1; }));
  EXPECT_EQ(own->last, 5);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(own->count, 1);
  EXPECT_FALSE(log.contains("Error receiving"));

  EXPECT_TRUE(socket.isOwnAddress(asio::ip::make_address(block.host(1))));
  EXPECT_FALSE(socket.isOwnAddress(asio::ip::make_address(block.host(2))));
  EXPECT_TRUE(socket.reaches(asio::ip::make_address(block.host(2))));
  EXPECT_FALSE(socket.reaches(asio::ip::make_address("::1")));
  // Bound to every address, every address of this host is its own, and an IPv6 socket bound so reaches both.
  ViscaSocket everywhere({.bindAddress = "::", .port = 0});
  EXPECT_TRUE(everywhere.isOwnAddress(asio::ip::make_address("127.0.0.1")));
  EXPECT_TRUE(everywhere.isOwnAddress(asio::ip::make_address("::1")));
  // These sample addresses come from ranges reserved for documentation, so no host should own
  // them. reaches() is true for them all the same: it does not ask whether anyone answers.
  EXPECT_FALSE(everywhere.isOwnAddress(asio::ip::make_address("192.0.2.7")));
  EXPECT_TRUE(everywhere.reaches(asio::ip::make_address("192.0.2.7")));
  EXPECT_TRUE(everywhere.reaches(asio::ip::make_address("2001:db8::7")));
  // Neither this socket nor everywhere is opened; the answers do not depend on init().
  ViscaSocket ipv6Loopback({.bindAddress = "::1", .port = 0});
  EXPECT_FALSE(ipv6Loopback.reaches(asio::ip::make_address("192.0.2.7")));
}

TEST_F(ViscaSocketTest, UnknownSendersAreLoggedOncePerTenSeconds) {
  for (int i = 0; i < 5; ++i) sendFromPeer(completion(1));
  ASSERT_TRUE(eventually([&] { return log.contains("Received packet from unknown sender"); }));
  // The pause lets the remaining datagrams be handled, and the test stays well inside the ten
  // seconds after which another line would be due.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(log.matching("Received packet from unknown sender").size(), 1u);
}

TEST_F(ViscaSocketTest, ALaterClientForTheAddressReplacesTheFirst) {
  auto first = std::make_shared<CountingClient>();
  auto second = std::make_shared<CountingClient>();
  socket.registerClient(camera, first);
  socket.registerClient(camera, second);
  sendFromPeer(completion(3));
  ASSERT_TRUE(eventually([&] { return second->count == 1; }));
  EXPECT_EQ(first->count, 0);
  socket.unregisterClient(camera);
  sendFromPeer(completion(4));
  // The line marks that packet 4 was handled. Packet 3 had a client, so it cannot have produced
  // it.
  EXPECT_TRUE(eventually([&] { return log.contains("Received packet from unknown sender"); }));
  EXPECT_EQ(second->count, 1);
}

TEST_F(ViscaSocketTest, ClosingEndsTheReceiveLoopAndLaterSendsFail) {
  socket.close();
  EXPECT_LE(log.matching("Error receiving: ").size(), 1u);
  EXPECT_FALSE(socket.isOpen());
  EXPECT_ANY_THROW(socket.sendBuffer(camera, {0x01}));
  socket.init();  // the socket stays closed
  EXPECT_FALSE(socket.isOpen());
}

// Uses no fixture, since SetUp there would already have opened the socket.
TEST(ViscaSocketLifecycleTest, SendingBeforeOpeningAndAPortInUseAreRefused) {
  testing::LoopbackBlock block;
  ViscaSocket unopened({.bindAddress = block.host(1), .port = 0});
  ViscaAddress camera{asio::ip::make_address(block.host(2)), ""};
  EXPECT_THAT([&] { unopened.sendBuffer(camera, {0x01}); },
              ::testing::ThrowsMessage<std::logic_error>("Socket not initialized"));

  asio::io_context io;
  udp::socket holder(io, udp::endpoint(asio::ip::make_address(block.host(1)), 0));
  ViscaSocket clash({.bindAddress = block.host(1), .port = holder.local_endpoint().port()});
  EXPECT_THROW(clash.init(), boost::system::system_error);
  EXPECT_FALSE(clash.isOpen());
  holder.close();
  // Unlike close(), a failed init() leaves the object usable: once holder frees the port, the same
  // call succeeds.
  clash.init();  // a later call tries again
  EXPECT_TRUE(clash.isOpen());
}

}  // namespace
}  // namespace tavo::ptz::visca
