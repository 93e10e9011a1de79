/*
 * Starts the whole server on another thread, learns its port from the log and asks it to shut down
 * over HTTP. A request without credentials must leave it running; one with them must make run()
 * return 0.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <future>
#include <regex>

#include "app/application.h"
#include "core/base64.h"
#include "core/logging.h"
#include "http/test_server.h"

namespace tavo::app {
namespace {
using namespace http::testing;

// Log text that a test may read while the server's threads still log.
class SharedLogSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Takes the mutex that base_sink holds while it calls sink_it_, and returns a copy, so no
  // half-written message is seen.
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  // Called with mutex_ already held by base_sink; locking it again here would deadlock.
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    text_.append(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

// The launcher's stop: POST /api/system/shutdown through the whole server, behind the configured credentials.
TEST(SystemShutdownTest, ShutdownRequestEndsRunWithStatusZeroOnlyWithCredentials) {
  TempDir dir;
  // The temporary stream is closed at the end of the statement, so the credentials are on disk
  // before the server reads them.
  std::ofstream(dir.path() / "user.properties") << "launcher=secret";
  auto sink = std::make_shared<SharedLogSink>();
  core::setExtraLogSink(sink);
  // Port 0 lets the system choose a free port, which is why the test has to find the real one in
  // the log.
  Application application(
      core::Configuration::fromEntries({{"http.host", "127.0.0.1"},
                                        {"http.port", "0"},
                                        {"http.ssl-port", "0"},
                                        {"tavosuite.user-dir", dir.path().string()},
                                        {"tavosuite.mdns.enabled", "false"},
                                        {"tavosuite.preferences-dir", (dir.path() / "prefs").string()}}));
  auto status = std::async(std::launch::async, [&] { return application.run(); });

  std::string text;
  std::smatch match;
  std::regex listening("Listening on: http://127\\.0\\.0\\.1:(\\d+) ");
  // Up to 500 rounds of 10 ms, about five seconds. match keeps iterators into text, so text lives
  // outside the loop and stays unchanged until the port is read.
  for (int i = 0; i < 500; ++i) {
    text = sink->text();
    if (std::regex_search(text, match, listening)) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(match.empty()) << text;
  auto port = static_cast<std::uint16_t>(std::stoi(match[1].str()));

  TestClient client(port);
  EXPECT_EQ(client.request(bhttp::verb::post, "/api/system/shutdown", "").result_int(), 401);
  // A timeout is the wanted result: run() has not returned 200 ms after the refused request.
  EXPECT_EQ(status.wait_for(200ms), std::future_status::timeout) << "the server keeps running";
  auto answer = client.request(bhttp::verb::post, "/api/system/shutdown", "",
                               {{"Authorization", "Basic " + core::encodeBase64("launcher:secret")}});
  EXPECT_EQ(answer.result_int(), 204);
  ASSERT_EQ(status.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(status.get(), 0);
  core::setExtraLogSink(nullptr);
  EXPECT_NE(sink->text().find("Shutdown REST endpoint called"), std::string::npos);
}

}  // namespace
}  // namespace tavo::app
