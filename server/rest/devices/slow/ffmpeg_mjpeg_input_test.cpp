#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/application.h"
#include "http/test_server.h"
#include "rest/devices/testing/feed_reader.h"

extern char** environ;

namespace tavo::rest {
namespace {

using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using testing::FeedReader;

// ffmpeg serving its test picture as a multipart MJPEG stream on 127.0.0.1, for one client; it ends by itself
// after a minute should the test not stop it.
class FfmpegCamera {
 public:
  FfmpegCamera() : port_(freePort()) {
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-re",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=640x360:rate=10",
                                     "-t",
                                     "60",
                                     "-f",
                                     "mpjpeg",
                                     "-content_type",
                                     "multipart/x-mixed-replace;boundary=ffmpeg",
                                     "-listen",
                                     "1",
                                     url()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    started_ = posix_spawnp(&pid_, "ffmpeg", &files, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
  }
  ~FfmpegCamera() {
    if (!started_) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  bool started() const { return started_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stream"; }
  // Waits until ffmpeg listens, without connecting: it serves only its first client.
  bool awaitListening(std::chrono::milliseconds wait) const {
    std::ostringstream local;
    local << "0100007F:" << std::uppercase << std::hex << std::setw(4) << std::setfill('0') << port_;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream table("/proc/net/tcp");
      for (std::string line; std::getline(table, line);) {
        if (line.find(local.str() + " 00000000:0000 0A") != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  static int freePort() {
    http::testing::net::io_context io;
    http::testing::net::ip::tcp::acceptor probe(io, {http::testing::net::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
  }

  int port_;
  pid_t pid_ = 0;
  bool started_ = false;
};

TEST(FfmpegMjpegInputTest, DeviceWithAnMjpegInputFromFfmpegStreamsAndCaptures) {
  FfmpegCamera camera;
  if (!camera.started()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(camera.awaitListening(std::chrono::seconds(5)));

  http::testing::TempDir dir;
  app::Application server(
      core::Configuration::fromEntries({{"http.host", "127.0.0.1"},
                                        {"http.port", "0"},
                                        {"http.ssl-port", "0"},
                                        {"tavosuite.user-dir", dir.path().string()},
                                        {"tavosuite.mdns.enabled", "false"},
                                        {"tavosuite.preferences-dir", (dir.path() / "prefs").string()}}));
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto send = [&](verb method, const std::string& target, std::string body = "") {
    return client.request(method, target, std::move(body), {{"Content-Type", "application/json"}});
  };
  auto id = json::parse(send(verb::post, "/api/devices/add").body())["id"].get<std::int64_t>();
  auto device = "/api/devices/" + std::to_string(id);
  auto patch = json({{"patch", {{"mjpegInput", {{"descriptor", {{"ip", camera.url()}, {"type", "RAW"}}}}}}}});
  ASSERT_EQ(send(verb::put, device, patch.dump()).result_int(), 200u);
  ASSERT_EQ(send(verb::post, device + "/INPUT_MJPEG/enable").result_int(), 204u);

  auto capture = send(verb::get, device + "/input/capture");
  for (int i = 0; i < 250 && capture.body() == "Input is not open"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    capture = send(verb::get, device + "/input/capture");
  }
  ASSERT_EQ(capture.result_int(), 200u) << capture.body();
  EXPECT_EQ(FeedReader::size(capture.body()), cv::Size(640, 360));

  FeedReader viewer(server.httpPort(), device + "/input/video");
  auto parts = viewer.parts(3, std::chrono::seconds(10));
  ASSERT_GE(parts.size(), 3u);
  for (const auto& part : parts) EXPECT_EQ(FeedReader::size(part), cv::Size(640, 360));
  server.stop();
}

}  // namespace
}  // namespace tavo::rest
