/*
 * Starts a whole application on the loopback address and checks over real connections that both
 * event streams and the preview WebSocket answer.
 */
#include <gtest/gtest.h>

#include "app/application.h"
#include "http/test_server.h"

namespace tavo::app {
namespace {
using namespace http::testing;

TEST(LiveChannelsTest, ServerOffersTheThreeLiveChannels) {
  // Declared before the application, so it is destroyed after it and the user and preferences
  // directories outlast the server.
  TempDir dir;
  Application application(
      core::Configuration::fromEntries({{"http.host", "127.0.0.1"},
                                        {"http.port", "0"},
                                        {"http.ssl-port", "0"},
                                        {"tavosuite.user-dir", dir.path().string()},
                                        {"tavosuite.mdns.enabled", "false"},
                                        {"tavosuite.preferences-dir", (dir.path() / "prefs").string()}}));
  application.start();
  // A fresh client for each path, since an event stream keeps its connection occupied.
  for (const std::string path : {"/api/stream/gui", "/api/state"}) {
    SCOPED_TRACE(path);
    TestClient client(application.httpPort());
    client.writeRaw("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    // Reads only up to the blank line that ends the headers, because an event stream has no end to
    // wait for.
    auto head = client.readRawUntil([](const std::string& raw) { return raw.find("\r\n\r\n") != std::string::npos; });
    EXPECT_NE(head.find("HTTP/1.1 200 OK"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
  }
  // A completed handshake is enough here; no preview frame is awaited.
  TestWebSocket preview(application.httpPort(), "/ws");
  EXPECT_FALSE(preview.handshakeError());
  application.stop();
}

}  // namespace
}  // namespace tavo::app
