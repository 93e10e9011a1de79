/*
 * Runs the real server with ffmpeg as a device's MJPEG source and reads the picture back in two
 * ways, as a single capture and as a video feed. The device is added, pointed at the camera's URL
 * and enabled over REST; the capture is then polled until the input is open, and only after that
 * is the feed read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/application.h"
#include "http/test_server.h"
#include "rest/devices/testing/feed_reader.h"
#include "testing/ffmpeg_camera.h"

namespace tavo::rest {
namespace {

using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using tavo::testing::FfmpegCamera;
using testing::FeedReader;

TEST(FfmpegMjpegInputTest, DeviceWithAnMjpegInputFromFfmpegStreamsAndCaptures) {
  FfmpegCamera camera;
  // A missing ffmpeg skips the test, while one that starts but does not listen within five seconds
  // fails it.
  if (!camera.started()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(camera.awaitListening(std::chrono::seconds(5)));

  // Declared before the server, so it is destroyed after it.
  http::testing::TempDir dir;
  // Port 0 lets the system pick a free port, so the client asks for httpPort() after the start.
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
  // The outer braces make an object with the key "patch"; without them the pair would become a
  // two-element array.
  auto patch = json({{"patch", {{"mjpegInput", {{"descriptor", {{"ip", camera.url()}, {"type", "RAW"}}}}}}}});
  ASSERT_EQ(send(verb::put, device, patch.dump()).result_int(), 200u);
  ASSERT_EQ(send(verb::post, device + "/INPUT_MJPEG/enable").result_int(), 204u);

  auto capture = send(verb::get, device + "/input/capture");
  // Up to 250 pauses of 20 ms, about five seconds plus the requests' own time. Any other answer
  // ends the loop at once, so a different error shows up in the assertion below with its body.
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
