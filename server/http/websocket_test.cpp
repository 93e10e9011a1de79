/*
 * Runs WebSocket connections against a started test server and checks both ends: what the client
 * receives, and which events the endpoint saw. Server callbacks append to an event list under a
 * mutex, and the test thread blocks in waitForEvents until enough have arrived. Waiting for the
 * first event also ensures that connection() has something to return. The cases cover echoing,
 * closing from either side, refused upgrades, both overflow policies and server stop.
 */
#include "http/websocket.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "http/test_server.h"

namespace tavo::http {
namespace {
using namespace testing;

// Echoes every message, answers "who" with the path parameter, and records what it saw.
class EchoEndpoint : public WebSocketHandler {
 public:
  void onOpen(const std::shared_ptr<WebSocketConnection>& connection) override {
    // Closing here does not skip the rest: "open" is still recorded, so device 0 yields "open" and
    // then "close 1008".
    if (connection->request().pathParam("deviceId") == "0") {
      connection->close(close_code::kPolicyViolation, "Device not found");
    }
    std::lock_guard lock(mutex_);
    connection_ = connection;
    events_.push_back("open");
    changed_.notify_all();
  }
  void onMessage(const std::shared_ptr<WebSocketConnection>& connection, const WebSocketMessage& message) override {
    // Compared before the binary flag, so a binary "who" also gets the text answer.
    if (message.data == "who") {
      connection->sendText("device " + connection->request().pathParam("deviceId").value_or("?"));
    } else if (message.binary) {
      connection->sendBinary(message.data);
    } else {
      connection->sendText(message.data);
    }
  }
  void onClose(const std::shared_ptr<WebSocketConnection>&, std::uint16_t code) override {
    std::lock_guard lock(mutex_);
    events_.push_back("close " + std::to_string(code));
    changed_.notify_all();
  }
  std::vector<std::string> waitForEvents(std::size_t count) {
    std::unique_lock lock(mutex_);
    // After three seconds it returns whatever has arrived, so a missing event fails the caller's
    // comparison instead of hanging the test.
    changed_.wait_for(lock, 3s, [&] { return events_.size() >= count; });
    return events_;
  }
  std::shared_ptr<WebSocketConnection> connection() {
    std::lock_guard lock(mutex_);
    return connection_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::shared_ptr<WebSocketConnection> connection_;
};

class WebSocketTest : public ServerTest {
 protected:
  std::uint16_t startWith(SendQueueSettings queue = {}) {
    router().addWebSocket("/audio/{deviceId}", endpoint_, queue);
    return start();
  }
  std::shared_ptr<EchoEndpoint> endpoint_ = std::make_shared<EchoEndpoint>();
};

TEST_F(WebSocketTest, EchoesTextAndBinaryAndReportsTheClose) {
  auto port = startWith();
  TestWebSocket socket(port, "/audio/42");
  ASSERT_FALSE(socket.handshakeError()) << socket.handshakeError().message();
  socket.send("who");
  EXPECT_EQ(socket.receive(), std::make_pair(std::string("device 42"), false));
  socket.send("hello");
  EXPECT_EQ(socket.receive(), std::make_pair(std::string("hello"), false));
  // The explicit length keeps the leading zero byte, at which a plain literal conversion would
  // stop and give an empty string.
  std::string bytes("\x00\x01\xff", 3);
  socket.send(bytes, true);
  EXPECT_EQ(socket.receive(), std::make_pair(bytes, true));
  socket.close(1000);
  EXPECT_EQ(endpoint_->waitForEvents(2), (std::vector<std::string>{"open", "close 1000"}));
  EXPECT_FALSE(endpoint_->connection()->isOpen());
  // The endpoint's shared pointer keeps the channel alive past the session, so a late send gets an
  // answer instead of touching a destroyed object.
  EXPECT_EQ(endpoint_->connection()->sendText("late"), EnqueueOutcome::Closed);
}

TEST_F(WebSocketTest, EndpointClosesWithCodeAndReason) {
  auto port = startWith();
  TestWebSocket socket(port, "/audio/0");
  ASSERT_FALSE(socket.handshakeError());
  EXPECT_EQ(socket.receive(), std::nullopt);
  EXPECT_EQ(socket.closeCode(), 1008);
  EXPECT_EQ(socket.closeReason(), "Device not found");
  EXPECT_EQ(endpoint_->waitForEvents(2), (std::vector<std::string>{"open", "close 1008"}));
}

TEST_F(WebSocketTest, UpgradeIsRefusedOnUnknownPathsAndByFilters) {
  // The filter sees the upgrade request before any WebSocket exists, so its refusal reaches the
  // client as a plain HTTP response.
  router().addFilter([](const Request& request) -> std::optional<Response> {
    if (request.upgrade && request.path == "/audio/7") return Response::empty(401);
    return std::nullopt;
  });
  auto port = startWith();
  TestWebSocket unknown(port, "/video/1");
  EXPECT_TRUE(unknown.handshakeError());
  EXPECT_EQ(unknown.upgradeResponse().result_int(), 404);
  TestWebSocket refused(port, "/audio/7");
  EXPECT_TRUE(refused.handshakeError());
  EXPECT_EQ(refused.upgradeResponse().result_int(), 401);
}

TEST_F(WebSocketTest, ClientThatFallsBehindItsBoundIsClosed) {
  auto port = startWith({4, OverflowPolicy::Close});
  TestWebSocket socket(port, "/audio/5");
  ASSERT_FALSE(socket.handshakeError());
  endpoint_->waitForEvents(1);
  auto connection = endpoint_->connection();
  std::string chunk(64 * 1024, 'a');
  int sent = 0;
  // The test never receives, so 64 KiB chunks pile up until a fifth message waits behind the bound
  // of four; the count only stops an endless loop.
  while (connection->sendBinary(chunk) == EnqueueOutcome::Queued && sent < 100000) {
    // Short pauses give the session time to write, so the loop does not merely outrun its I/O
    // thread.
    if (++sent % 100 == 0) std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(connection->isOpen());
  // The overflow is also passed to onError, which this endpoint does not record, leaving the open
  // and the close.
  EXPECT_EQ(endpoint_->waitForEvents(2).size(), 2u);
}

TEST_F(WebSocketTest, DropOldestKeepsTheConnectionAndCountsDrops) {
  auto port = startWith({2, OverflowPolicy::DropOldest});
  TestWebSocket socket(port, "/audio/5");
  ASSERT_FALSE(socket.handshakeError());
  endpoint_->waitForEvents(1);
  auto connection = endpoint_->connection();
  std::string chunk(64 * 1024, 'b');
  // Stops at the first drop, or after 2000 chunks, about 125 MiB.
  for (int i = 0; i < 2000 && connection->droppedMessages() == 0; ++i) connection->sendBinary(chunk);
  EXPECT_GT(connection->droppedMessages(), 0u);
  EXPECT_TRUE(connection->isOpen());
}

TEST_F(WebSocketTest, StopClosesWithGoingAway) {
  auto port = startWith();
  TestWebSocket socket(port, "/audio/3");
  ASSERT_FALSE(socket.handshakeError());
  endpoint_->waitForEvents(1);
  server_->stop();
  EXPECT_EQ(socket.receive(), std::nullopt);
  EXPECT_EQ(socket.closeCode(), 1001);
  // Only the prefix is compared, so any close code passes on the endpoint's side; the client's
  // side has already checked 1001.
  EXPECT_EQ(endpoint_->waitForEvents(2).back().substr(0, 5), "close");
}

}  // namespace
}  // namespace tavo::http
