#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <thread>

#include "http/test_server.h"
#include "rest/socket/preview_image.h"
#include "rest/socket/preview_socket.h"
#include "rest/socket/socket_test_support.h"

namespace tavo::rest::socket {
namespace {
using namespace http::testing;
using namespace testing;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A browser that reads nothing: its receive buffer is small, so the server's writes to it soon stall.
class StalledWebSocket {
 public:
  explicit StalledWebSocket(std::uint16_t port) : ws_(port, "/ws", 3s, 4096) {
    if (ws_.handshakeError()) throw std::runtime_error("WebSocket handshake failed: " + ws_.handshakeError().message());
  }

  // Reads what has come until nothing more arrives for a while: how many, and the device of the last.
  std::pair<int, std::int64_t> drain() {
    int messages = 0;
    std::int64_t last = -1;
    while (auto message = ws_.receive(200ms)) {
      ++messages;
      last = nlohmann::json::parse(message->first).at("device").get<std::int64_t>();
    }
    return {messages, last};
  }

 private:
  TestWebSocket ws_;
};

class PreviewWebSocketTest : public ServerTest {
 protected:
  std::uint16_t startServer() {
    router().addWebSocket("/ws", socket_, PreviewSocket::sendQueueSettings());
    return start();
  }

  core::Stopwatch clock_;
  std::shared_ptr<PreviewSocket> socket_ = std::make_shared<PreviewSocket>(clock_);
};

TEST_F(PreviewWebSocketTest, BrowserReceivesEachFrameAsASmallJpegDataUrl) {
  auto port = startServer();
  TestWebSocket browser(port, "/ws");
  ASSERT_FALSE(browser.handshakeError());
  ASSERT_TRUE(waitFor([&] { return socket_->sessionCount() == 1; }));

  socket_->broadcastPreviewFrame(7, input::makeVideoFrame(noiseFrame(1280, 720), 0));
  auto message = browser.receive();
  ASSERT_TRUE(message);
  EXPECT_FALSE(message->second) << "a text message";
  auto json = nlohmann::json::parse(message->first);
  EXPECT_EQ(json.size(), 3u);
  EXPECT_EQ(json.at("device"), 7);
  EXPECT_EQ(json.at("t"), "vf");
  auto jpeg = jpegOfDataUrl(json.at("b64").get<std::string>());
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(cv::imdecode(*jpeg, cv::IMREAD_COLOR).size(), cv::Size(640, 360));
  EXPECT_EQ(firstQuantizer(*jpeg), expectedFirstQuantizer(kPreviewJpegQuality));

  browser.close();
  EXPECT_TRUE(waitFor([&] { return socket_->sessionCount() == 0; }));
}

TEST_F(PreviewWebSocketTest, StalledBrowserMissesFramesWhileTheOtherGetsEveryOne) {
  auto port = startServer();
  StalledWebSocket stalled(port);
  TestWebSocket browser(port, "/ws");
  ASSERT_FALSE(browser.handshakeError());
  ASSERT_TRUE(waitFor([&] { return socket_->sessionCount() == 2; }));

  // Big previews: the stalled browser's buffers fill within a few dozen; then a few more while it misses them.
  int frames = 0;
  for (; frames < 300 && socket_->stats().messagesSkipped < 3; ++frames) {
    const int n = frames;
    auto began = std::chrono::steady_clock::now();
    socket_->broadcastPreviewFrame(n, input::makeVideoFrame(noiseFrame(640, 360, n), n));
    // A call that waited for the stalled browser would not return while it reads nothing; the limit leaves a
    // loaded machine room.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s) << "the input thread waited";
    auto message = browser.receive();
    ASSERT_TRUE(message) << "frame " << n;
    EXPECT_TRUE(message->first.starts_with("{\"device\":" + std::to_string(n) + ","));
  }
  ASSERT_GE(socket_->stats().messagesSkipped, 3) << "the stalled browser never missed a frame";
  EXPECT_EQ(socket_->stats().framesEncoded, frames) << "one encoding per frame for all browsers";
  // The frame that waited for the stalled browser was replaced by each newer one: it catches up on the newest.
  auto [received, last] = stalled.drain();
  EXPECT_LT(received, frames);
  EXPECT_EQ(last, frames - 1) << "the stalled browser was left with an older picture";
}

}  // namespace
}  // namespace tavo::rest::socket
