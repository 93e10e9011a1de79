#include "app/application.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <regex>
#include <sstream>

#include "core/logging.h"
#include "http/test_io.h"
#include "http/test_server.h"

namespace tavo::app {
namespace {
using namespace http::testing;

class ApplicationTest : public ::testing::Test {
 protected:
  ApplicationTest() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(log_)) { core::setExtraLogSink(sink_); }
  ~ApplicationTest() override { core::setExtraLogSink(nullptr); }

  core::Configuration configuration(const std::string& port = "0") {
    return core::Configuration::fromEntries({{"http.host", "127.0.0.1"},
                                             {"http.port", port},
                                             {"http.ssl-port", "0"},
                                             {"tavosuite.user-dir", dir_.path().string()},
                                             {"tavosuite.mdns.enabled", "false"},
                                             {"tavosuite.preferences-dir", (dir_.path() / "prefs").string()}});
  }

  TempDir dir_;
  std::ostringstream log_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST_F(ApplicationTest, StartsOnEphemeralPortsPrintsTheStartLineAndServesBothPorts) {
  Application application(configuration());
  application.start();
  ASSERT_NE(application.httpPort(), 0);
  ASSERT_NE(application.httpsPort(), 0);

  std::regex startLine(
      "INFO  \\[tavo\\.app\\] \\(\\S+\\) TavoSuite 1\\.3\\.2\\.1 (debug|release) started in "
      "\\d+\\.\\d{3}s\\. Listening on: http://127\\.0\\.0\\.1:" +
      std::to_string(application.httpPort()) +
      " and https://127\\.0\\.0\\.1:" + std::to_string(application.httpsPort()) + "\n");
  EXPECT_TRUE(std::regex_search(log_.str(), startLine)) << log_.str();
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "keystore.p12"));

  TestClient plain(application.httpPort());
  auto api = plain.get("/api/anything");
  EXPECT_EQ(api.result_int(), 404);
  EXPECT_EQ(api.body(), "");
  auto page = plain.get("/");
  EXPECT_EQ(page.result_int(), 200);
  EXPECT_NE(page.body().find("TavoSuite"), std::string::npos);
  TlsTestClient secure(application.httpsPort());
  EXPECT_EQ(secure.get("/").body(), page.body());

  application.stop();
  EXPECT_TRUE(plain.closedByServer(2s));
}

TEST_F(ApplicationTest, TakenPortIsReportedAndRunFails) {
  net::io_context io;
  net::ip::tcp::acceptor taken(io, {net::ip::make_address("127.0.0.1"), 0});
  auto port = std::to_string(taken.local_endpoint().port());
  Application application(configuration(port));
  EXPECT_EQ(application.run(), 1);
  EXPECT_NE(log_.str().find("ERROR [tavo.app]"), std::string::npos) << log_.str();
  EXPECT_NE(log_.str().find("One or more of the following ports are already in use or not allowed: " + port + ", 0"),
            std::string::npos)
      << log_.str();
}

}  // namespace
}  // namespace tavo::app
