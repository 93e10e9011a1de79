#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "http/test_server.h"
#include "rest/testing/live_state_reader.h"
#include "rest/testing/rest_answers.h"
#include "testing/alsa_capture_devices.h"
#include "testing/server_process.h"

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using Messages = std::vector<json>;
using tavo::testing::ServerProcess;

// Minimum and maximum are both one second, so a stage camera's time on programme is fixed and not
// chosen from a range. The timing text "1.0 1.0" awaited below depends on this.
constexpr const char* kFastCuts =
    R"({"programTimeOverride": {"minProgramTimeSeconds": 1, "maxProgramTimeSeconds": 1}})";

// The built server program with automatic cutting driven over REST, as the browser drives it.
class AutoCutServerTest : public ::testing::Test {
 protected:
  // The client goes first, so that its connection is gone before the server stops. server_ is null
  // when no start succeeded, hence the check.
  ~AutoCutServerTest() override {
    client_.reset();
    if (server_) server_->stop();
  }

  // A free port can be taken by another test before the server binds it: then again on others.
  void startServer(const std::string& assetsDir = "") {
    // Each attempt gets its own folder, server-0 to server-2, so nothing left by a failed start
    // reaches the next one. The loop ends as soon as server_ is set.
    for (int attempt = 0; attempt < 3 && !server_; ++attempt) {
      auto candidate = std::make_unique<ServerProcess>(TAVO_RUNNER_PATH,
                                                       dir_.path() / ("server-" + std::to_string(attempt)), assetsDir);
      if (candidate->awaitStarted(30s)) {
        server_ = std::move(candidate);
      } else {
        // Only the port clash leads to another attempt. Any other failed start ends the helper at
        // once and shows the server's log. ASSERT macros return from the function they stand in,
        // which is why this helper returns void.
        ASSERT_NE(candidate->log().find("One or more of the following ports"), std::string::npos) << candidate->log();
      }
    }
    ASSERT_TRUE(server_) << "the server found no free ports";
    client_ = std::make_unique<http::testing::TestClient>(server_->httpPort(), 10s);
  }

  testing::Answer call(verb method, const std::string& target, std::string body = "") {
    return testing::call(*client_, method, target, std::move(body));
  }
  // Creates an empty device, fills it in, then enables the role, so the role starts with its
  // settings already in place. The role is named twice: role is the path segment and roleKey the
  // key in the patch. The texts are spliced into the JSON unescaped, so settings must itself be
  // valid JSON and the names must hold no quotes. For "Stage A" on input "0" the body begins
  // {"name": "Stage A", "switcherInput": "0", "patch": {"stageAutoCut": and kFastCuts follows.
  std::int64_t addDevice(const std::string& name, const std::string& input, const std::string& role,
                         const std::string& roleKey, const std::string& settings) {
    auto id = call(verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
    auto device = "/api/devices/" + std::to_string(id);
    EXPECT_EQ(call(verb::put, device,
                   R"({"name": ")" + name + R"(", "switcherInput": ")" + input + R"(", "patch": {")" + roleKey +
                       R"(": )" + settings + "}}")
                  .status,
              200);
    EXPECT_EQ(call(verb::post, device + "/" + role + "/enable").status, 204);
    return id;
  }
  std::int64_t addStageCamera(const std::string& name, const std::string& input) {
    return addDevice(name, input, "AUTO_CUT_STAGE", "stageAutoCut", kFastCuts);
  }
  // Only disableOnManualCut varies between calls, so a second call during a run changes nothing
  // else.
  void configure(bool disableOnManualCut) {
    auto body = json{{"style", "GAMER"},
                     {"stageEnabled", true},
                     {"audienceEnabled", true},
                     {"presetDelay", 5000},
                     {"lockedTime", 0.5},
                     {"stageSchedulingPolicy", "ON_DEMAND"},
                     {"disableOnManualCut", disableOnManualCut}};
    ASSERT_EQ(call(verb::put, "/api/autocut/config", body.dump()).status, 204);
  }
  // Inputs are text here, so callers compare with "0" and not with 0.
  std::string program() { return call(verb::get, "/api/switcher").parsed()["programs"][0].get<std::string>(); }
  bool running() { return call(verb::get, "/api/autocut").parsed()["running"].get<bool>(); }

  // Automatic cutting's messages on /api/state carry no device: its events, decision lines and timing.
  std::unique_ptr<testing::LiveStateReader> readState(const std::string& target) {
    return std::make_unique<testing::LiveStateReader>(server_->httpPort(), target, -1);
  }
  // Keeps the order of the messages. Every message needs a type, and those of the wanted type a
  // textual msg, since a const json object does not add missing keys.
  static std::vector<std::string> texts(const Messages& messages, const std::string& type) {
    std::vector<std::string> found;
    for (const auto& message : messages) {
      if (message["type"] == type) found.push_back(message["msg"].get<std::string>());
    }
    return found;
  }
  // Joins the dumped values, so strings keep their quotes and numbers their decimals, as in
  // "STAGE" "LOCKED" 1.0 1.0 with the quotes included. Tests compare this text exactly or by its
  // beginning.
  static std::string timing(const json& state) {
    return state["state"].dump() + " " + state["subState"].dump() + " " + state["scheduledTime"].dump() + " " +
           state["remainingTime"].dump();
  }

  // Declared first and so destroyed last: the server's folders lie inside it and must outlast the
  // process.
  http::testing::TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<http::testing::TestClient> client_;
};

// Depends on json being ordered_json here, which keeps keys in the order they were read. The
// default nlohmann::json sorts them by name, and a check of the order would then prove nothing.
std::vector<std::string> keysOf(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The answer keeps the order the resource builds: the state first, then the configuration as its form lists it.
TEST_F(AutoCutServerTest, SettingsAnswerInTheirOwnOrder) {
  startServer();
  auto settings = call(verb::get, "/api/autocut");
  ASSERT_EQ(settings.status, 200);
  EXPECT_THAT(keysOf(settings.parsed()), ::testing::ElementsAre("running", "config")) << settings.body;
  EXPECT_THAT(keysOf(settings.parsed()["config"]),
              ::testing::ElementsAre("style", "stageEnabled", "presentationEnabled", "pipEnabled", "speakerEnabled",
                                     "audienceEnabled", "keepSpeaker", "keepPresentation", "presetDelay", "lockedTime",
                                     "stageSchedulingPolicy", "disableOnManualCut", "waitForHeadTrackingReadiness"))
      << settings.body;
}

// Three phases share one server and build on each other: the cameras alternate, a manual cut is
// adopted while the run goes on, and after a change of configuration a manual cut ends the run.
TEST_F(AutoCutServerTest, StageCamerasAlternateAndAManualCutIsAdoptedOrEndsTheRun) {
  startServer();
  ASSERT_EQ(call(verb::post, "/api/switcher/config", R"({"driver":"sim"})").status, 200);
  ASSERT_EQ(call(verb::post, "/api/switcher/connect").body, R"("CONNECTED")");
  // Puts Stage A's input on programme before the run, so that the first automatic cut can only go
  // to Stage B.
  ASSERT_EQ(call(verb::post, "/api/switcher/program/0").status, 204);
  // The ids are kept as text because the decision line awaited below contains them. With ids 1 and
  // 2 it reads "StageState[deviceId=1].STALE, s1 static, s2 static ->
  // StageState[deviceId=2].LOCKED".
  const auto a = std::to_string(addStageCamera("Stage A", "0"));
  const auto b = std::to_string(addStageCamera("Stage B", "6"));
  addDevice("Audience", "2", "AUTO_CUT_AUDIENCE", "audienceAutoCut", "{}");
  configure(false);
  // Both readers are opened before the start, so that the first decision and cut are not missed.
  auto events = readState("autoCutEvent");
  auto timings = readState("autoCutState");

  ASSERT_EQ(call(verb::put, "/api/autocut/start").status, 204);
  // Stage A is on programme at the start: its second runs out, and Stage B follows.
  const std::string toB = "StageState[deviceId=" + a + "].STALE, s" + a + " static, s" + b +
                          " static -> StageState[deviceId=" + b + "].LOCKED";
  // Waits for the decision and the cut that carries it out. Value only answers true or false and
  // records no failure, so the condition can be tried again as messages arrive.
  ASSERT_TRUE(events->readUntil(
      [&](const Messages& read) {
        return ::testing::Value(texts(read, "DEBUG"), ::testing::Contains(toB)) &&
               ::testing::Value(texts(read, "CUT"), ::testing::Contains("Cutting to Stage B"));
      },
      15s))
      << ::testing::PrintToString(events->messages());
  EXPECT_EQ(call(verb::get, "/api/autocut/history").parsed()[0]["msg"], "AutoCut is now running");
  ASSERT_TRUE(timings->readUntil(
      [&](const Messages& read) {
        // Scheduled and remaining time are equal, so this is a state that has just begun, with the
        // full second from kFastCuts ahead of it.
        for (const auto& state : read)
          if (timing(state) == R"("STAGE" "LOCKED" 1.0 1.0)") return true;
        return false;
      },
      10s))
      << ::testing::PrintToString(timings->messages());

  // A cut by hand to the audience is taken over, and a stage camera follows once its locked time is up.
  ASSERT_EQ(call(verb::post, "/api/switcher/program/2").status, 204);
  ASSERT_TRUE(timings->readUntil(
      [&](const Messages& read) {
        // rfind with position 0 tests how the text begins; the two times that follow are left
        // open.
        for (const auto& state : read)
          if (timing(state).rfind(R"("AUDIENCE" "LOCKED")", 0) == 0) return true;
        return false;
      },
      10s))
      << ::testing::PrintToString(timings->messages());
  std::string shown = "2";
  // Waits up to 100 times 100 ms, about 10 s, for the programme to leave the audience. Either
  // stage camera will do as the next one.
  for (int i = 0; i < 100 && shown == "2"; ++i) {
    std::this_thread::sleep_for(100ms);
    shown = program();
  }
  EXPECT_THAT(shown, ::testing::AnyOf("0", "6"));
  // The run must have survived the manual cut, which is what sets this phase apart from the next.
  EXPECT_TRUE(running());

  // Configured to give way to a manual cut, it ends the run and cuts no more.
  configure(true);
  ASSERT_EQ(call(verb::post, "/api/switcher/program/2").status, 204);
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    std::this_thread::sleep_for(100ms);
    ended = !running();
  }
  EXPECT_TRUE(ended);
  // Three seconds are three times a stage camera's time, long enough for a cut that was still
  // pending to show up.
  events->readFor(3s);
  EXPECT_EQ(program(), "2");
  const auto& read = events->messages();
  // Cuts before this message belong to the run and are expected, so only the messages from here on
  // are searched for further ones.
  auto stopped = std::find_if(read.begin(), read.end(), [](const json& message) {
    return message["type"] == "STATE_CHANGED" && message["msg"] == "AutoCut is now stopped";
  });
  ASSERT_NE(stopped, read.end()) << ::testing::PrintToString(read);
  EXPECT_EQ(texts(Messages(stopped, read.end()), "CUT"), std::vector<std::string>{}) << "no cut after the run ended";
  // The run is already over, and stopping it again must still answer 204.
  EXPECT_EQ(call(verb::put, "/api/autocut/stop").status, 204);
}

TEST_F(AutoCutServerTest, OneStageCameraWithoutFreeTimeWaitsStaleInsteadOfLooping) {
  startServer();
  ASSERT_EQ(call(verb::post, "/api/switcher/config", R"({"driver":"sim"})").status, 200);
  ASSERT_EQ(call(verb::post, "/api/switcher/connect").body, R"("CONNECTED")");
  ASSERT_EQ(call(verb::post, "/api/switcher/program/0").status, 204);
  addStageCamera("Stage A", "0");
  configure(false);
  auto timings = readState("autoCutState");
  ASSERT_EQ(call(verb::put, "/api/autocut/start").status, 204);
  // Listens for several times the camera's one second, so that a run going round its states would
  // be noticed.
  timings->readFor(4s);
  // Locked, free for no time, stale: and then nothing until something changes.
  std::vector<std::string> seen;
  for (const auto& state : timings->messages()) seen.push_back(timing(state));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), R"("STAGE" "STALE" -1.0 -1.0)") << ::testing::PrintToString(seen);
  // A loop would add messages for as long as the reader listens; a settled run stays within this
  // small bound.
  EXPECT_LE(seen.size(), 6u) << ::testing::PrintToString(seen);
  EXPECT_EQ(program(), "0");
  EXPECT_EQ(call(verb::put, "/api/autocut/stop").status, 204);
}

// The ATEM companion, installed where a normal server looks for it, records every command it is sent.
TEST_F(AutoCutServerTest, AtemCompanionIsSentTheAlternatingCuts) {
  // The companion lies under Resources, two levels up from the app/bin folder that the environment
  // variable names.
  const auto install = dir_.path() / "install";
  std::filesystem::create_directories(install / "app" / "bin");
  std::filesystem::create_directories(install / "Resources" / "atem-client");
  std::filesystem::create_symlink(TAVO_FAKE_ATEM_COMPANION, install / "Resources" / "atem-client" / "atem");
  const auto record = dir_.path() / "record.txt";
  ::setenv("FAKE_ATEM_RECORD", record.c_str(), 1);
  ::setenv("TAVOSUITE_RUNTIME_DIR", (install / "app" / "bin").c_str(), 1);
  // A child process takes its environment at launch, so the variables are set before this call.
  // The runtime folder is unset afterwards to keep it from servers started later by this test
  // program.
  startServer();
  ::unsetenv("TAVOSUITE_RUNTIME_DIR");

  ASSERT_EQ(call(verb::post, "/api/switcher/config", R"({"driver":"BM","properties":{"ip":"10.1.2.3"}})").status, 200);
  ASSERT_EQ(call(verb::post, "/api/switcher/connect").body, R"("CONNECTED")");
  addStageCamera("Stage A", "1");
  addStageCamera("Stage B", "3");
  configure(false);
  // The companion starts with input 1 on programme.
  for (int i = 0; i < 100 && program() != "1"; ++i) std::this_thread::sleep_for(50ms);
  // The expected order of cuts depends on this: from input 1 the first cut must go to 3.
  ASSERT_EQ(program(), "1");
  ASSERT_EQ(call(verb::put, "/api/autocut/start").status, 204);

  std::vector<std::string> cuts;
  // Reads the whole record again in each round, up to 150 times 100 ms, and clears the list first
  // so that no line counts twice.
  for (int i = 0; i < 150 && cuts.size() < 4; ++i) {
    std::this_thread::sleep_for(100ms);
    cuts.clear();
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("changeProgramInput", 0) == 0) cuts.push_back(line);
    }
  }
  EXPECT_EQ(call(verb::put, "/api/autocut/stop").status, 204);
  ASSERT_GE(cuts.size(), 4u) << ::testing::PrintToString(cuts);
  // Counting from 0, even cuts go to input 3 and odd ones to input 1, giving 3, 1, 3, 1. Only the
  // first four are compared, as more may be recorded before the stop.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(cuts[i], i % 2 == 0 ? "changeProgramInput 3 0" : "changeProgramInput 1 0")
        << ::testing::PrintToString(cuts);
  }
}

// A microphone whose analyser hears a capture device that ALSA makes out of a FIFO holds a line in the level
// filter, so it can be set as the dominant speaker by hand.
TEST_F(AutoCutServerTest, AMicrophoneThatHearsCanBeMadeTheDominantSpeaker) {
  tavo::testing::AlsaCaptureDevices devices;  // HOME names its folder, which the server inherits
  tavo::testing::FifoSignalWriter speech(devices.home() / "speech.fifo", 0.5, 440.0);
  devices.addDevice("tavofifo", speech.path(), 1);
  startServer(std::string(TAVO_TEST_MODELS_DIR) + "/assets");

  // Built without addDevice, which handles a single role: this device gets three in one patch.
  const auto mic = call(verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
  const auto device = "/api/devices/" + std::to_string(mic);
  auto updated = call(verb::put, device, R"({"name": "Lectern mic", "patch": {"audioInput": {"descriptor":
      {"name": "tavofifo", "hostApi": "ALSA", "channels": 1, "isDefaultHostApi": true}, "channel": 0},
      "audioAnalyzer": {}, "audioAutoCut": {"baseDecibels": -40}}})");
  ASSERT_EQ(updated.status, 200) << updated.body;
  for (const char* kind : {"INPUT_AUDIO", "AUDIO_ANALYZER", "AUTO_CUT_AUDIO"}) {
    ASSERT_EQ(call(verb::post, device + "/" + kind + "/enable").status, 204) << kind;
  }
  json feedback;
  // feedback starts as null, and indexing a null json value turns it into an object whose state is
  // null, so the first comparison is valid and simply unequal. The wait lasts up to 200 times 50
  // ms, about 10 s.
  for (int i = 0; i < 200 && feedback["state"] != "RUNNING"; ++i) {
    std::this_thread::sleep_for(50ms);
    feedback = call(verb::get, device).parsed()["feedback"]["AUTO_CUT_AUDIO"];
  }
  ASSERT_EQ(feedback["state"], "RUNNING") << feedback.dump();

  const auto set = "/api/autocut/overrideDominantSpeaker?override=true&audioDeviceId=" + std::to_string(mic);
  ASSERT_EQ(call(verb::post, set).status, 204);
  // The override and the dominant speaker in effect are separate answers, and both must name the
  // microphone.
  for (const char* target : {"/api/autocut/overrideDominantSpeaker", "/api/autocut/dominantSpeaker"}) {
    auto owner = call(verb::get, target);
    ASSERT_EQ(owner.status, 200) << target;
    EXPECT_EQ(owner.parsed()["id"], mic) << owner.body;
    EXPECT_EQ(owner.parsed()["name"], "Lectern mic") << owner.body;
  }
  ASSERT_EQ(call(verb::post, "/api/autocut/overrideDominantSpeaker?override=false").status, 204);
  // With the override cleared there is no device to name, so the answer is 204 and not 200.
  EXPECT_EQ(call(verb::get, "/api/autocut/overrideDominantSpeaker").status, 204);
}

}  // namespace
}  // namespace tavo::rest
