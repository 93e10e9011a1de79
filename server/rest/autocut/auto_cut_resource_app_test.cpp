/*
 * Drives the automatic cutting routes over HTTP against a whole application in the test process.
 * The fixture starts a new server with its own directory for each test and stops it afterwards, so
 * devices and settings do not carry over. The tests cover reading and refusing configurations,
 * notifications on the GUI stream, two cameras taking turns on the simulated switcher, and setting
 * and clearing the speaker override. Where an effect shows only some time after the request, a
 * test polls for it with a limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "app/application.h"
#include "http/test_server.h"
#include "rest/testing/rest_answers.h"

namespace tavo::rest {
namespace {

using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;

// /api/autocut on the real server, over the simulator and two stage cameras.
class AutoCutResourceAppTest : public ::testing::Test {
 protected:
  AutoCutResourceAppTest() {
    server_.start();
    client_ = std::make_unique<http::testing::TestClient>(server_.httpPort());
  }
  // The server stops in the destructor body, while client_, server_ and dir_ still exist; only
  // then are the members destroyed.
  ~AutoCutResourceAppTest() override { server_.stop(); }

  testing::Answer call(verb method, const std::string& target, std::string body = "") {
    return testing::call(*client_, method, target, std::move(body));
  }
  // Adds a device, gives it a name, a switcher input and the stage role, enables that role and
  // returns the id that the server assigned.
  std::int64_t addStageCamera(const std::string& name, const std::string& input) {
    auto id = call(verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
    auto device = "/api/devices/" + std::to_string(id);
    // Minimum and maximum programme time are both 1 second, so that a change of camera comes soon.
    // EXPECT is used because a fatal ASSERT needs a function that returns void.
    EXPECT_EQ(call(verb::put, device,
                   R"({"name": ")" + name + R"(", "switcherInput": ")" + input +
                       R"(", "patch": {"stageAutoCut": {"programTimeOverride": {"minProgramTimeSeconds": 1,
                       "maxProgramTimeSeconds": 1}}}})")
                  .status,
              200);
    EXPECT_EQ(call(verb::post, device + "/AUTO_CUT_STAGE/enable").status, 204);
    return id;
  }

  // The order of these members matters: server_ is built from the path of dir_, and destruction in
  // reverse order removes the directory last.
  http::testing::TempDir dir_;
  app::Application server_{testing::loopbackServerConfiguration(dir_.path())};
  std::unique_ptr<http::testing::TestClient> client_;
};

TEST_F(AutoCutResourceAppTest, ConfigurationIsReadNormalisedAndRefusedWhenUnreadable) {
  auto settings = call(verb::get, "/api/autocut");
  ASSERT_EQ(settings.status, 200);
  EXPECT_EQ(settings.parsed()["running"], false);
  EXPECT_EQ(settings.parsed()["config"]["style"], "BALANCED");
  EXPECT_EQ(settings.parsed()["config"]["presetDelay"], 200);

  // Two values lie outside their limits: 5000 is stored as 2000 and 0.5 as 1.0. The answer is
  // still 204, because such numbers are pulled into range and not refused.
  auto stored = call(verb::put, "/api/autocut/config",
                     R"({"style": "GAMER", "stageEnabled": true, "presetDelay": 5000, "lockedTime": 0.5,
                         "stageSchedulingPolicy": "ON_DEMAND"})");
  EXPECT_EQ(stored.status, 204);
  auto config = call(verb::get, "/api/autocut").parsed()["config"];
  EXPECT_EQ(config["presetDelay"], 2000);
  EXPECT_EQ(config["lockedTime"], 1.0);
  EXPECT_EQ(config["speakerEnabled"], false);  // missing flags read false

  struct Case {
    const char* body;
    const char* message;
  };
  // The last three bodies are well-formed JSON with an unknown style, no style and no scheduling
  // policy: unlike the flags, these two fields are required. A null message means that only the
  // status is checked.
  for (const auto& c :
       {Case{"", "AutoCut configuration must not be null"}, Case{"null", "AutoCut configuration must not be null"},
        Case{"{bad", nullptr}, Case{R"({"style": "FAST", "stageSchedulingPolicy": "ON_DEMAND"})", nullptr},
        Case{R"({"stageSchedulingPolicy": "ON_DEMAND"})", nullptr}, Case{R"({"style": "GAMER"})", nullptr}}) {
    SCOPED_TRACE(c.body);
    auto refused = call(verb::put, "/api/autocut/config", c.body);
    EXPECT_EQ(refused.status, 400);
    if (c.message) {
      EXPECT_NE(refused.body.find(c.message), std::string::npos) << refused.body;
    }
  }
  // None of the refused bodies may have changed the stored configuration, not even in part.
  EXPECT_EQ(call(verb::get, "/api/autocut").parsed()["config"], config);
}

TEST_F(AutoCutResourceAppTest, LoadingTheProjectAndNewSettingsTellTheBrowser) {
  http::testing::TestClient gui(server_.httpPort());
  // The stream stays open after its headers, so the request is written raw and the text is read as
  // it comes in.
  gui.writeRaw("GET /api/stream/gui HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string needle = R"("type":"AUTO_CUT_UPDATED")";
  // Waits until the stream holds atLeast notifications or the limit is over, then returns the
  // number found. Later calls ask for seen plus some more, so the count covers the text since the
  // connection began and not since the last call.
  auto count = [&](std::size_t atLeast, std::chrono::milliseconds limit) {
    auto counted = [&](const std::string& raw) {
      std::size_t found = 0;
      for (auto at = raw.find(needle); at != std::string::npos; at = raw.find(needle, at + 1)) ++found;
      return found;
    };
    // The returned text is counted again, since the wait may have ended at the limit with fewer.
    return counted(gui.readRawUntil([&](const std::string& raw) { return counted(raw) >= atLeast; }, limit));
  };
  const std::string settings = R"({"style": "BALANCED", "stageSchedulingPolicy": "PREEMPTIVE"})";
  // A failed ASSERT leaves only this lambda; the test itself goes on.
  auto changeSettings = [&] { ASSERT_EQ(call(verb::put, "/api/autocut/config", settings).status, 204); };
  // The stream counts from the first notification it carries: settings go in until one arrives.
  std::size_t seen = 0;
  // At most 50 rounds that each wait up to 200 ms, so about 10 seconds before the test gives up.
  for (int attempt = 0; attempt < 50 && seen == 0; ++attempt) {
    changeSettings();
    seen = count(1, std::chrono::milliseconds(200));
  }
  ASSERT_GE(seen, 1u);

  // The project that is already active is loaded again, so the test needs no second one.
  auto id = call(verb::get, "/api/projects/active").parsed()["id"].get<std::int64_t>();
  ASSERT_EQ(call(verb::put, "/api/projects/load?id=" + std::to_string(id)).status, 204);
  EXPECT_GE(count(seen + 2, std::chrono::seconds(10)), seen + 2);  // stopping, then clearing the history
  // One more change after the load shows that the stream still reports; it is the third
  // notification beyond seen.
  changeSettings();
  EXPECT_GE(count(seen + 3, std::chrono::seconds(10)), seen + 3);
}

TEST_F(AutoCutResourceAppTest, TwoStageCamerasAlternateOnTheSimulator) {
  // The driver is chosen before connecting. ASSERT ends the test on a failure here, as the later
  // steps depend on the simulated switcher.
  ASSERT_EQ(call(verb::post, "/api/switcher/config", R"({"driver":"sim"})").status, 200);
  ASSERT_EQ(call(verb::post, "/api/switcher/connect").body, R"("CONNECTED")");
  auto a = addStageCamera("Stage A", "0");
  auto b = addStageCamera("Stage B", "6");

  EXPECT_EQ(call(verb::put, "/api/autocut/start").status, 204);
  // A second start is refused with 409, whereas the second stop further down is accepted with 204.
  auto twice = call(verb::put, "/api/autocut/start");
  EXPECT_EQ(twice.status, 409);
  EXPECT_EQ(twice.body, "AutoCut is already running");
  EXPECT_EQ(call(verb::get, "/api/autocut").parsed()["running"], true);
  auto history = call(verb::get, "/api/autocut/history").parsed();
  // The checks below read element 0, so an empty history has to end the test here.
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history[0]["target"], "autoCutEvent");
  EXPECT_EQ(history[0]["type"], "STATE_CHANGED");
  EXPECT_EQ(history[0]["msg"], "AutoCut is now running");

  std::set<std::string> shown;
  // Samples the programme input every 100 ms, up to 80 times or about 8 seconds, and stops as soon
  // as two inputs were seen. The set keeps each input once, so its size counts the different
  // cameras shown.
  for (int i = 0; i < 80 && shown.size() < 2; ++i) {
    shown.insert(call(verb::get, "/api/switcher").parsed()["programs"][0].get<std::string>());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(shown, (std::set<std::string>{"0", "6"}));

  auto shots = call(verb::get, "/api/autocut/shots").parsed();
  // The difference is exactly 300000 ms, five minutes, because both times are computed from the
  // same clock reading.
  EXPECT_EQ(shots["windowStartTimestamp"].get<std::int64_t>(), shots["serverTimestamp"].get<std::int64_t>() - 300000);
  ASSERT_EQ(shots["liveShots"].size(), 1u);
  EXPECT_EQ(shots["liveShots"][0]["kind"], "DEVICE");
  auto live = shots["liveShots"][0]["id"].get<std::int64_t>();
  // Either camera may be on programme at this moment, so both ids are accepted.
  EXPECT_TRUE(live == a || live == b);
  EXPECT_FALSE(shots["intervals"].empty());

  EXPECT_EQ(call(verb::put, "/api/autocut/stop").status, 204);
  EXPECT_EQ(call(verb::put, "/api/autocut/stop").status, 204);
  EXPECT_EQ(call(verb::get, "/api/autocut").parsed()["running"], false);
}

TEST_F(AutoCutResourceAppTest, DominantSpeakerOverrideRefusalsAndClearing) {
  auto stage = addStageCamera("Stage A", "0");
  auto mic = call(verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
  ASSERT_EQ(call(verb::put, "/api/devices/" + std::to_string(mic),
                 R"({"name": "Lectern mic", "patch": {"audioAutoCut": {"baseDecibels": -40}}})")
                .status,
            200);
  ASSERT_EQ(call(verb::post, "/api/devices/" + std::to_string(mic) + "/AUTO_CUT_AUDIO/enable").status, 204);

  // No line is dominant yet, and a missing speaker is answered with 204, not with a JSON null.
  EXPECT_EQ(call(verb::get, "/api/autocut/dominantSpeaker").status, 204);
  EXPECT_EQ(call(verb::get, "/api/autocut/overrideDominantSpeaker").status, 204);
  EXPECT_EQ(call(verb::post, "/api/autocut/overrideDominantSpeaker").status, 204) << "no parameters clears";
  // The negative id does no harm, as it is not checked when override is false.
  EXPECT_EQ(call(verb::post, "/api/autocut/overrideDominantSpeaker?override=false&audioDeviceId=-4").status, 204);

  struct Case {
    std::string query;
    int status;
    std::string message;
  };
  // The rows follow the order of the checks: an id that is missing or 0, an id of no device, and a
  // device that has the stage role but no audio role.
  const Case refusals[] = {
      {"override=true", 400, "audioDeviceId must be a positive number"},
      {"override=true&audioDeviceId=0", 400, "audioDeviceId must be a positive number"},
      {"override=true&audioDeviceId=9999", 404, ""},  // the not-found answer carries no message body
      {"override=true&audioDeviceId=" + std::to_string(stage), 400,
       "Device with id " + std::to_string(stage) + " is not configured with an Audio AutoCut component"},
  };
  for (const auto& c : refusals) {
    auto refused = call(verb::post, "/api/autocut/overrideDominantSpeaker?" + c.query);
    EXPECT_EQ(refused.status, c.status) << c.query;
    EXPECT_NE(refused.body.find(c.message), std::string::npos) << refused.body;
  }

  // A microphone without an analyser holds no line: the override is cleared, not set.
  EXPECT_EQ(call(verb::post, "/api/autocut/overrideDominantSpeaker?override=true&audioDeviceId=" + std::to_string(mic))
                .status,
            204);
  // The request above was accepted, yet no override is left behind for this one to report.
  EXPECT_EQ(call(verb::get, "/api/autocut/overrideDominantSpeaker").status, 204);
}

}  // namespace
}  // namespace tavo::rest
