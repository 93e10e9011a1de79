#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/application.h"
#include "http/test_server.h"
#include "rest/devices/testing/feed_reader.h"
#include "rest/testing/rest_answers.h"
#include "testing/fake_mjpeg_camera.h"
#include "testing/sample_jpeg.h"

namespace tavo::rest {
namespace {

using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using rest::testing::parseJson;
using testing::FeedReader;

// The input endpoints in the real server with the real video input components: the dummy source and an MJPEG
// camera on loopback.
class InputResourceAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.emplace(configuration());
    server_->start();
    client_.emplace(server_->httpPort());
  }
  core::Configuration configuration() { return testing::loopbackServerConfiguration(dir_.path()); }
  void restart() {
    client_.reset();
    server_.reset();
    SetUp();
  }

  http::testing::TestResponse send(verb method, const std::string& target, std::string body = "") {
    return client_->request(method, target, std::move(body), {{"Content-Type", "application/json"}});
  }
  json call(verb method, const std::string& target, std::string body = "", unsigned status = 200) {
    auto response = send(method, target, std::move(body));
    EXPECT_EQ(response.result_int(), status) << target << ": " << response.body();
    return response.body().empty() ? json() : parseJson(response.body());
  }
  std::string device(std::int64_t id, const std::string& rest = "") {
    return "/api/devices/" + std::to_string(id) + rest;
  }
  std::int64_t newDevice() { return call(verb::post, "/api/devices/add")["id"].get<std::int64_t>(); }
  // A capture once the source is open; the component opens it on its own thread after enabling.
  http::testing::TestResponse captureWhenOpen(std::int64_t id) {
    auto response = send(verb::get, device(id, "/input/capture"));
    for (int i = 0; i < 100 && response.body() == "Input is not open"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      response = send(verb::get, device(id, "/input/capture"));
    }
    return response;
  }

  http::testing::TempDir dir_;
  std::optional<app::Application> server_;
  std::optional<http::testing::TestClient> client_;
};

TEST_F(InputResourceAppTest, EnabledDummyInputStreamsDownsizedPartsAndCapturesFullResolution) {
  auto id = newDevice();
  call(verb::post, device(id, "/add"), R"(["INPUT_DUMMY"])");
  call(verb::post, device(id, "/INPUT_DUMMY/enable"), "", 204);

  auto capture = captureWhenOpen(id);
  ASSERT_EQ(capture.result_int(), 200u) << capture.body();
  EXPECT_EQ(capture[http::testing::bhttp::field::content_type], "image/jpeg");
  EXPECT_EQ(FeedReader::size(capture.body()), cv::Size(1280, 720));

  // Two viewers share the feed; each gets parts of at most 640 pixels width.
  FeedReader first(server_->httpPort(), device(id, "/input/video"));
  FeedReader second(server_->httpPort(), device(id, "/input/video"));
  auto head = first.head();
  EXPECT_THAT(head, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(head, ::testing::HasSubstr("Content-Type: multipart/x-mixed-replace;boundary=--boundary\r\n"));
  EXPECT_THAT(head, ::testing::HasSubstr("Cache-Control: no-cache, private\r\n"));
  for (auto* viewer : {&first, &second}) {
    auto parts = viewer->parts(3);
    ASSERT_GE(parts.size(), 3u);
    for (const auto& part : parts) EXPECT_EQ(FeedReader::size(part), cv::Size(640, 360));
  }
}

TEST_F(InputResourceAppTest, RefusesMissingDevicesInputsAndSources) {
  auto bare = newDevice();
  auto audio = newDevice();
  call(verb::post, device(audio, "/add"), R"(["INPUT_AUDIO"])");
  auto disabled = newDevice();
  call(verb::post, device(disabled, "/add"), R"(["INPUT_DUMMY"])");
  auto unnamed = newDevice();
  call(verb::put, device(unnamed), R"({"patch": {"dummyInput": {"descriptor": null}}})");
  call(verb::post, device(unnamed, "/INPUT_DUMMY/enable"), "", 204);

  const auto noVideoInput = [](std::int64_t id, const std::string& components) {
    return "No video input installed on device Device{id=" + std::to_string(id) + ", name=New Device, components=[" +
           components + "]}";
  };
  struct Case {
    std::string target;
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {device(99, "/input/video"), 404, "Device not found"},
      {device(99, "/input/capture"), 404, "Device not found"},
      {device(bare, "/input/video"), 400, noVideoInput(bare, "")},
      {device(bare, "/input/capture"), 400, noVideoInput(bare, "")},
      {device(audio, "/input/video"), 400, noVideoInput(audio, "INPUT_AUDIO")},
      {device(audio, "/input/capture"), 400, noVideoInput(audio, "INPUT_AUDIO")},
      {device(disabled, "/input/capture"), 400, "Input is not open"},
      {device(unnamed, "/input/capture"), 400, "No input descriptor"},
  };
  for (const auto& c : cases) {
    auto response = send(verb::get, c.target);
    EXPECT_EQ(response.result_int(), c.status) << c.target;
    EXPECT_EQ(response.body(), c.body) << c.target;
  }

  // An input without frames answers and stays open, sending nothing.
  FeedReader quiet(server_->httpPort(), device(disabled, "/input/video"));
  EXPECT_THAT(quiet.head(), ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(quiet.parts(1, std::chrono::milliseconds(300)), ::testing::IsEmpty());
}

TEST_F(InputResourceAppTest, MjpegCameraWithLoginIsWatchedAndItsPasswordKeptButNeverShown) {
  testing_support::FakeMjpegCamera camera(testing_support::FakeMjpegCamera::with([](auto& options) {
    options.auth = testing_support::FakeMjpegCameraOptions::Auth::basic;
    options.frames = {testing_support::sampleJpeg(1920, 1080)};
  }));
  auto id = newDevice();
  auto shown = call(verb::put, device(id),
                    json({{"patch",
                           {{"mjpegInput",
                             {{"descriptor",
                               {{"ip", camera.url()},
                                {"type", "RAW"},
                                {"credentials", {{"username", "admin"}, {"password", "secret"}}}}}}}}}})
                        .dump());
  auto settings = shown["components"]["mjpegInput"];
  EXPECT_TRUE(settings["descriptor"]["credentials"]["password"].is_null()) << settings;
  // The settings as shown go back unchanged: the stored password stays.
  call(verb::put, device(id), json({{"patch", {{"mjpegInput", settings}}}}).dump());
  restart();

  call(verb::post, device(id, "/INPUT_MJPEG/enable"), "", 204);
  auto capture = captureWhenOpen(id);
  ASSERT_EQ(capture.result_int(), 200u) << capture.body();
  EXPECT_EQ(FeedReader::size(capture.body()), cv::Size(1920, 1080));
  EXPECT_GE(camera.streamsStarted(), 1);
  FeedReader viewer(server_->httpPort(), device(id, "/input/video"));
  auto parts = viewer.parts(2);
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(FeedReader::size(parts[0]), cv::Size(640, 360));
}

}  // namespace
}  // namespace tavo::rest
