/*
 * Posts to the preset resource's capture and overwrite routes and checks both the answers and what
 * is left behind. A test first sets values on the camera's fakes: position and connection on the
 * state, gain on the recording controller, frame size on the input. It then sends the request and
 * compares the answer, the recorded moves, the queued updates or the stored presets. Steps within
 * a test share one camera, so a step that spoils its position or connection restores it before the
 * next check.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "ptz/testing/request_answered_ptz_controller.h"
#include "rest/project/preset_resource_fixture.h"
#include "rest/testing/impossible_positions.h"

// Capturing a camera's position and picture through the preset resource, and overwriting a preset with them.

namespace tavo::rest::preset_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A capture only reads: pan and tilt are the ones addCamera set on the state, name and metadata
// come back empty, and no GUI update goes out for it.
TEST_F(PresetResourceTest, CaptureAnswersTheCameraPositionAndAPreview) {
  auto answer = call(verb::post, "/capture/" + std::to_string(camera_.id()));
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto captured = answer.parsed();
  EXPECT_EQ(captured["name"], "");
  EXPECT_EQ(captured["metadata"], json::object());
  ASSERT_EQ(captured["commands"].size(), 1u);
  auto position = captured["commands"][0];
  EXPECT_EQ(position["type"], "CAMPOS");
  EXPECT_EQ(position["deviceId"], camera_.id());
  EXPECT_DOUBLE_EQ(position["pan"].get<double>(), 0.2);
  EXPECT_DOUBLE_EQ(position["tilt"].get<double>(), 0.1);
  EXPECT_DOUBLE_EQ(position["zoom"].get<double>(), 2 * std::atan(1.0 / 3.0));
  EXPECT_EQ(pictureSize(captured["previewBase64"]), cv::Size(640, 360));
  EXPECT_THAT(stack_.gui.take(), IsEmpty());

  camera_.ptz->setGainValue(12.0);
  camera_.input->width = 1280;
  camera_.input->height = 1024;
  // Gain is answered only on request; the same call without gain=true gave one command. The first
  // preview halved 1280 x 720 to 640 x 360. This frame is bound by its height instead: 360 / 1024
  // = 0.3515625, and 1280 times that is 450.
  auto withGain = call(verb::post, "/capture/" + std::to_string(camera_.id()) + "?gain=true").parsed();
  ASSERT_EQ(withGain["commands"].size(), 2u);
  EXPECT_EQ(withGain["commands"][1]["type"], "CAMGAIN");
  EXPECT_EQ(withGain["commands"][1]["gain"], 12.0);
  EXPECT_EQ(pictureSize(withGain["previewBase64"]), cv::Size(450, 360));

  // An empty gain must still give a CAMGAIN command, with null as its gain. Without the command,
  // the answer would look like a capture that never asked for gain.
  camera_.ptz->setGainValue(std::nullopt);  // automatic
  auto automatic = call(verb::post, "/capture/" + std::to_string(camera_.id()) + "?gain=true").parsed();
  ASSERT_EQ(automatic["commands"].size(), 2u);
  EXPECT_EQ(automatic["commands"][1]["type"], "CAMGAIN");
  EXPECT_TRUE(automatic["commands"][1]["gain"].is_null());
}

TEST_F(PresetResourceTest, CaptureRefusalsNameTheDevice) {
  // The devices fail at different depths: bare has no components, inputOnly has no controller
  // component, disabled has the component but no controller in it, and stateless has a controller
  // whose state is null. The order of the checks shows too: bare lacks input and controller alike
  // and is told about the input.
  auto bare = stack_.registry.createDevice();
  auto stateless = addCamera("Cam 2", "CAM2");
  stateless.controller->setController(std::make_shared<ptz::testing::RecordingPTZController>(nullptr));
  auto disabled = addCamera("Cam 3", "CAM3");
  disabled.controller->setController(nullptr);
  auto inputOnly = stack_.registry.createDevice();
  inputOnly->installNewDeviceComponent(ComponentId::INPUT_DUMMY, stack_.factory);
  struct Case {
    std::int64_t id;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {bare->getId() + 100, 404, ""},
      {bare->getId(), 400, "No video input installed on device " + bare->toString()},
      {inputOnly->getId(), 400, "No controller installed on device " + inputOnly->toString()},
      {disabled.id(), 400, "No active PTZ controller on device " + disabled.device->toString()},
      {stateless.id(), 400, "PTZ state is missing, stale, or was not read successfully"},
  };
  for (const auto& c : cases) {
    auto answer = call(verb::post, "/capture/" + std::to_string(c.id));
    EXPECT_EQ(answer.status, c.status) << c.id;
    if (c.status == 400) {
      EXPECT_EQ(answer.body, c.message);
    }
  }
  // A camera that reports a position it could not be sent back to gives no preset.
  const auto reported = camera_.state->getCurrentPosition();
  // Only pan is spoilt, so the message must name pan. The earlier reading is put back afterwards,
  // so that the 409 answers below can come from the connection alone.
  camera_.state->setPosition(geometry::PTZPosition(std::numeric_limits<double>::quiet_NaN(), 0, 1));
  auto lost = call(verb::post, "/capture/" + std::to_string(camera_.id()));
  EXPECT_EQ(lost.status, 400);
  EXPECT_EQ(lost.body, "The camera reads a position no camera can be sent to: pan is not a finite number");
  camera_.state->setPosition(*reported);
  // A camera that is lost, or has not answered yet, still holds its last or default position.
  for (auto connection : {ptz::ConnectionState::DISCONNECTED, ptz::ConnectionState::CONNECTING}) {
    camera_.state->setConnectionState(connection);
    auto absent = call(verb::post, "/capture/" + std::to_string(camera_.id()));
    EXPECT_EQ(absent.status, 409) << ptz::toString(connection);
    EXPECT_EQ(absent.body, "Camera is not connected") << ptz::toString(connection);
  }
  camera_.state->setConnectionState(ptz::ConnectionState::CONNECTED);

  // With width 0 the fake's stream hands out neither a frame nor an end, so the capture has to
  // give up by itself.
  camera_.input->width = 0;
  auto silent = call(verb::post, "/capture/" + std::to_string(camera_.id()));
  EXPECT_EQ(silent.status, 400);
  EXPECT_EQ(silent.body, "No video frame received from device " + camera_.device->toString());
}

// A camera known only by its requests' answers reads itself anew for a capture: asked while it shows
// disconnected, it is captured once it answers, and a read that does not reach it says why.
TEST_F(PresetResourceTest, ACameraKnownByItsAnswersIsReadForACapture) {
  // The engine works on the camera's own state object and takes the recording controller's place
  // in the component, so camera_.ptz is not in use from here on.
  auto engine = std::make_shared<ptz::testing::RequestAnsweredPTZController>(camera_.state);
  camera_.controller->setController(engine);
  engine->setEngineGone(true);
  // The second attempt must not be affected by the first failure: both give the reason the read
  // failed, not the bare "Camera is not connected" that a recording controller gets in the test
  // above.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto lost = call(verb::post, "/capture/" + std::to_string(camera_.id()));
    EXPECT_EQ(lost.status, 409);
    EXPECT_EQ(lost.body, "Camera is not connected: Connection refused");
  }
  engine->setEngineGone(false);
  // Nothing here sets the connection state by hand, so the 200 depends on the capture itself
  // getting an answer from the camera.
  auto captured = call(verb::post, "/capture/" + std::to_string(camera_.id()));
  EXPECT_EQ(captured.status, 200) << captured.body;
}

// A position no camera can take is refused wherever it comes in: stored with a new preset, stored over a preset's
// commands, or reported by the camera a preset is captured from.
TEST_F(PresetResourceTest, ImpossiblePositionsAreRefusedOnEveryPresetRoute) {
  const auto id = store("Kept", {moveOf(camera_, 0.1)});
  const auto reported = camera_.state->getCurrentPosition();
  for (const auto& c : testing::kImpossiblePositions) {
    SCOPED_TRACE(c.name);
    const auto expected = "Command 1 (CAMPOS): " + c.refusal("pan", "tilt", "zoom");
    const json commands = json::array(
        {{{"type", "CAMPOS"}, {"deviceId", camera_.id()}, {"pan", c.pan}, {"tilt", c.tilt}, {"zoom", c.fov}}});
    const json added = {
        {"name", "A"}, {"previewBase64", pngBase64(64, 36)}, {"commands", commands}, {"metadata", json::object()}};
    // The list is built in full before the first comparison, so both requests have gone out by
    // then. The other fields of the add are valid and the update carries commands alone, which
    // leaves the position as the only reason to refuse.
    for (const auto& answer : {call(verb::post, "/add", added.dump()),
                               call(verb::put, "/" + std::to_string(id), json{{"commands", commands}}.dump())}) {
      EXPECT_EQ(answer.status, 400);
      EXPECT_EQ(answer.body, expected);
    }
    camera_.state->setPosition(geometry::PTZPosition(c.pan, c.tilt, c.fov));
    // The camera's reading is not the user's command, and the answer says so.
    auto captured = call(verb::post, "/capture/" + std::to_string(camera_.id()));
    EXPECT_EQ(captured.status, 400);
    EXPECT_EQ(captured.body,
              "The camera reads a position no camera can be sent to: " + c.refusal("pan", "tilt", "zoom"));
  }
  camera_.state->setPosition(*reported);
  // The old command shows that no refused update got through, and the count of 1 that no refused
  // add was stored.
  EXPECT_EQ(stored(id)->getCommands(), std::vector<db::PresetCommand>{moveOf(camera_, 0.1)});
  EXPECT_EQ(stack_.database->transactions().inReadOnlyTransaction(
                [&] { return stack_.activeProject.getActiveProject(false, true)->getPresets().size(); }),
            1u);
}

TEST_F(PresetResourceTest, OverwriteTakesTheCameraAndKeepsNameTagsAndSettings) {
  // The stored values differ from the camera's on purpose: pan -0.4 against 0.2, gain 3.0 against
  // 9.0. After the overwrite the camera's values must stand in the same places, with the settings
  // command still third.
  db::ChangeComponentSettingsCommand settings{camera_.id(), records::HeadTrackingDirectorComponentSettingsPatch{}};
  auto id = store("Lectern", {moveOf(camera_, -0.4), db::SetCameraGainPresetCommand{camera_.id(), 3.0}, settings},
                  {{"role", "speaker"}});
  camera_.ptz->setGainValue(9.0);
  auto answer = call(verb::post, "/" + std::to_string(id) + "/overwrite");
  ASSERT_EQ(answer.status, 204) << answer.body;
  auto preset = stored(id);
  EXPECT_EQ(preset->getName(), "Lectern");
  EXPECT_EQ(preset->getMetadata(), (db::PresetEntity::Metadata{{"role", "speaker"}}));
  ASSERT_EQ(preset->getCommands().size(), 3u);
  auto position = std::get<db::MoveCameraToPositionPresetCommand>(preset->getCommands()[0]);
  EXPECT_DOUBLE_EQ(*position.pan, 0.2);
  EXPECT_EQ(std::get<db::SetCameraGainPresetCommand>(preset->getCommands()[1]).gain, 9.0);
  EXPECT_EQ(preset->getCommands()[2], db::PresetCommand(settings));
  EXPECT_EQ(camera_.ptz->moves().size(), 1u);  // executed once
  EXPECT_THAT(events_.take(), ElementsAre("preset_updated {}"));

  auto other = addCamera("Cam 2", "CAM2");
  // The commands decide which camera is read. A preset that names a camera only in a settings
  // command gets 404, like an unknown preset; two cameras are ambiguous and get 400; two moves of
  // one camera count as one device and pass.
  auto settingsOnly = store("Settings", {settings});
  auto twoCameras = store("Both", {moveOf(camera_, 0), moveOf(other, 0)});
  auto sameTwice = store("Twice", {moveOf(camera_, 0), moveOf(camera_, 0.5)});
  EXPECT_EQ(call(verb::post, "/" + std::to_string(id + 100) + "/overwrite").status, 404);
  EXPECT_EQ(call(verb::post, "/" + std::to_string(settingsOnly) + "/overwrite").status, 404);
  auto multiple = call(verb::post, "/" + std::to_string(twoCameras) + "/overwrite");
  EXPECT_EQ(multiple.status, 400);
  EXPECT_EQ(multiple.body, "Multiple devices found");
  EXPECT_EQ(call(verb::post, "/" + std::to_string(sameTwice) + "/overwrite").status, 204);
}

}  // namespace
}  // namespace tavo::rest::preset_testing
