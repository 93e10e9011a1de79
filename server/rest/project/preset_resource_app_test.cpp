/*
 * Tests the preset endpoints end to end, over HTTP against a server started on the loopback
 * interface with a simulated camera. The fixture keeps one client for requests and a second
 * connection on the GUI event stream, and can restart the server on the same directory to show
 * what was persisted. The tests capture a preset, edit the returned JSON, store it and play it.
 * Since a move goes on after its request was answered, they poll the controller until the camera
 * has arrived.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/application.h"
#include "core/base64.h"
#include "http/test_server.h"
#include "rest/testing/rest_answers.h"
#include "testing/eventually.h"

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using testing::Answer;

// About 0.6435 rad, the view at zoom 3. The tolerance below is then about 0.0515 rad, some ten
// times kNear, so a move can count as arrived while the camera is still easing towards its target.
const double kFov = 2 * std::atan(1.0 / 3.0);
// The arrival tolerance at that field of view.
const double kTolerance = 0.08 * kFov;
// How near its target the crop camera's eased move comes to rest.
constexpr double kNear = 0.005;

// Text that is not base64 and bytes that give no picture both yield 0 by 0, so the comparison in
// the test fails with a readable size.
cv::Size pictureSize(const std::string& base64) {
  auto bytes = core::decodeBase64(base64);
  if (!bytes) return {};
  auto picture = cv::imdecode(*bytes, cv::IMREAD_COLOR);
  return {picture.cols, picture.rows};
}

// Presets in the real server: a device with the dummy input and the simulated crop camera over it, the GUI
// updates read from the server's own event stream.
class PresetResourceAppTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  // The clients are closed before the server stops, above all the GUI stream, whose response has
  // no end of its own. The server is checked because start may have failed before creating it.
  void TearDown() override {
    gui_.reset();
    client_.reset();
    if (server_) server_->stop();
  }
  // The server has to be running first, as both clients connect to the port it reports. The stream
  // is requested with raw text and its answer isn't awaited here; guiUpdates reads it later.
  void start() {
    server_.emplace(testing::loopbackServerConfiguration(dir_.path()));
    server_->start();
    client_.emplace(server_->httpPort());
    gui_.emplace(server_->httpPort());
    gui_->writeRaw("GET /api/stream/gui HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  // The directory stays the same, so the new server finds the database of the old one. The GUI
  // connection is new, which makes update counts from before a restart useless afterwards.
  void restart() {
    gui_.reset();
    client_.reset();
    server_->stop();
    server_.reset();
    start();
  }
  Answer call(verb method, const std::string& target, std::string body = "") {
    return testing::call(*client_, method, target, std::move(body));
  }
  std::string presets(const std::string& rest) { return "/api/projects/active/presets" + rest; }
  // How many GUI updates of `type` the stream has carried so far, waiting up to `limit` for at least `atLeast`.
  std::size_t guiUpdates(const std::string& type, std::size_t atLeast, std::chrono::milliseconds limit = 5s) {
    // Matches the raw stream text, so it depends on the server writing JSON without a space after
    // the colon. Calling with 0 and 0 ms takes a baseline without waiting for an update.
    const std::string needle = "\"type\":\"" + type + "\"";
    auto count = [&](const std::string& raw) {
      std::size_t found = 0;
      for (auto at = raw.find(needle); at != std::string::npos; at = raw.find(needle, at + 1)) ++found;
      return found;
    };
    return count(gui_->readRawUntil([&](const std::string& raw) { return count(raw) >= atLeast; }, limit));
  }
  json controller() { return call(verb::get, device_ + "/controller").parsed(); }
  // Returns once the camera is within kNear on both axes and its pan speed is zero, so a capture
  // that follows reads a settled position. A failed ASSERT ends only this helper, not the calling
  // test.
  void aim(double pan, double tilt) {
    json position = {{"position", {{"pan", pan}, {"tilt", tilt}, {"fov", kFov}}}};
    ASSERT_EQ(call(verb::post, device_ + "/controller/control", position.dump()).status, 204);
    auto atRest = [&] {
      auto state = controller();
      return std::abs(state["panAngle"].get<double>() - pan) < kNear &&
             std::abs(state["tiltAngle"].get<double>() - tilt) < kNear && state["panSpeed"] == 0.0;
    };
    ASSERT_TRUE(tavo::testing::eventually(atRest, 10s)) << controller();
  }
  // Must run before controller and aim, which build their paths from the device_ set here. The
  // connection is polled because enabling the controller may answer before the camera is
  // connected.
  void addCropCamera() {
    id_ = call(verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
    device_ = "/api/devices/" + std::to_string(id_);
    ASSERT_EQ(call(verb::post, device_ + "/add", R"(["INPUT_DUMMY", "CONTROLLER_SIMULATED_CROP"])").status, 200);
    ASSERT_EQ(call(verb::post, device_ + "/INPUT_DUMMY/enable").status, 204);
    ASSERT_EQ(call(verb::post, device_ + "/CONTROLLER_SIMULATED_CROP/enable").status, 204);
    ASSERT_TRUE(tavo::testing::eventually([&] { return controller()["connectionState"] == "CONNECTED"; }, 10s))
        << controller();
  }

  // Declared first and thus destroyed last, so the directory outlives the server that works in it.
  http::testing::TempDir dir_;
  std::optional<app::Application> server_;
  std::optional<http::testing::TestClient> client_;
  std::optional<http::testing::TestClient> gui_;
  std::int64_t id_ = 0;
  std::string device_;
};

TEST_F(PresetResourceAppTest, ACapturedPresetIsStoredPlayedBackAndArrives) {
  addCropCamera();
  aim(0.2, 0.1);

  auto captured = call(verb::post, presets("/capture/" + std::to_string(id_)));
  ASSERT_EQ(captured.status, 200) << captured.body;
  auto preset = captured.parsed();
  // Only the move is expected: the request doesn't ask for the gain, and the device has neither a
  // tracker nor a director.
  ASSERT_EQ(preset["commands"].size(), 1u) << preset["commands"];
  auto position = preset["commands"][0];
  EXPECT_EQ(position["type"], "CAMPOS");
  EXPECT_EQ(position["deviceId"], id_);
  EXPECT_NEAR(position["pan"].get<double>(), 0.2, kNear);
  EXPECT_NEAR(position["tilt"].get<double>(), 0.1, kNear);
  EXPECT_NEAR(position["zoom"].get<double>(), kFov, kNear);
  EXPECT_EQ(pictureSize(preset["previewBase64"]), cv::Size(427, 240));

  // A capture comes back with an empty name, which adding would refuse.
  preset["name"] = "Lectern";
  preset["metadata"] = {{"role", "speaker"}};
  auto projectUpdates = guiUpdates("PROJECT_UPDATED", 0, 0ms);
  ASSERT_EQ(call(verb::post, presets("/add"), preset.dump()).status, 204);
  EXPECT_GT(guiUpdates("PROJECT_UPDATED", projectUpdates + 1), projectUpdates);
  auto stored = call(verb::get, "/api/projects/active").parsed()["presets"];
  ASSERT_EQ(stored.size(), 1u);
  auto presetId = std::to_string(stored[0]["id"].get<std::int64_t>());

  // Moves the camera 0.3 rad away in pan, far outside the tolerance, so that arriving afterwards
  // proves that playing the preset moved it.
  aim(-0.1, 0.0);
  auto activeUpdates = guiUpdates("ACTIVE_PRESET_UPDATED", 0, 0ms);
  auto played = call(verb::post, presets("/" + presetId + "/play"));
  ASSERT_EQ(played.status, 200) << played.body;
  EXPECT_EQ(played.body, R"([{"successful":true,"message":"Camera moved to position"}])");
  auto arrived = [&] {
    auto state = controller();
    return std::abs(state["panAngle"].get<double>() - 0.2) <= kTolerance &&
           std::abs(state["tiltAngle"].get<double>() - 0.1) <= kTolerance;
  };
  ASSERT_TRUE(tavo::testing::eventually(arrived, 10s)) << controller();
  auto applied = [&] { return call(verb::get, presets("/active")).parsed()[std::to_string(id_)]; };
  ASSERT_TRUE(tavo::testing::eventually([&] { return applied().value("applied", false); }, 10s)) << applied();
  EXPECT_EQ(applied()["id"].get<std::int64_t>(), std::stoll(presetId));
  EXPECT_EQ(applied()["maxAppliedCommands"], 1);
  // One for the execution, one for the arrival.
  EXPECT_GE(guiUpdates("ACTIVE_PRESET_UPDATED", activeUpdates + 2), activeUpdates + 2);

  aim(-0.1, 0.0);
  EXPECT_EQ(call(verb::post, presets("/reapply/" + std::to_string(id_))).body,
            R"([{"successful":true,"message":"Camera moved to position"}])");
  EXPECT_TRUE(tavo::testing::eventually(arrived, 10s)) << controller();
  aim(-0.1, 0.0);
  // The value role=speaker contains an equals sign itself, so the parameter has to be split at the
  // first one. Only one preset is stored, which makes the random choice predictable.
  auto random =
      call(verb::post, presets("/playRandom?metadataRequired=role=speaker&includedDeviceIds=" + std::to_string(id_)));
  EXPECT_EQ(random.body, R"([{"successful":true,"message":"Camera moved to position"}])");
  EXPECT_TRUE(tavo::testing::eventually(arrived, 10s)) << controller();

  EXPECT_EQ(call(verb::post, presets("/gaincontrol?enabled=true")).status, 204);
  EXPECT_EQ(call(verb::get, presets("/gaincontrol")).body, "true");
  auto lease = call(verb::post, presets("/quick-edit/protection/" + std::to_string(id_)));
  ASSERT_EQ(lease.status, 200) << lease.body;
  EXPECT_EQ(
      call(verb::delete_, presets("/quick-edit/protection/" + lease.parsed()["leaseId"].get<std::string>())).status,
      204);
  auto badLease = call(verb::delete_, presets("/quick-edit/protection/not-a-lease"));
  EXPECT_EQ(badLease.status, 400);
  EXPECT_EQ(badLease.body, "Invalid quick-edit protection lease");

  // Tells apart what is stored from what is only held in memory: the preset survives the restart,
  // the table of active presets starts empty.
  restart();
  stored = call(verb::get, "/api/projects/active").parsed()["presets"];
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["name"], "Lectern");
  EXPECT_EQ(call(verb::get, presets("/active")).body, "{}");
}

// Positions no camera can take are refused before they are stored; one beyond this camera's limits is stored,
// and playing it says where the camera stopped.
TEST_F(PresetResourceAppTest, PositionsNoCameraCanTakeAreRefusedAndAClampedMoveSaysSo) {
  addCropCamera();
  aim(0.0, 0.0);
  auto captured = call(verb::post, presets("/capture/" + std::to_string(id_)));
  ASSERT_EQ(captured.status, 200) << captured.body;
  auto preset = captured.parsed();
  preset["name"] = "Far right";
  // Still a finite number, so it passes as valid JSON and is refused by the position check, before
  // anything is stored.
  preset["commands"][0]["pan"] = 1e308;
  auto refused = call(verb::post, presets("/add"), preset.dump());
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "Command 1 (CAMPOS): pan 1.0E308 is beyond a full turn");

  // At zoom 3 the window pans pi/12 rad at most.
  preset["commands"][0]["pan"] = 0.5;
  ASSERT_EQ(call(verb::post, presets("/add"), preset.dump()).status, 204);
  auto stored = call(verb::get, "/api/projects/active").parsed()["presets"];
  ASSERT_EQ(stored.size(), 1u);
  auto played = call(verb::post, presets("/" + std::to_string(stored[0]["id"].get<std::int64_t>()) + "/play"));
  ASSERT_EQ(played.status, 200) << played.body;
  const auto feedback = played.parsed();
  ASSERT_EQ(feedback.size(), 1u) << played.body;
  // The request succeeds with status 200, and the shortfall shows only in the feedback. The
  // pattern leaves the last digits of pi/12 open, as they depend on floating-point rounding.
  EXPECT_EQ(feedback[0]["successful"], false);
  EXPECT_THAT(feedback[0]["message"].get<std::string>(),
              ::testing::MatchesRegex("Camera moved to the nearest position it can take: pan 0\\.2617993877991[0-9]* "
                                      "instead of 0\\.5"));
  // atan(1) / 3 is pi/4 divided by 3, which is pi/12 or about 0.2618 rad. The clamped move is
  // really carried out and not just reported.
  auto stopped = [&] { return std::abs(controller()["panAngle"].get<double>() - std::atan(1.0) / 3) < kNear; };
  EXPECT_TRUE(tavo::testing::eventually(stopped, 10s)) << controller();

  restart();
  stored = call(verb::get, "/api/projects/active").parsed()["presets"];
  ASSERT_EQ(stored.size(), 1u);
  // The preset keeps the requested 0.5; playing it did not write the clamped position back.
  EXPECT_EQ(stored[0]["commands"][0]["pan"], 0.5);
}

}  // namespace
}  // namespace tavo::rest
