#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "app/application.h"
#include "devices/testing/log_capture.h"
#include "http/test_server.h"
#include "rest/testing/rest_answers.h"
#include "testing/ffmpeg_camera.h"

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using rest::testing::parseJson;
using tavo::testing::FfmpegCamera;

std::string slideFont() {
  std::array<char, 512> buffer{};
  std::string path;
  if (FILE* pipe = popen("fc-match -f '%{file}' 'DejaVu Sans:bold' 2>/dev/null", "r")) {
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) path += buffer.data();
    pclose(pipe);
  }
  return path;
}

// Four slides of 3 s each, over and over: "Agenda 2024", "Kaffee Pause", 26 digits, black.
std::string slideShow(const std::string& font) {
  auto text = [&](const std::string& words, const std::string& when) {
    return ",drawtext=fontfile=" + font + ":text='" + words +
           "':fontcolor=black:fontsize=h/10:x=(w-text_w)/2:y=(h-text_h)/2:enable='" + when + "'";
  };
  return "color=c=white:s=1280x720:rate=10" + text("Agenda 2024", "lt(mod(t,12),3)") +
         text("Kaffee Pause", "between(mod(t,12),3,5.999)") +
         text("12345678901234567890123456", "between(mod(t,12),6,8.999)") +
         ",drawbox=c=black:t=fill:enable='gte(mod(t,12),9)'";
}

// What the process writes to its standard error while it lives goes to a file instead.
class StderrToFile {
 public:
  explicit StderrToFile(const std::filesystem::path& file) : saved_(dup(2)) {
    std::fflush(stderr);
    FILE* target = std::fopen(file.c_str(), "w");
    dup2(fileno(target), 2);
    std::fclose(target);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

// The whole server on ffmpeg's slide show over MJPEG, with the real cut detector and Tesseract, and no assets
// folder of its own (the system's language data is found).
TEST(PresentationSlidesTest, AnalyserReadsTheSlidesOfAnMjpegFeedInTheirOrder) {
  const std::string font = slideFont();
  if (font.empty() || !std::filesystem::exists(font)) GTEST_SKIP() << "DejaVu Sans Bold is not installed";
  FfmpegCamera camera(slideShow(font));
  if (!camera.started()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(camera.awaitListening(5s));

  http::testing::TempDir dir;
  devices::testing::LogCapture log;
  std::optional<StderrToFile> quietStderr(dir.path() / "stderr.txt");
  app::Application server(testing::loopbackServerConfiguration(dir.path()).with("tavosuite.assets-dir", ""));
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto send = [&](verb method, const std::string& target, std::string body = "") {
    return client.request(method, target, std::move(body), {{"Content-Type", "application/json"}});
  };
  http::testing::TestClient stateClient(server.httpPort());
  stateClient.writeRaw("GET /api/state HTTP/1.1\r\nHost: x\r\n\r\n");
  std::jthread stateReader([&] { stateClient.readRawUntil([](const std::string&) { return false; }, 28s); });

  const auto id = parseJson(send(verb::post, "/api/devices/add").body())["id"].get<std::int64_t>();
  const auto device = "/api/devices/" + std::to_string(id);
  const auto patch =
      json({{"patch",
             {{"mjpegInput", {{"descriptor", {{"ip", camera.url()}, {"type", "RAW"}}}}},
              {"presentationAnalyzer",
               {{"ocrEnabled", true}, {"languages", {"DEU", "ENG"}}, {"inclusionKeywords", {"Agenda"}}}}}}});
  ASSERT_EQ(send(verb::put, device, patch.dump()).result_int(), 200u);
  ASSERT_EQ(send(verb::post, device + "/INPUT_MJPEG/enable").result_int(), 204u);
  ASSERT_EQ(send(verb::post, device + "/PRESENTATION_ANALYZER/enable").result_int(), 204u);
  // Automatic cutting hears of every slide through the device's presentation role.
  ASSERT_EQ(send(verb::post, device + "/add", R"(["AUTO_CUT_PRESENTATION"])").result_int(), 200u);
  ASSERT_EQ(send(verb::post, device + "/AUTO_CUT_PRESENTATION/enable").result_int(), 204u);

  // The messages in the order they appear, each once per appearance, for two rounds of the show.
  std::vector<std::string> messages;
  const auto deadline = std::chrono::steady_clock::now() + 26s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto answer = parseJson(send(verb::get, device).body());
    auto feedback = answer["feedback"]["PRESENTATION_ANALYZER"];
    std::string message = feedback["message"].is_string() ? feedback["message"].get<std::string>() : "";
    if (!message.empty() && (messages.empty() || messages.back() != message)) messages.push_back(message);
    std::this_thread::sleep_for(100ms);
  }
  const std::vector<std::string> cycle = {"Detected inclusion keyword", "Detected excluded keyword",
                                          "Detected lots of numbers"};
  // Wherever the show was when reading began, each message is followed by the next slide's.
  const std::string seen = ::testing::PrintToString(messages);
  for (const auto& message : cycle)
    EXPECT_NE(std::find(messages.begin(), messages.end(), message), messages.end()) << seen;
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    const auto at = std::find(cycle.begin(), cycle.end(), messages[i]) - cycle.begin();
    EXPECT_EQ(messages[i + 1], cycle[(at + 1) % cycle.size()]) << seen;
  }

  // The live cut states follow the slides: after black a quiet frame, then a cut at each text slide with quiet
  // in between, the change to black a cut too, and black once ten black frames have passed.
  stateReader.join();
  std::vector<std::string> cuts;
  const std::regex cutState("\"target\":\"videoCut\",\"deviceId\":" + std::to_string(id) + ",\"state\":\"(\\w+)\"");
  const std::string raw = stateClient.raw();
  for (auto match = std::sregex_iterator(raw.begin(), raw.end(), cutState); match != std::sregex_iterator(); ++match) {
    cuts.push_back((*match)[1]);
  }
  const std::string sequence = ::testing::PrintToString(cuts);
  auto black = std::find(cuts.begin(), cuts.end(), "BLACK");
  ASSERT_NE(black, cuts.end()) << sequence;
  ASSERT_GE(std::distance(black, cuts.end()), 10) << sequence;
  EXPECT_EQ(std::vector<std::string>(black, black + 10),
            (std::vector<std::string>{"BLACK", "NONE", "CUT", "NONE", "CUT", "NONE", "CUT", "NONE", "CUT", "BLACK"}))
      << sequence;

  // The slide with the excluded word reaches automatic cutting with its reading.
  std::istringstream lines(raw);
  bool excluded = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"target\":\"autoCutEvent\",\"deviceId\":" + std::to_string(id)) == std::string::npos) continue;
    if (line.find("\"msg\":\"Slide changed [Exclusion Keyword Detected]\"") == std::string::npos) continue;
    excluded = true;
    EXPECT_THAT(line, ::testing::HasSubstr("\"type\":\"PRESENTATION_CHANGED\""));
    EXPECT_THAT(line, ::testing::HasSubstr("Kaffee Pause"));
    EXPECT_THAT(line, ::testing::HasSubstr("\"hasExclusionKeyword\":true"));
  }
  EXPECT_TRUE(excluded) << raw.substr(0, 4000);

  EXPECT_FALSE(log.matching("Detected text: Agenda 2024").empty());
  const auto metrics = send(verb::get, "/q/metrics").body();
  for (const char* name : {"\"cutDetectionQueue\"", "\"cutDetectionWorkers\"", "\"cutDetectionSkipped\"",
                           "\"prediction;type=CUT_DETECTION\"", "\"ocrDetectionQueue\"", "\"ocrDetectionWorkers\"",
                           "\"ocrDetectionSkipped\"", "\"prediction;type=OCR\""}) {
    EXPECT_THAT(metrics, ::testing::HasSubstr(name));
  }

  // An analyser without languages cannot start its recogniser.
  auto none = patch;
  none["patch"]["presentationAnalyzer"]["languages"] = json::array();
  const auto second = parseJson(send(verb::post, "/api/devices/add").body())["id"].get<std::int64_t>();
  const auto other = "/api/devices/" + std::to_string(second);
  ASSERT_EQ(send(verb::put, other, none.dump()).result_int(), 200u);
  ASSERT_EQ(send(verb::post, other + "/INPUT_MJPEG/enable").result_int(), 204u);
  ASSERT_EQ(send(verb::post, other + "/PRESENTATION_ANALYZER/enable").result_int(), 204u);
  json feedback;
  for (int i = 0; i < 100; ++i) {
    feedback = parseJson(send(verb::get, other).body())["feedback"]["PRESENTATION_ANALYZER"];
    if (feedback["state"] == "ERROR") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(feedback, json({{"state", "ERROR"}, {"message", "OCR initialization failed"}}));

  server.stop();
  quietStderr.reset();
  std::ifstream written(dir.path() / "stderr.txt");
  const std::string stderrText((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_THAT(stderrText, ::testing::Not(::testing::HasSubstr("Too few characters")));
  EXPECT_THAT(stderrText, ::testing::Not(::testing::HasSubstr("Failed loading language")));
}

}  // namespace
}  // namespace tavo::rest
