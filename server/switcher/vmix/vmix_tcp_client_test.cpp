/*
 * Checks the reply framing and parameter encoding as plain functions, then drives a real
 * `VMixTcpClient` over a loopback socket against a scripted peer. A test sends requests, waits
 * until the peer has received their bytes where the order matters, lets the peer say raw reply
 * bytes, and then looks at the futures and at what the handlers collected. Peer thread, I/O thread
 * and test thread share state only under a mutex or through an atomic. Waits for replies, for
 * received bytes and for the end of a connection have a time limit, so something that never comes
 * shows up as a failed check.
 */
#include "switcher/vmix/vmix_tcp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

#include "devices/testing/log_capture.h"
#include "switcher/switcher_errors.h"

namespace tavo::switcher::vmix {
namespace {

using Status = VMixResponseStatus;

TEST(VMixReplyLineTest, LinesFrameIntoReplies) {
  struct Case {
    const char* line;
    std::optional<VMixResponse> reply;
    std::optional<std::int64_t> dataLength;
  };
  // `dataLength` tells a block announcement from a status reply: "XML 5" frames with status NONE
  // and length 5, and "XML 0" still sets a length, of 0. A negative or non-numeric second token
  // gives neither a reply nor a length. Blanks around the tokens do not count.
  const Case cases[] = {
      {"TALLY OK 0121", VMixResponse{"TALLY", Status::OK, "0121", std::nullopt}, std::nullopt},
      {"FUNCTION ER Input not found here",
       VMixResponse{"FUNCTION", Status::ERROR, "Input not found here", std::nullopt}, std::nullopt},
      {"FUNCTION OK", VMixResponse{"FUNCTION", Status::OK, std::nullopt, std::nullopt}, std::nullopt},
      {" \tXML 5 ", VMixResponse{"XML", Status::NONE, std::nullopt, std::nullopt}, 5},
      {"XML 0", VMixResponse{"XML", Status::NONE, std::nullopt, std::nullopt}, 0},
      {"XML -1", std::nullopt, std::nullopt},
      {"XML abc", std::nullopt, std::nullopt},
      {"XML", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& [line, reply, dataLength] : cases) {
    // Fresh for each line, so a length set by an earlier case cannot pass for this one's.
    std::optional<std::int64_t> length;
    EXPECT_EQ(parseReplyLine(line, length), reply) << line;
    EXPECT_EQ(length, dataLength) << line;
  }
}

TEST(VMixFunctionTest, ParametersStayOneLine) {
  VMixFunction cut{"CutDirect", {{"Input", "Camera 1"}, {"Mix", "0"}}};
  EXPECT_EQ(cut.encodeParameters(), "Input=Camera+1&Mix=0");
  // The value is UTF-8 here and ISO-8859-1 on the wire: the two bytes C3 A9 become the single byte
  // E9, while the euro sign has no place in that charset and turns into "?", encoded as %3F. CR
  // and LF come out as %0D%0A, which keeps the request on one line.
  VMixFunction tricky{"SetText", {{"Value", "a&b=c\r\n\xC3\xA9\xE2\x82\xAC"}}};
  EXPECT_EQ(tricky.encodeParameters(), "Value=a%26b%3Dc%0D%0A%E9%3F");
  EXPECT_EQ((VMixFunction{"StartRecording", {}}).encodeParameters(), "");
}

// A vMix TCP port on loopback: sends what a test scripts and keeps the lines it receives.
class ScriptedPeer {
 public:
  // The port is left at 0 in the bind, so the system picks a free one and `getsockname` reads it
  // back. Listening starts before the thread does, so a client can connect as soon as the
  // constructor returns, even if `accept` has not run yet.
  ScriptedPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      client_ = ::accept(listener_, nullptr, nullptr);
      char buffer[512];
      for (;;) {
        auto got = ::read(client_, buffer, sizeof buffer);
        // 0 is the end of the stream and a negative value an error, including the one for a
        // descriptor of -1 when `accept` was woken without a client.
        if (got <= 0) return;
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(got));
        changed_.notify_all();
      }
    });
  }
  // The shutdowns wake a thread blocked in `read` or `accept`; only then can the join return. The
  // descriptors are closed after the join, so the thread never reads from a number that has been
  // closed and handed out again.
  ~ScriptedPeer() {
    ::shutdown(client_, SHUT_RDWR);
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(client_);
    ::close(listener_);
  }
  int port() const { return port_; }
  // A failed ASSERT leaves only this method; the calling test runs on and is marked as failed.
  void say(const std::string& bytes) {
    awaitClient();
    auto written = ::write(client_, bytes.data(), bytes.size());
    ASSERT_EQ(written, static_cast<ssize_t>(bytes.size()));
  }
  // `bytes` counts from the start of the connection, since what was received is never cleared.
  // After ten seconds it returns whatever has come, so callers compare the result or its size.
  std::string awaitReceived(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= bytes; });
    return received_;
  }
  // Shuts down without closing: bytes said earlier still reach the client ahead of the end of the
  // stream, and the descriptor stays valid for the destructor.
  void hangUp() {
    awaitClient();
    ::shutdown(client_, SHUT_RDWR);
  }

 private:
  void awaitClient() {
    while (client_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  int listener_ = -1;
  // Atomic because the peer's thread stores it after `accept` while the test thread polls it; -1
  // means no client yet.
  std::atomic<int> client_{-1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
  std::thread thread_;
};

// Collects what the client hands to its handlers. These run on the I/O thread, so they take
// `mutex_` and notify, and the await methods sleep on the same condition variable. `replies_` and
// `ended_` gather over all connections of one test, so a test that opens several and checks them
// has to reset them in between.
class VMixTcpClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<VMixTcpClient> connect() { return connect(peer_.port()); }
  std::shared_ptr<VMixTcpClient> connect(int port) {
    return VMixTcpClient::connect(io_, "127.0.0.1", port,
                                  {.onResponse =
                                       [this](const VMixResponse& reply) {
                                         std::lock_guard lock(mutex_);
                                         replies_.push_back(reply);
                                         changed_.notify_all();
                                       },
                                   .onEnd =
                                       [this] {
                                         std::lock_guard lock(mutex_);
                                         ended_ = true;
                                         changed_.notify_all();
                                       }});
  }
  std::vector<VMixResponse> awaitReplies(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return replies_.size() >= count; });
    return replies_;
  }
  bool awaitEnd() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
  }

  ScriptedPeer peer_;
  SwitcherIo io_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<VMixResponse> replies_;
  bool ended_ = false;
};

TEST_F(VMixTcpClientTest, RepliesAndDataBlocksAreFramedAcrossReads) {
  auto client = connect();
  // The 5-byte block is split over two writes: "ab<c" here, ">" at the start of the next. TALLY
  // follows it with no line end between, so the block must end by count alone. "BAD" has a single
  // token and yields no reply, which leaves three.
  peer_.say("XML 5\r\nab<c");
  peer_.say(">TALLY OK 0121\nBAD\nFUNCTION OK\r\n");
  auto replies = awaitReplies(3);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], (VMixResponse{"XML", Status::NONE, std::nullopt, "ab<c>"}));
  EXPECT_EQ(replies[1], (VMixResponse{"TALLY", Status::OK, "0121", std::nullopt}));
  EXPECT_EQ(replies[2], (VMixResponse{"FUNCTION", Status::OK, std::nullopt, std::nullopt}));
  client->close();
  EXPECT_TRUE(awaitEnd());
  // Asserted after the end has been seen.
  EXPECT_THROW(client->send("XML"), NotConnectedError);
}

TEST_F(VMixTcpClientTest, RequestsAreWrittenInOrderAsSingleLines) {
  auto client = connect();
  client->send("SUBSCRIBE TALLY");
  client->sendFunction({"StartRecording", {}});
  client->requestOverlayState(2);
  EXPECT_THROW(client->requestOverlayState(0), std::invalid_argument);
  EXPECT_THROW(client->send("XML\r\nFUNCTION Cut"), std::invalid_argument);
  // With no parameters the space after the function name remains, so "StartRecording " ends in a
  // blank before CR LF. The two rejected calls contribute nothing to the expected bytes.
  std::string expected = "SUBSCRIBE TALLY\r\nFUNCTION StartRecording \r\nACTS Overlay2\r\n";
  EXPECT_EQ(peer_.awaitReceived(expected.size()), expected);
}

TEST_F(VMixTcpClientTest, FunctionRepliesAnswerTheFunctionsInTheOrderTheyWereSent) {
  auto client = connect();
  auto cut = client->callFunction({"Cut", {}});
  client->sendFunction({"SetPanX", {}});  // answered too, though nobody waits
  client->send("XML");
  auto fade = client->callFunction({"Fade", {}});
  auto merge = client->callFunction({"Merge", {}});
  std::string sent = "FUNCTION Cut \r\nFUNCTION SetPanX \r\nXML\r\nFUNCTION Fade \r\nFUNCTION Merge \r\n";
  // Once the bytes are here, the requests are already in the client's queue of unanswered ones, so
  // the replies below meet the full queue.
  ASSERT_EQ(peer_.awaitReceived(sent.size()), sent);
  // Matched by order: the first OK goes to Cut, the second to SetPanX, "XML 0" to the state
  // request and ER to Fade. Were SetPanX not counted, its OK would be left over and the matching
  // would shift.
  peer_.say("FUNCTION OK Completed\r\nFUNCTION OK Completed\r\nXML 0\r\nFUNCTION ER Input not found\r\n");
  ASSERT_EQ(cut.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(cut.get(), (VMixResponse{"FUNCTION", Status::OK, "Completed", std::nullopt}));
  ASSERT_EQ(fade.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(fade.get(), (VMixResponse{"FUNCTION", Status::ERROR, "Input not found", std::nullopt}));
  EXPECT_EQ(awaitReplies(4).size(), 4u) << "every reply still reaches the driver";
  // The connection ends before Merge is answered.
  client->close();
  ASSERT_EQ(merge.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THROW(merge.get(), SwitcherIoError);
}

TEST_F(VMixTcpClientTest, AFunctionWhoseReplyIsLostIsNotAnsweredOnceTheNextStateReplyComes) {
  struct Case {
    const char* why;
    std::string reply;
  };
  const Case cases[] = {{"no reply", ""}, {"a reply line that frames nothing", "FUNCTIONOK\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ScriptedPeer peer;
    auto client = connect(peer.port());
    auto lost = client->callFunction({"CutDirect", {}});
    client->send("XML");  // as after the cut's tally event
    auto next = client->callFunction({"PreviewInput", {}});
    const std::string sent = "FUNCTION CutDirect \r\nXML\r\nFUNCTION PreviewInput \r\n";
    ASSERT_EQ(peer.awaitReceived(sent.size()), sent);
    // "XML 0" proves that everything sent before the state request has been dealt with, so
    // CutDirect fails. PreviewInput was sent after it and must stay waiting for the ER that
    // follows.
    peer.say(c.reply + "XML 0\r\n");
    ASSERT_EQ(lost.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "still waiting after the state";
    EXPECT_THROW(lost.get(), SwitcherTimeoutError);
    peer.say("FUNCTION ER Input not found\r\n");
    ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(next.get(), (VMixResponse{"FUNCTION", Status::ERROR, "Input not found", std::nullopt}));
  }
}

TEST_F(VMixTcpClientTest, ASecondReplyToAFunctionAnswersNoOtherFunction) {
  auto client = connect();
  auto cut = client->callFunction({"CutDirect", {}});
  client->send("XML");
  auto preview = client->callFunction({"PreviewInput", {}});
  const std::string sent = "FUNCTION CutDirect \r\nXML\r\nFUNCTION PreviewInput \r\n";
  ASSERT_EQ(peer_.awaitReceived(sent.size()), sent);
  // The second OK arrives while the state request is the oldest one waiting and still younger than
  // `kStateReplyLostAfter`, so it is dropped. Matched to the next function instead, it would
  // report PreviewInput as done although vMix refused it.
  peer_.say("FUNCTION OK\r\nFUNCTION OK\r\nXML 0\r\nFUNCTION ER Input not found\r\n");
  ASSERT_EQ(cut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(cut.get(), (VMixResponse{"FUNCTION", Status::OK, std::nullopt, std::nullopt}));
  ASSERT_EQ(preview.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(preview.get(), (VMixResponse{"FUNCTION", Status::ERROR, "Input not found", std::nullopt}));
  EXPECT_EQ(awaitReplies(4).size(), 4u) << "the driver still sees every reply";
}

TEST_F(VMixTcpClientTest, AFunctionReplyTooLongForALineStillAnswersItsFunction) {
  devices::testing::LogCapture log;
  auto client = connect();
  auto refused = client->callFunction({"CutDirect", {}});
  auto next = client->callFunction({"PreviewInput", {}});
  // 16 + 71680 characters, beyond the 65536 of a line. The answer keeps the first 1024, that is
  // the 16 of the text and 1008 "x", and "..." marks the cut. The following FUNCTION OK shows that
  // the rest of the long line is skipped up to its LF.
  const std::string reason = "Input not found " + std::string(70 * 1024, 'x');
  peer_.say("FUNCTION ER " + reason + "\r\nFUNCTION OK\r\n");
  ASSERT_EQ(refused.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto answer = refused.get();
  EXPECT_EQ(answer.status, Status::ERROR);
  ASSERT_TRUE(answer.response);
  EXPECT_EQ(*answer.response, reason.substr(0, VMixTcpClient::kMaxCutReplyTextBytes) + "...");
  ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(next.get().status, Status::OK);
  EXPECT_TRUE(log.contains("Dropping a vMix reply line longer than 65536 bytes"));
}

TEST_F(VMixTcpClientTest, AStateRequestLongUnansweredCountsAsLost) {
  auto client = connect();
  // Sends a state request that the peer leaves unanswered and lets it grow 100 ms older than the
  // limit. `sentBefore` is the total received so far, to which "XML" with CR LF adds 5 bytes.
  auto lose = [&](std::size_t sentBefore) {
    client->send("XML");
    ASSERT_EQ(peer_.awaitReceived(sentBefore + 5).size(), sentBefore + 5);
    std::this_thread::sleep_for(VMixTcpClient::kStateReplyLostAfter + std::chrono::milliseconds(100));
  };
  // A later state reply answers the later request.
  lose(0);
  client->send("XML");
  auto preview = client->callFunction({"PreviewInput", {}});
  ASSERT_EQ(peer_.awaitReceived(5 + 5 + 24).size(), 34u);
  // The old request is given up and this state reply answers the second one, which makes
  // PreviewInput the oldest. If the old request took the reply, the second, still fresh, would
  // stand in front and the ER would be dropped.
  peer_.say("XML 0\r\nFUNCTION ER Input not found\r\n");
  ASSERT_EQ(preview.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(preview.get().status, Status::ERROR);
  // So does a function's reply.
  lose(34);
  auto cut = client->callFunction({"CutDirect", {}});
  // No state reply comes this time: the age of the waiting request alone lets the ER pass it and
  // reach CutDirect.
  peer_.say("FUNCTION ER Input not found\r\n");
  ASSERT_EQ(cut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(cut.get().status, Status::ERROR);
}

TEST_F(VMixTcpClientTest, AnOversizedDataBlockEndsTheConnection) {
  devices::testing::LogCapture log;
  auto client = connect();
  // One byte over 16 * 1024 * 1024. No data follows and the peer does not hang up, so the
  // announced length by itself ends the connection.
  peer_.say("XML 16777217\r\n");
  EXPECT_TRUE(awaitEnd());
  EXPECT_TRUE(log.contains("more than 16777216"));
}

TEST_F(VMixTcpClientTest, WhatArrivedBeforeTheEndOfTheStreamIsDelivered) {
  struct Case {
    const char* why;
    std::string sent;
    std::vector<VMixResponse> replies;
  };
  // A block that was announced but never came gives an empty string, not an absent `data`, even if
  // the announcing line had no LF. The CR of an unfinished last line is stripped as usual.
  const Case cases[] = {
      {"a block cut short",
       "TALLY OK 1\nXML 10\r\nab<c",
       {{"TALLY", Status::OK, "1", std::nullopt}, {"XML", Status::NONE, std::nullopt, "ab<c"}}},
      {"a block of which nothing came", "XML 10\r\n", {{"XML", Status::NONE, std::nullopt, ""}}},
      {"a last line without LF",
       "TALLY OK 1\nFUNCTION ER no\r",
       {{"TALLY", Status::OK, "1", std::nullopt}, {"FUNCTION", Status::ERROR, "no", std::nullopt}}},
      {"a last line that announces a block", "XML 3", {{"XML", Status::NONE, std::nullopt, ""}}},
      {"a last line that frames nothing", "XML", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    {
      std::lock_guard lock(mutex_);
      replies_.clear();
      ended_ = false;
    }
    ScriptedPeer peer;
    auto client = connect(peer.port());
    peer.say(c.sent);
    peer.hangUp();
    // `onEnd` comes after the last reply, so once it is seen `replies_` is complete and can be
    // compared, even where no reply is expected. `awaitEnd` has released `mutex_` by the time it
    // is locked again below.
    ASSERT_TRUE(awaitEnd());
    std::lock_guard lock(mutex_);
    EXPECT_EQ(replies_, c.replies);
  }
}

// Here the end comes from the peer, with no `close()` by the test and no bytes sent before it.
TEST_F(VMixTcpClientTest, APeerThatHangsUpEndsTheReplies) {
  auto client = connect();
  peer_.hangUp();
  EXPECT_TRUE(awaitEnd());
}

}  // namespace
}  // namespace tavo::switcher::vmix
