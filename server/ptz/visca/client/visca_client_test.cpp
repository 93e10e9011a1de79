/*
 * Runs a real ViscaClient against fake cameras over loopback UDP. The tests script the fake camera
 * (silent, late, doubled, refused or dropped answers), send commands and check what the camera
 * received, what the state took over and what was logged. Replies are handled on the socket's
 * receive thread, so effects that no sendCommand() waits for are polled with eventually(). The
 * handshake's clear command uses number 1, so the first command after it is #2 in the log lines.
 */
#include "ptz/visca/client/visca_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <thread>

#include "devices/testing/log_capture.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/commands/visca_inquiries.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_visca_camera.h"

namespace tavo::ptz::visca {
namespace {

using namespace std::chrono_literals;
using tavo::testing::FakeViscaCamera;
using Clock = std::chrono::steady_clock;

// The least a VISCA state must be to take a client's reports.
class TestViscaState : public ViscaPTZState {
 public:
  using ViscaPTZState::ViscaPTZState;
  // Fixed values will do: the tests read only the positions and the read freshness that
  // ViscaPTZState keeps itself.
  ConnectionState getConnectionState() const override { return ConnectionState::CONNECTED; }
  std::optional<geometry::PTZPosition> getCurrentPosition() const override { return std::nullopt; }
  double getHorizontalFOV() const override { return 1.0; }
  std::optional<std::string> getModelName() const override { return std::nullopt; }
  double getPanAngle() const override { return 0; }
  double getPanSpeed() const override { return 0; }
  double getTiltAngle() const override { return 0; }
  double getTiltSpeed() const override { return 0; }
  double getZoomSpeed() const override { return 0; }
  bool isCloseToZoomLimit(bool) const override { return false; }
  std::shared_ptr<const ptz::CalibrationValues> getModelValues() const override { return nullptr; }
  void onViscaInfoChanged() override {}
};

template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds limit = 3s) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last check, so a condition that came true during the final sleep still counts.
  return done();
}

ViscaAddress addressOf(const std::string& ip) {
  // The empty name is why log lines show "@/" before the IP.
  return {boost::asio::ip::make_address(ip), ""};
}

// The shared socket on .1 of this process's loopback block at a kernel-chosen port, one fake camera on .2 at
// the same port, and a client of it.
class ViscaClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The socket binds first: with port 0 the kernel picks the port, and the camera must use the
    // same one.
    socket.init();
    camera =
        std::make_unique<FakeViscaCamera>(FakeViscaCamera::Options{.address = block.host(2), .port = socket.port()});
    client = ViscaClient::create(state, socket, clock);
  }
  void TearDown() override {
    // The client goes first, since its close() still calls the socket.
    client->close();
    camera->close();
    socket.close();
  }
  std::vector<std::string> receivedHex() const {
    std::vector<std::string> texts;
    for (const auto& bytes : camera->received()) texts.push_back(FakeViscaCamera::hex(bytes));
    return texts;
  }
  // The sequence number of the last datagram the camera received.
  std::uint32_t lastSequence() const {
    // Bytes 4 to 7 are the number, highest first: 00 00 01 02 gives 258. At least one datagram
    // must have been received.
    auto bytes = camera->received().back();
    return (std::uint32_t{bytes[4]} << 24) | (std::uint32_t{bytes[5]} << 16) | (std::uint32_t{bytes[6]} << 8) |
           bytes[7];
  }

  devices::testing::LogCapture log;
  // Declaration order matters from here: socket reads block, and state is built from clock and
  // timer.
  testing::LoopbackBlock block;
  ViscaSocket socket{{.bindAddress = block.host(1), .port = 0}};
  core::Stopwatch clock;
  runtime::VirtualTimeScheduler timer;
  std::shared_ptr<TestViscaState> state = std::make_shared<TestViscaState>(clock, timer);
  std::unique_ptr<FakeViscaCamera> camera;
  std::shared_ptr<ViscaClient> client;
};

TEST_F(ViscaClientTest, TheHandshakeResetsNumberingAndClearsTheBuffer) {
  client->connect(addressOf(block.host(2)));
  EXPECT_EQ(receivedHex(),
            (std::vector<std::string>{"02 00 00 01 00 00 00 01 01", "01 00 00 05 00 00 00 01 81 01 00 01 FF"}));
  EXPECT_TRUE(log.contains("Received control reply"));
  EXPECT_TRUE(client->sendCommand(std::make_shared<ClearCommandBufferCommand>(), 100, 500));
  EXPECT_EQ(lastSequence(), 2u);

  camera->clearRecords();
  client->connect(addressOf(block.host(2)));  // a reconnect numbers from 1 again
  EXPECT_EQ(receivedHex().at(1), "01 00 00 05 00 00 00 01 81 01 00 01 FF");
  // A handshake brings three replies (control reply, acknowledgement, completion) and the command
  // between them two, 3 + 2 + 3 = 8 in all, so 6 leaves some slack.
  EXPECT_GE(client->getReplyCount(), 6);
}

TEST_F(ViscaClientTest, ASilentCameraLetsConnectReturnAfterItsTwoWaits) {
  camera->setScript({.silent = true});
  auto started = Clock::now();
  client->connect(addressOf(block.host(2)));
  auto took = Clock::now() - started;
  // 1000 ms for the reset's reply plus 500 ms for the clear command's; the pause of 100 ms comes
  // on top, and 5 s is slack for a busy machine.
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(client->getReplyCount(), 0);
  EXPECT_EQ(client->getLastReplyNanos(), ViscaClient::kNoReply);
  EXPECT_TRUE(log.contains("Timed out waiting for reset sequence counter reply"));
  EXPECT_TRUE(log.contains("@/" + block.host(2) + ": ClearCommandBufferCommand #1 timed out!"));
}

// The camera refuses a number out of turn with the control reply 0F 01; the handshake's reset is what lets a
// reconnecting client number from 1 again.
TEST_F(ViscaClientTest, AStrictlyNumberingCameraTakesEveryCommandAcrossReconnects) {
  camera->setScript({.strictNumbering = true});
  for (int round = 0; round < 2; ++round) {
    client->connect(addressOf(block.host(2)));
    // The clear command is #1, so the three zooms are #2 to #4 in both rounds. The camera's own
    // zoom is checked because sendCommand() returns true even for an unanswered command.
    for (int zoom = 1; zoom <= 3; ++zoom) {
      EXPECT_TRUE(client->sendCommand(std::make_shared<SetZoomPositionCommand>(zoom), 100, 500));
      EXPECT_EQ(camera->state().zoom, zoom);
    }
  }
  EXPECT_EQ(lastSequence(), 4u);
  EXPECT_EQ(log.matching("Received control reply").size(), 2u);  // the two resets' answers, no refusal
  EXPECT_FALSE(log.contains("timed out"));

  // Without its reset the camera still expects the old numbering and refuses the new one.
  camera->setScript({.ignoreReset = true, .strictNumbering = true});
  client->connect(addressOf(block.host(2)));
  EXPECT_TRUE(log.contains("Timed out waiting for reset sequence counter reply"));
  EXPECT_TRUE(log.contains("ClearCommandBufferCommand #1 timed out!"));
  // The third control reply is the refusal itself, not a reset's answer.
  EXPECT_TRUE(eventually([&] { return log.matching("Received control reply").size() == 3u; }));
  bool refused = false;
  for (const auto& record : camera->records()) {
    // After 02 01 come length 2, number 1 and the refusal 0F 01; a record that is not incoming was
    // sent by the camera.
    refused = refused || (!record.incoming && FakeViscaCamera::hex(record.bytes) == "02 01 00 02 00 00 00 01 0F 01");
  }
  EXPECT_TRUE(refused);
}

TEST_F(ViscaClientTest, ACameraThatIgnoresTheResetStillTakesTheHandshakesCommands) {
  camera->setScript({.ignoreReset = true});
  auto started = Clock::now();
  client->connect(addressOf(block.host(2)));
  EXPECT_GE(Clock::now() - started, 1000ms);  // the wait for the reset's answer ran out
  EXPECT_TRUE(log.contains("Timed out waiting for reset sequence counter reply"));
  EXPECT_FALSE(log.contains("Received control reply"));
  EXPECT_FALSE(log.contains("ClearCommandBufferCommand #1 timed out!"));
  EXPECT_GE(client->getReplyCount(), 2);  // its acknowledgement and completion
  EXPECT_TRUE(client->sendCommand(std::make_shared<SetZoomPositionCommand>(0x0800), 100, 500));
  // The numbering restarts at 1 even without the reset's answer, so this is number 2.
  EXPECT_EQ(lastSequence(), 2u);
  EXPECT_EQ(camera->state().zoom, 0x0800);
}

TEST_F(ViscaClientTest, ACameraSilentAfterTheHandshakeIsHeardAgainWithoutAReconnect) {
  client->connect(addressOf(block.host(2)));
  camera->setState({.zoom = 0x1234});
  camera->setScript({.silent = true});
  auto replies = client->getReplyCount();
  EXPECT_TRUE(client->sendCommand(std::make_shared<GetZoomPositionCommand>(), 100, 100));
  EXPECT_TRUE(log.contains("GetZoomPositionCommand #2 timed out!"));
  EXPECT_EQ(client->getReplyCount(), replies);
  EXPECT_FALSE(state->hasFreshSuccessfulPtzRead(clock.nanoTime()));

  camera->setScript({});
  EXPECT_TRUE(client->sendCommand(std::make_shared<GetZoomPositionCommand>(), 100, 500));
  // The timed-out inquiry used up number 2, so this one is number 3; the camera's answer is taken
  // as usual, with no new handshake.
  EXPECT_EQ(lastSequence(), 3u);
  EXPECT_EQ(state->getZoomPosition(), ZoomPosition(0x1234));
  EXPECT_GT(client->getReplyCount(), replies);
  EXPECT_FALSE(log.contains("#3 timed out"));
}

TEST_F(ViscaClientTest, AControlReplyWithNoHandshakeRunningIsOnlyCounted) {
  client->connect(addressOf(block.host(2)));
  EXPECT_TRUE(client->sendCommand(std::make_shared<ClearCommandBufferCommand>(), 100, 500));
  auto replies = client->getReplyCount();
  // A control reply made by hand; with the handshake over no signal waits for it, so it must not
  // touch the pending commands or the numbering.
  camera->sendToLastSender({0x02, 0x01, 0x00, 0x01, 0, 0, 0, 1, 0x01});
  // Counted first, then logged: wait for the line.
  EXPECT_TRUE(eventually([&] { return log.matching("Received control reply").size() == 2u; }));
  EXPECT_EQ(client->getReplyCount(), replies + 1);
  // The numbering goes on where it was, and the next command is answered as before.
  EXPECT_TRUE(client->sendCommand(std::make_shared<SetZoomPositionCommand>(0x0100), 100, 500));
  EXPECT_EQ(lastSequence(), 3u);
  EXPECT_EQ(camera->state().zoom, 0x0100);
  EXPECT_FALSE(log.contains("timed out"));
  EXPECT_FALSE(log.contains("not found"));
}

TEST_F(ViscaClientTest, InquiryAnswersReachTheStateAndTimeOutsMarkOnlyTheirReads) {
  client->connect(addressOf(block.host(2)));
  camera->setState({.pan = -1000, .tilt = 400, .zoom = 0x4000});
  EXPECT_TRUE(client->sendCommand(std::make_shared<GetPanTiltPositionCommand>(), 100, 500));
  EXPECT_TRUE(client->sendCommand(std::make_shared<GetZoomPositionCommand>(), 100, 500));
  EXPECT_EQ(state->getPanTiltPosition(), PanTiltPosition(-1000, 400));
  EXPECT_EQ(state->getZoomPosition(), ZoomPosition(0x4000));
  EXPECT_TRUE(state->hasFreshSuccessfulPtzRead(clock.nanoTime()));
  // 1,600,000,000 ns is 1.6 s: by then the same reads are too old to count as fresh.
  EXPECT_FALSE(state->hasFreshSuccessfulPtzRead(clock.nanoTime() + 1'600'000'000));

  camera->setScript({.dropAnswer = true});
  EXPECT_TRUE(client->sendCommand(std::make_shared<GetZoomPositionCommand>(), 100, 50));
  EXPECT_TRUE(log.contains("GetZoomPositionCommand #4 timed out!"));
  // One failed read is enough: freshness needs both pan/tilt and zoom.
  EXPECT_FALSE(state->hasFreshSuccessfulPtzRead(clock.nanoTime()));
  camera->setScript({});
  EXPECT_TRUE(client->sendCommand(std::make_shared<GetZoomPositionCommand>(), 100, 500));
  EXPECT_TRUE(state->hasFreshSuccessfulPtzRead(clock.nanoTime()));  // pan and tilt were never marked

  // The other way round: zoom has just been read, and the failed pan/tilt read alone takes the
  // freshness away.
  camera->setScript({.dropAnswer = true});
  client->sendCommand(std::make_shared<GetPanTiltPositionCommand>(), 100, 50);
  EXPECT_FALSE(state->hasFreshSuccessfulPtzRead(clock.nanoTime()));
}

TEST_F(ViscaClientTest, AnAcknowledgementAloneIsATimeOutAndTheLateCompletionIsOnlyLogged) {
  client->connect(addressOf(block.host(2)));
  camera->setScript({.dropCompletion = true});
  auto started = Clock::now();
  // The acknowledgement arrives but leaves the command pending, so the whole 100 ms run out.
  EXPECT_TRUE(client->sendCommand(std::make_shared<SetZoomPositionCommand>(0x1000), 100, 100));
  EXPECT_GE(Clock::now() - started, 100ms);
  EXPECT_TRUE(log.contains("SetZoomPositionCommand #2 timed out!"));
  // A completion for #2 after its time-out has removed the entry: nothing is left to complete, and
  // only a warning follows.
  camera->sendToLastSender({0x01, 0x11, 0x00, 0x03, 0, 0, 0, 2, 0x90, 0x51, 0xFF});
  EXPECT_TRUE(eventually([&] { return log.contains("@/" + block.host(2) + ": Completed command #2 not found!"); }));
  // A time-out does not mean that the command was not carried out: the camera did take the new
  // zoom.
  EXPECT_EQ(camera->state().zoom, 0x1000);
}

TEST_F(ViscaClientTest, LateAndDuplicateAnswersChangeNothing) {
  client->connect(addressOf(block.host(2)));
  camera->setState({.zoom = 0x2000});
  // Answering after 150 ms against a wait of 50 ms puts the answer about 100 ms after the command
  // was given up.
  camera->setScript({.lateBy = 150ms});
  client->sendCommand(std::make_shared<GetZoomPositionCommand>(), 100, 50);
  EXPECT_TRUE(eventually([&] { return log.contains("Answered command #2 not found!"); }));
  EXPECT_EQ(state->getZoomPosition(), ZoomPosition(0));  // nothing applied yet

  camera->setScript({.answerTwice = true});
  // The first answer takes command #3 out of the pending ones; the second finds none.
  client->sendCommand(std::make_shared<GetZoomPositionCommand>(), 100, 500);
  EXPECT_EQ(state->getZoomPosition(), ZoomPosition(0x2000));
  EXPECT_TRUE(eventually([&] { return log.contains("Answered command #3 not found!"); }));
}

TEST_F(ViscaClientTest, ErrorRepliesCompleteCommandsAndUnreadableAnswersMarkTheRead) {
  client->connect(addressOf(block.host(2)));
  camera->setScript({.errorReply = FakeViscaCamera::Bytes{0x90, 0x61, 0x41, 0xFF}});
  auto started = Clock::now();
  EXPECT_TRUE(client->sendCommand(std::make_shared<SetGainCommand>(3), 100, 2000));
  // Well under the reply wait of 2000 ms, so the error itself ended the wait.
  EXPECT_LT(Clock::now() - started, 1500ms);  // answered, not timed out
  EXPECT_TRUE(log.contains("Don't know what to do with reply #2: ERROR 90 61 41 FF for command SetGainCommand@"));

  // For an inquiry the error reply goes to the parser, which rejects it; the command still
  // completes, but the read is marked failed.
  client->sendCommand(std::make_shared<GetPanTiltPositionCommand>(), 100, 500);
  EXPECT_TRUE(log.contains("Failed to parse result of command #3. Command: GetPanTiltPositionCommand@"));
  EXPECT_FALSE(log.contains("#3 timed out"));
  EXPECT_FALSE(state->hasFreshSuccessfulPtzRead(clock.nanoTime()));

  camera->setScript({.errorReply = FakeViscaCamera::Bytes{0x90, 0x60, 0x02, 0xFF}});
  client->sendCommand(std::make_shared<ClearCommandBufferCommand>(), 100, 500);
  EXPECT_TRUE(log.contains("Don't know what to do with reply #4: SYNTAX ERR"));
}

TEST_F(ViscaClientTest, OneCommandInFlightPerCamera) {
  client->connect(addressOf(block.host(2)));
  // The late answers keep the command lock taken for about 200 ms, long enough for the 20 ms lock
  // wait below to fail.
  camera->setScript({.lateBy = 200ms});
  camera->clearRecords();
  std::thread first([&] { client->sendCommand(std::make_shared<SetZoomPositionCommand>(1), 0, 1000); });
  EXPECT_TRUE(eventually([&] { return camera->received().size() == 1; }));  // the first holds the lock now
  EXPECT_FALSE(client->sendCommand(std::make_shared<SetZoomPositionCommand>(2), 20, 1000));  // lock busy
  client->sendCommand(std::make_shared<SetZoomPositionCommand>(3), 0, 1000);                 // waits its turn
  first.join();
  auto records = camera->records();
  std::vector<std::string> order;
  // Each byte is three characters of text, so 24 skips the 8 header bytes and 11 characters show
  // up to four payload bytes. The text is for the failure message only.
  for (const auto& record : records)
    order.push_back((record.incoming ? "in " : "out ") + FakeViscaCamera::hex(record.bytes).substr(24, 11));
  // The second datagram in leaves only after the first command's completion went out.
  ASSERT_GE(records.size(), 6u);
  // Expected order: zoom 1 in, acknowledgement out, completion out, zoom 3 in. Zoom 2 never left.
  EXPECT_TRUE(records[0].incoming);
  EXPECT_FALSE(records[1].incoming);
  EXPECT_FALSE(records[2].incoming);
  EXPECT_TRUE(records[3].incoming) << ::testing::PrintToString(order);
}

// Drives hold the lock only to number and send: the next one leaves before the first is answered, and each
// answer is still awaited for its own reply wait.
TEST_F(ViscaClientTest, DispatchedCommandsFollowEachOtherBeforeTheirAnswers) {
  client->connect(addressOf(block.host(2)));
  camera->setScript({.lateBy = 200ms});
  camera->clearRecords();
  // Neither call waits for an answer, though the camera holds its answers back for 200 ms.
  auto first = client->dispatch(std::make_shared<SetZoomPositionCommand>(1), 100, 1000);
  auto second = client->dispatch(std::make_shared<SetZoomPositionCommand>(2), 100, 1000);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->sequence, first->sequence + 1);
  EXPECT_TRUE(eventually([&] { return camera->received().size() == 2; }));
  // Each deadline was fixed at its own send, so waiting for the first does not lengthen the
  // second's.
  client->awaitReply(*first);
  client->awaitReply(*second);
  EXPECT_TRUE(first->command->isCompleted());
  EXPECT_TRUE(second->command->isCompleted());
  auto records = camera->records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_TRUE(records[0].incoming);
  EXPECT_TRUE(records[1].incoming);  // before any answer went out
  EXPECT_FALSE(log.contains("timed out"));

  camera->setScript({.dropCompletion = true});
  auto unanswered = client->dispatch(std::make_shared<SetZoomPositionCommand>(3), 100, 50);
  ASSERT_TRUE(unanswered);
  // The time-out is noticed only here: dispatch() stores a deadline but starts no timer.
  client->awaitReply(*unanswered);
  EXPECT_TRUE(log.contains("SetZoomPositionCommand #" + std::to_string(unanswered->sequence) + " timed out!"));

  // A sender that holds the lock until its answer still keeps a dispatch out for the lock wait.
  camera->setScript({.lateBy = 300ms});
  std::thread holder([&] { client->sendCommand(std::make_shared<ClearCommandBufferCommand>(), 0, 1000); });
  // Polled because the holder may not have the lock yet; until then a dispatch goes through. Once
  // it is held for about 300 ms, a lock wait of 20 ms comes back with none.
  EXPECT_TRUE(
      eventually([&] { return client->dispatch(std::make_shared<SetGainCommand>(1), 20, 100) == std::nullopt; }));
  holder.join();
}

TEST_F(ViscaClientTest, SendingAListStopsAtTheFirstCommandNotSent) {
  client->connect(addressOf(block.host(2)));
  // An empty list counts as sent.
  EXPECT_TRUE(client->sendCommands({}, 10, 10));
  camera->setScript({.lateBy = 300ms});
  // Includes the holder's command, which is about to arrive; seeing it means that the holder has
  // the lock.
  auto before = camera->received().size() + 1;
  std::thread holder([&] { client->sendCommand(std::make_shared<ClearCommandBufferCommand>(), 0, 1000); });
  EXPECT_TRUE(eventually([&] { return camera->received().size() == before; }));
  EXPECT_FALSE(
      client->sendCommands({std::make_shared<SetGainCommand>(1), std::make_shared<SetGainCommand>(2)}, 20, 100));
  holder.join();
  // Checked after the holder is done: neither gain command was sent, the second because the first
  // failed.
  EXPECT_EQ(camera->received().size(), before);
}

TEST_F(ViscaClientTest, TwoCamerasShareTheSocket) {
  // Same port, another IP. Both clients number from 1, so both zoom inquiries are #2; they do not
  // mix because replies are told apart by the sender's IP first.
  FakeViscaCamera second({.address = block.host(3), .port = socket.port()});
  auto otherState = std::make_shared<TestViscaState>(clock, timer);
  auto other = ViscaClient::create(otherState, socket, clock);
  client->connect(addressOf(block.host(2)));
  other->connect(addressOf(block.host(3)));
  camera->setState({.zoom = 11});
  second.setState({.zoom = 22});
  client->sendCommand(std::make_shared<GetZoomPositionCommand>(), 100, 500);
  other->sendCommand(std::make_shared<GetZoomPositionCommand>(), 100, 500);
  EXPECT_EQ(state->getZoomPosition(), ZoomPosition(11));
  EXPECT_EQ(otherState->getZoomPosition(), ZoomPosition(22));
  other->close();
}

TEST_F(ViscaClientTest, AReplyFromAnotherSourcePortReachesTheClient) {
  // With replyFromPort 0 the answers come from another port than the one the client sends to. They
  // still arrive, because a camera is looked up by IP alone.
  FakeViscaCamera elsewhere({.address = block.host(4), .port = socket.port(), .replyFromPort = 0});
  auto otherState = std::make_shared<TestViscaState>(clock, timer);
  auto other = ViscaClient::create(otherState, socket, clock);
  other->connect(addressOf(block.host(4)));
  elsewhere.setState({.zoom = 33});
  other->sendCommand(std::make_shared<GetZoomPositionCommand>(), 100, 500);
  EXPECT_EQ(otherState->getZoomPosition(), ZoomPosition(33));
  EXPECT_NE(elsewhere.records().back().peer, "");
  other->close();
}

TEST_F(ViscaClientTest, CloseUnregistersAndANeverConnectedClientOnlyForgets) {
  auto idle = ViscaClient::create(state, socket, clock);
  // Never connected, it has no address, so close() leaves the socket's registrations alone.
  idle->close();
  client->connect(addressOf(block.host(2)));
  // TearDown() closes this client once more, so close() must bear a second call.
  client->close();
  // The camera is still running and can send, but its IP no longer has a client.
  camera->sendToLastSender({0x01, 0x11, 0x00, 0x03, 0, 0, 0, 9, 0x90, 0x51, 0xFF});
  EXPECT_TRUE(eventually([&] { return log.contains("Received packet from unknown sender: /" + block.host(2)); }));
}

}  // namespace
}  // namespace tavo::ptz::visca
