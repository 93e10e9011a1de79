/*
 * Starts the server as a child process for each test and drives it over HTTP, with fake capture
 * libraries in place of the NDI runtime and the DeckLink bridge. Scenarios go in as JSON through
 * environment variables, and the calls the server made come back as lines in log files. The order
 * is therefore fixed: set the environment, start the server, add and enable a device, then poll
 * its state or a log until the effect shows. Checks combine the HTTP answers, the decoded picture,
 * the number of stream parts and the logged calls.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "http/test_client.h"
#include "http/test_server.h"
#include "testing/server_process.h"

// Passed to posix_spawn so that the camera program inherits this process's environment.
extern char** environ;

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using ::testing::Contains;
using ::testing::HasSubstr;

// The built server program with the stand-in NDI runtime and DeckLink bridge where a user's would be: the NDI
// runtime from NDI_RUNTIME_DIR_V5, the bridge in the server's working folder. Each library logs its calls.
class CaptureLibrariesServerTest : public ::testing::Test {
 protected:
  ~CaptureLibrariesServerTest() override {
    // The server goes first, while its environment and folder still exist. The variables belong to
    // the whole test process, so without the loop below a setting such as VISCA_PORT would carry
    // over into the next test's server.
    server_.reset();
    for (const char* name :
         {"NDI_RUNTIME_DIR_V5", "TAVO_FAKE_NDI_SCENARIO", "TAVO_FAKE_NDI_LOG", "TAVO_FAKE_DECKLINK_SCENARIO",
          "TAVO_FAKE_DECKLINK_LOG", "VISCA_BIND_ADDRESS", "VISCA_PORT"}) {
      ::unsetenv(name);
    }
  }

  // `bridge`: copy the full stand-in bridge into each working folder.
  void start(const std::string& ndiFolder, const json& ndiScenario, const json& deckLinkScenario, bool bridge) {
    ::setenv("NDI_RUNTIME_DIR_V5", ndiFolder.c_str(), 1);
    ::setenv("TAVO_FAKE_NDI_SCENARIO", ndiScenario.dump().c_str(), 1);
    ::setenv("TAVO_FAKE_NDI_LOG", (dir_.path() / "ndi.log").c_str(), 1);
    ::setenv("TAVO_FAKE_DECKLINK_SCENARIO", deckLinkScenario.dump().c_str(), 1);
    ::setenv("TAVO_FAKE_DECKLINK_LOG", (dir_.path() / "bridge.log").c_str(), 1);
    // The variables above must be set before this point, since a child process gets its
    // environment when it is launched.
    std::string error;
    server_ = testing::startServerProcess(
        TAVO_RUNNER_PATH,
        [&](int attempt) {
          // Each start attempt has its own working folder, so the bridge has to be copied again
          // for each of them. Without `bridge` the path is returned with no library put there.
          auto folder = dir_.path() / ("server-" + std::to_string(attempt));
          if (bridge) {
            std::filesystem::create_directories(folder);
            std::filesystem::copy_file(std::string(TAVO_FAKE_DECKLINK_BRIDGE_DIR) + "/full/libdecklink_bridge.so",
                                       folder / "libdecklink_bridge.so",
                                       std::filesystem::copy_options::overwrite_existing);
          }
          return folder;
        },
        (dir_.path() / "assets").string(), error);
    // A failed ASSERT in a helper leaves just the helper, so each test checks HasFatalFailure()
    // after start() before it goes on.
    ASSERT_TRUE(server_) << error;
    // The client is optional because the port is not known until the server is up.
    client_.emplace(server_->httpPort(), 10s);
  }

  // A null body is sent as an empty string. The response comes back unchecked, for tests that
  // expect a refusal or a body that is not JSON.
  http::testing::TestResponse send(verb method, const std::string& target, const json& body = nullptr) {
    return client_->request(method, target, body.is_null() ? "" : body.dump(), {{"Content-Type", "application/json"}});
  }
  // Checks the status and parses the body. When the caller expects a status other than 200, such
  // as 204, the result is null JSON.
  json call(verb method, const std::string& target, const json& body = nullptr, unsigned status = 200) {
    auto response = send(method, target, body);
    EXPECT_EQ(response.result_int(), status) << target << ": " << response.body();
    return response.body().empty() || status != 200 ? json() : json::parse(response.body());
  }
  // A device with the input of `key` and its settings, enabled; its path.
  std::string inputDevice(const std::string& kind, const std::string& key, const json& settings) {
    auto id = call(verb::post, "/api/devices/add")["id"].get<std::int64_t>();
    auto device = "/api/devices/" + std::to_string(id);
    // The settings go in before the enable call, so the input starts with its descriptor already
    // in place.
    call(verb::put, device, {{"patch", {{key, settings}}}});
    call(verb::post, device + "/" + kind + "/enable", nullptr, 204);
    return device;
  }
  // A `kind` that is absent from the feedback reads as null, so comparing its state with "RUNNING"
  // is simply false and a waiting caller polls again.
  json feedback(const std::string& device, const std::string& kind) {
    return call(verb::get, device)["feedback"][kind];
  }
  template <typename Done>
  static bool waitUntil(Done done, std::chrono::seconds limit = 30s) {
    // The condition is tested before the clock, so it runs at least once, and one slow call to it
    // can overrun the limit.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  // Reads the file afresh on each call, so it can be polled while the server is writing. A file
  // that does not exist yet gives an empty list, and an empty prefix matches each line.
  std::vector<std::string> logged(const std::string& file, const std::string& prefix) const {
    std::ifstream in(dir_.path() / file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // Video frames the fake NDI runtime has handed over so far.
  long capturedVideoFrames() const {
    auto captures = logged("ndi.log", "recv_capture_v2 ");
    // The last five characters must be exactly " -> 1", the result for a video frame. A line
    // ending in " -> 10" ends in "-> 10" and is not counted.
    return std::count_if(captures.begin(), captures.end(), [](const std::string& line) {
      return line.size() > 5 && line.compare(line.size() - 5, 5, " -> 1") == 0;
    });
  }

  // The whole source picture: quadrants blue, green, red, white, nothing of the padding.
  void expectQuadrantCapture(const std::string& device) {
    auto capture = send(verb::get, device + "/input/capture");
    ASSERT_EQ(capture.result_int(), 200u) << capture.body();
    std::vector<std::uint8_t> bytes(capture.body().begin(), capture.body().end());
    cv::Mat picture = cv::imdecode(bytes, cv::IMREAD_COLOR);
    // Undecodable data gives an empty picture, which fails here. This has to stop the helper,
    // because the pixel reads below rely on the full size.
    ASSERT_EQ(picture.size(), cv::Size(1920, 1080));
    // The points are the quadrant centres: 480 and 1440 are a quarter and three quarters of 1920,
    // 270 and 810 the same of 1080. OpenCV stores pixels as blue, green, red, so {255, 0, 0} is
    // blue.
    const std::pair<cv::Point, cv::Vec3b> probes[] = {{{480, 270}, {255, 0, 0}},
                                                      {{1440, 270}, {0, 255, 0}},
                                                      {{480, 810}, {0, 0, 255}},
                                                      {{1440, 810}, {255, 255, 255}}};
    for (const auto& [at, colour] : probes) {
      auto pixel = picture.at<cv::Vec3b>(at);
      // A difference of up to 8 per channel is accepted, so 247 still passes for 255.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], colour[c], 8) << at;
    }
  }

  // The JPEG parts /input/video sends in `span`, read from a plain socket (the stream never ends).
  int videoParts(const std::string& device, std::chrono::milliseconds span) const {
    // Returns -1 when the connection fails and 0 when no part arrives, so a caller's check for
    // more than 0 catches both.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_->httpPort());
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    std::string request = "GET " + device + "/input/video HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string received;
    // The first part comes once the stream is subscribed; the count runs from there.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // npos means that no part has been seen yet.
    auto countFrom = std::string::npos;
    std::chrono::steady_clock::time_point countUntil;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      // The 100 ms timeout brings the loop back to its deadline check even when the server sends
      // nothing.
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[65536];
      auto got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
      if (countFrom == std::string::npos) {
        // The search covers everything received so far, so a header split over two reads is still
        // found.
        countFrom = received.find("Content-Type: image/jpeg");
        if (countFrom != std::string::npos) {
          countUntil = std::chrono::steady_clock::now() + span;
          // The time allowed for the first part gives way to the span. If the first part comes
          // after 2 s and the span is 3 s, reading ends at about 5 s, not at 10 s.
          deadline = countUntil;
        }
      }
    }
    ::close(fd);
    if (countFrom == std::string::npos) return 0;
    int parts = 0;
    // The search begins at the first header itself, so `parts` is at least 1 after the loop. With
    // 91 headers in all, the result is 90.
    for (auto at = received.find("Content-Type: image/jpeg", countFrom); at != std::string::npos;
         at = received.find("Content-Type: image/jpeg", at + 1)) {
      ++parts;
    }
    return parts - 1;  // the first marks the start
  }

  // Declared first and so destroyed last, after the client and the server that use the folder.
  http::testing::TempDir dir_;
  std::unique_ptr<testing::ServerProcess> server_;
  std::optional<http::testing::TestClient> client_;
};

// The descriptor leaves webControl and metadata null although the source in the first test
// announces both, so there the input has to find its source with the name alone.
const json kNdiInput = {{"descriptor", {{"name", "STUDIO (CAM 1)"}, {"webControl", nullptr}, {"metadata", nullptr}}},
                        {"crop", nullptr},
                        {"highBandwidth", false}};

TEST_F(CaptureLibrariesServerTest, AnNdiSourceRunsAtHalfItsRateIsCapturedWholeAndListed) {
  // The stride of 7744 is 64 bytes more than 1920 pixels of 4 bytes (7680). Code that took rows as
  // tightly packed would shift each row and fail the quadrant check.
  json source = {{"name", "STUDIO (CAM 1)"},
                 {"webControl", "http://127.0.0.1:8080/"},
                 {"video", {{"xres", 1920}, {"yres", 1080}, {"stride", 7744}, {"rate", {60, 1}}}},
                 {"script", {{{"metadata", "<ntk_ptz/>"}}, {{"video", 1000000}}}}};
  start(TAVO_FAKE_NDI_RUNTIME_DIR, {{"sources", {source}}}, json::object(), false);
  ASSERT_FALSE(HasFatalFailure());
  auto device = inputDevice("INPUT_NDI", "ndiInput", kNdiInput);
  // The text after << is evaluated on failure alone, so a passing run makes no extra request for
  // it.
  ASSERT_TRUE(waitUntil([&] { return feedback(device, "INPUT_NDI")["state"] == "RUNNING"; }))
      << feedback(device, "INPUT_NDI") << server_->warnings();
  expectQuadrantCapture(device);
  // 60 frames a second come in, every second one goes out. Held up, the fake hands over the frames that fell due
  // at once, so the parts are weighed against the frames captured meanwhile, not against the clock. The first
  // viewer is sent the frames the input held before it came, so the count is taken on a second one.
  videoParts(device, 1s);
  // Read after the first viewer has finished and before the second connects, so the difference
  // spans the whole of the second call.
  const auto capturedBefore = capturedVideoFrames();
  auto parts = videoParts(device, 3s);
  const auto captured = capturedVideoFrames() - capturedBefore;
  EXPECT_GT(parts, 0);
  // With 180 frames captured the limit is 93: 90 for every second frame, plus 3 for frames that
  // straddle the edges of the window. Passing on all 180 would fail.
  EXPECT_LE(parts, captured / 2 + 3) << "the input passed on more than every second frame of " << captured;
  EXPECT_THAT(logged("ndi.log", "recv_create_v3"),
              Contains("recv_create_v3 source=\"STUDIO (CAM 1)\" color_format=0 bandwidth=0 allow_video_fields=1"));

  // Changing the setting on a running input must create a new receiver. The earlier line has
  // bandwidth=0, which does not match the prefix below, so it cannot end the wait.
  auto high = kNdiInput;
  high["highBandwidth"] = true;
  call(verb::put, device, {{"patch", {{"ndiInput", high}}}});
  EXPECT_TRUE(waitUntil([&] {
    return !logged("ndi.log", "recv_create_v3 source=\"STUDIO (CAM 1)\" color_format=0 bandwidth=100").empty();
  }));
  // The outer braces make an array with one object. The metadata expected here is what the source
  // sent through its script. Key order counts, because ordered_json compares objects in order.
  const json listed = {
      {{"name", "STUDIO (CAM 1)"}, {"webControl", "http://127.0.0.1:8080/"}, {"metadata", "<ntk_ptz/>"}}};
  EXPECT_EQ(call(verb::get, "/api/devices/discover/ndi"), listed);
}

TEST_F(CaptureLibrariesServerTest, ADeckLinkCardRunsIsCapturedWholeAndReleasedWhenDisabled) {
  // The persistentId ties the test together: the card has it here, the device descriptor asks for
  // it, and the logged create call must carry it. The rowBytes value is 16 more than 1920 times 3,
  // so rows are padded here too.
  json card = {{"devices", {{{"model", "Mini Recorder"}, {"display", "Cam A"}, {"persistentId", 4242}}}},
               {"frames", {{"width", 1920}, {"height", 1080}, {"rowBytes", 5776}, {"rate", 60}}}};
  // Nothing creates the "no-ndi" folder, so the NDI runtime cannot be found there.
  start((dir_.path() / "no-ndi").string(), json::object(), card, true);
  ASSERT_FALSE(HasFatalFailure());
  auto device = inputDevice(
      "INPUT_DECKLINK", "deckLinkInput",
      {{"descriptor", {{"persistentId", 4242}, {"index", 0}, {"modelName", "Mini Recorder"}, {"displayName", "Cam A"}}},
       {"crop", nullptr}});
  ASSERT_TRUE(waitUntil([&] { return feedback(device, "INPUT_DECKLINK")["state"] == "RUNNING"; }))
      << feedback(device, "INPUT_DECKLINK") << server_->warnings();
  expectQuadrantCapture(device);
  // As in the NDI test, a first viewer takes the frames already held, and its count is dropped.
  videoParts(device, 1s);
  auto parts = videoParts(device, 3s);
  EXPECT_GT(parts, 0);
  // The session is limited to 30 frames a second, so about 90 parts are due in 3 s and 99 leaves a
  // tenth of slack. The card's full 60 a second would give about 180.
  EXPECT_LE(parts, 3 * 33);

  call(verb::post, device + "/INPUT_DECKLINK/disable", nullptr, 204);
  // The log is polled until the release shows up, and then read once so that the checks below
  // share one snapshot.
  ASSERT_TRUE(waitUntil([&] { return !logged("bridge.log", "release_decklink_session_handle").empty(); }));
  auto calls = logged("bridge.log", "");
  auto created = std::find(calls.begin(), calls.end(), "create_decklink_session_by_persistent_id 4242");
  // Five calls to start, one to stop and one to release make 7. This also guards the range of five
  // below: if the create call is missing, the distance is 0 and the test stops here.
  ASSERT_GE(std::distance(created, calls.end()), 7) << ::testing::PrintToString(calls);
  // The order is part of the check: callback, format and frame limit are all set before capture
  // starts.
  EXPECT_THAT(std::vector<std::string>(created, created + 5),
              ::testing::ElementsAre("create_decklink_session_by_persistent_id 4242", "set_frame_callback_for_session",
                                     "set_output_format_for_session 2", "set_frame_limit_fps_for_session 30.0",
                                     "start_capture_for_session"));
  EXPECT_THAT(calls, Contains("stop_capture_for_session"));
  // Nothing may be called after the release, which has to be the last line of the log.
  EXPECT_EQ(calls.back(), "release_decklink_session_handle");

  // Discovery reports the cards as unavailable although the bridge has just captured from one. The
  // missing list_devices line shows that the answer came without asking the bridge.
  EXPECT_EQ(call(verb::get, "/api/devices/discover/decklink/availability"), json::parse(R"({"available": false})"));
  auto refused = send(verb::get, "/api/devices/discover/decklink");
  EXPECT_EQ(refused.result_int(), 400u);
  EXPECT_EQ(refused.body(), "DeckLink not available on this device.");
  EXPECT_TRUE(logged("bridge.log", "list_devices").empty());
}

TEST_F(CaptureLibrariesServerTest, WithoutEitherLibraryTheInputsSayWhyAndDiscoveryAnswers400) {
  start((dir_.path() / "no-ndi").string(), json::object(), json::object(), false);
  ASSERT_FALSE(HasFatalFailure());
  auto ndi = inputDevice("INPUT_NDI", "ndiInput", kNdiInput);
  auto card = inputDevice(
      "INPUT_DECKLINK", "deckLinkInput",
      {{"descriptor", {{"persistentId", 4242}, {"index", 0}, {"modelName", "Mini Recorder"}, {"displayName", "Cam A"}}},
       {"crop", nullptr}});
  // The state is awaited before the message is read, since enabling answers 204 even though the
  // input then fails.
  ASSERT_TRUE(waitUntil([&] { return feedback(ndi, "INPUT_NDI")["state"] == "ERROR"; }));
  EXPECT_EQ(feedback(ndi, "INPUT_NDI")["message"], "An error occurred: NDI runtime not available");
  ASSERT_TRUE(waitUntil([&] { return feedback(card, "INPUT_DECKLINK")["state"] == "ERROR"; }));
  // The DeckLink message names the card by its displayName and also the library file that was not
  // found.
  EXPECT_EQ(feedback(card, "INPUT_DECKLINK")["message"],
            "An error occurred: Could not start DeckLink input Cam A: Native library not found: libdecklink_bridge.so");
  auto refused = send(verb::get, "/api/devices/discover/ndi");
  EXPECT_EQ(refused.result_int(), 400u);
  EXPECT_EQ(refused.body(), "NDI not available on this device.");
}

// The fake VISCA camera program, its output in a file; stopped when destroyed.
class CameraProcess {
 public:
  CameraProcess(const std::string& address, std::uint16_t port, const std::filesystem::path& output) {
    std::vector<std::string> args = {TAVO_FAKE_VISCA_CAMERA_PATH, "--address", address, "--port", std::to_string(port)};
    // The pointers refer to the strings in `args`, which must stay unchanged until the spawn. The
    // list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Actions run in the order they are added: standard output is opened on the file first, then
    // standard error is made a copy of it, so both land in the same file.
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // posix_spawn returns 0 on success and an error number otherwise. It does not search PATH, so
    // the program is given as a path.
    started_ = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
  }
  ~CameraProcess() {
    // Without a child pid_ is still 0, and kill with 0 would signal the test's own process group.
    // The waitpid after the signal keeps a finished child from lingering as a zombie.
    if (!started_) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return started_; }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
};

// A VISCA_NDI job reaches its camera (the fake camera program) over VISCA and sends its first speed, -48 of 48,
// through the stand-in NDI runtime to the one matching source; a stop ends it at once.
TEST_F(CaptureLibrariesServerTest, AViscaNdiPanJobSendsItsFirstSpeedAsNdiMetadata) {
  std::random_device random;
  auto block = std::uniform_int_distribution<int>(1, 250)(random);
  auto port = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(20000, 60000)(random));
  auto host = [&](int last) { return "127.77." + std::to_string(block) + "." + std::to_string(last); };
  CameraProcess camera(host(2), port, dir_.path() / "camera.txt");
  ASSERT_TRUE(camera.started());
  ::setenv("VISCA_BIND_ADDRESS", host(1).c_str(), 1);
  ::setenv("VISCA_PORT", std::to_string(port).c_str(), 1);
  // The VISCA variables are set before this call so that the server inherits them.
  start(TAVO_FAKE_NDI_RUNTIME_DIR, {{"sources", {{{"name", "Studio CAM 1 (PTZ)"}}}}}, json::object(), false);
  ASSERT_FALSE(HasFatalFailure());

  // The substring decodes to "cam 1" while the source is called "Studio CAM 1 (PTZ)", so the match
  // has to ignore case.
  auto started = send(verb::post, "/api/ptz/calibration/start?vendor=VISCA_NDI&ip=" + host(2) +
                                      "&dimension=PAN&ndiSourceNameSubstring=cam%201");
  ASSERT_EQ(started.result_int(), 200u) << started.body();
  ASSERT_TRUE(waitUntil([&] { return !logged("ndi.log", "send_metadata").empty(); }))
      << call(verb::get, "/api/ptz/calibration/0") << server_->warnings();
  // The speed is sent as a fraction of the maximum: -48 / 48 is -1.000000. Tilt stays at 0 because
  // the job covers the PAN dimension.
  EXPECT_EQ(logged("ndi.log", "send_metadata").front(),
            R"(send_metadata <ntk_ptz_pan_tilt_speed pan_speed="-1.000000" tilt_speed="0.000000"/>)");
  // The job must still be running here, or the stop below would prove nothing.
  EXPECT_EQ(call(verb::get, "/api/ptz/calibration/0")["status"], "RUNNING");

  call(verb::post, "/api/ptz/calibration/stop?index=0", nullptr, 204);
  // The stop call may answer before the job has wound down, so completedAt is awaited before the
  // final status is read.
  EXPECT_TRUE(waitUntil([&] { return !call(verb::get, "/api/ptz/calibration/0")["completedAt"].is_null(); }));
  EXPECT_EQ(call(verb::get, "/api/ptz/calibration/0")["status"], "STOPPED");
}

}  // namespace
}  // namespace tavo::rest
