/*
 * Checks the controller, director, tracker, trigger and framer routes against fake components:
 * status codes, exact refusal texts, and the order in which a route checks its body, the device
 * and the component. Most tests send a refused request first and show that it moved, paused or
 * stored nothing, then send one that succeeds. Moves that answer only when the camera is done are
 * sent from a second thread, while the test waits for the move to arrive and completes it by hand.
 * Reading the recorded events or GUI updates with take() also empties them, so each check covers
 * only what happened since the last one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "db/test_support.h"
#include "ptz/testing/request_answered_ptz_controller.h"
#include "rest/devices/device_control_fixture.h"
#include "rest/testing/impossible_positions.h"

namespace tavo::rest::control_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(DeviceControlTest, EveryRouteAnswers404ForAnUnknownDeviceAndNamesAMissingComponent) {
  struct Case {
    verb method;
    std::string path;
    std::string body;
    std::string missing;  // the refusal on a device without components
  };
  const std::string noController = "No controller installed on device ";
  // Bodies are valid where a route checks them before the device, as a bad one would be answered
  // 400 before the look-up under test. The learn route names the video input although the tracker
  // is missing too, since the input is checked first.
  const std::vector<Case> cases = {
      {verb::get, "/controller", "", noController},
      {verb::post, "/controller/control", "{}", noController},
      {verb::post, "/controller/control/direct/visca", R"({"zoom": 1})", noController},
      {verb::post, "/controller/control/direct/PTZ/%23O1", "", noController},
      {verb::put, "/controller/home", "", noController},
      {verb::post, "/director/adaptiveShotSize/exit", "", "No TrackingDirectorComponent installed on device "},
      {verb::post, "/director/steady/exit", "", "No TrackingDirectorComponent installed on device "},
      {verb::post, "/director/limit/LEFT", "", "No TrackingDirectorComponent installed on device "},
      {verb::post, "/director/automove", "", "No AutoMoveDirectorComponent installed on device "},
      {verb::post, "/director/stop", "", "No AutoMoveDirectorComponent installed on device "},
      {verb::post, "/director/presetmove", "", "No AutoMoveDirectorComponent installed on device "},
      {verb::post, "/tracker/learn", "", "No video input installed on device "},
      {verb::post, "/tracker/limit/TOP", "", "No person or horse tracker installed on device "},
      {verb::post, "/tracker/target/3", "", "No person or horse tracker installed on device "},
      {verb::post, "/trigger/limit/RIGHT", "", "No positional trigger component installed on device "},
      {verb::post, "/framer/adjust", "", "No framer component installed on device "},
      {verb::put, "/framer/position", R"({"x": 0.5, "y": 0.5})", "No framer component installed on device "},
  };
  for (const auto& c : cases) {
    // The fixture creates a single device, so the next id belongs to none.
    auto unknown = rest::testing::call(*client_, c.method, path(device_->getId() + 1, c.path), c.body);
    EXPECT_EQ(unknown.status, 404) << c.path;
    auto refused = call(c.method, c.path, c.body);
    EXPECT_EQ(refused.status, 400) << c.path;
    EXPECT_EQ(refused.body, c.missing + deviceText()) << c.path;
  }
  // None of the refused requests may count as usage.
  EXPECT_THAT(events_.take(), IsEmpty());
}

TEST_F(DeviceControlTest, StateReadShowsTheCameraAndRecordsTheFocusRequest) {
  auto controller = install<FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP);
  // A component without a controller is a refusal, while a controller without a state, as below,
  // is a valid answer with no content.
  auto refused = call(verb::get, "/controller");
  EXPECT_EQ(refused.body, "No active PTZ controller on device " + deviceText());

  controller->setController(std::make_shared<ptz::testing::RecordingPTZController>(nullptr));
  EXPECT_EQ(call(verb::get, "/controller").status, 204);

  controller->setController(camera_);
  state_->setSpeeds(0.5, 0.0, -0.25);
  // Taken before the request, so the time recorded by the request cannot be earlier. This is how
  // the test knows the read itself left the mark.
  auto before = std::chrono::system_clock::now();
  auto answer = call(verb::get, "/controller");
  ASSERT_EQ(answer.status, 200);
  // Compares the whole text, which also fixes the order of the members and that an unknown focus
  // is sent as null rather than left out. The aspect ratio is 16/9.
  EXPECT_EQ(answer.body,
            R"({"panSpeed":0.5,"tiltSpeed":0.0,"zoomSpeed":-0.25,"panAngle":0.2,"tiltAngle":0.1,"horizontalFov":0.6,)"
            R"("frameAspectRatio":1.7777777777777777,"connectionState":"CONNECTED","model":"Simulator","focus":null,)"
            R"("focusUpdateAgeMillis":null})");
  ASSERT_TRUE(state_->getLastFocusRequest());
  EXPECT_GE(*state_->getLastFocusRequest(), before);
}

TEST_F(DeviceControlTest, ManualMovesFollowTheirPrecedenceAndPauseTheDirector) {
  installCamera();
  auto director = install<FakeHeadTrackingDirector>(ComponentId::DIRECTOR_HEAD_TRACKING);

  // An empty object is a valid request that asks for nothing, so it neither moves the camera nor
  // pauses the director.
  EXPECT_EQ(call(verb::post, "/controller/control", "{}").status, 204);
  EXPECT_THAT(camera_->movements(), IsEmpty());
  EXPECT_EQ(director->pausesRequested(), 0);

  // Speeds left out count as 0, so the camera gets (0, 0, 0.5) and any pan or tilt under way would
  // be stopped.
  EXPECT_EQ(call(verb::post, "/controller/control", R"({"zoomSpeed": 0.5})").status, 204);
  EXPECT_THAT(camera_->movements(), ElementsAre(ptz::PTZMovement(0.0, 0.0, 0.5)));
  EXPECT_EQ(director->pausesRequested(), 1);
  // The pause after speeds ends by itself.
  EXPECT_TRUE(eventually([&] { return director->activePauses() == 0; }, 5s));

  // A position answers once the move has ended; return home beats it.
  auto positioned = std::async(std::launch::async, [&] {
    // Sent from a second thread because the answer comes only after completeMove(); on this thread
    // the test would block itself.
    return call(verb::post, "/controller/control", R"({"position": {"pan": 0.5, "fov": 1.0}, "panSpeed": 1.0})");
  });
  ASSERT_TRUE(eventually([&] { return camera_->moves().size() == 1; }, 5s));
  // Still unanswered after 100 ms, with the director paused: the request really waits for the
  // camera and does not answer when the move is merely sent.
  EXPECT_EQ(positioned.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(director->activePauses(), 1);
  camera_->completeMove();
  EXPECT_EQ(positioned.get().status, 204);
  // The tilt left out becomes 0.
  EXPECT_THAT(camera_->moves(), ElementsAre(ptz::testing::RecordingPTZController::MoveRequest{0.5, 0.0, 1.0, -1.0}));
  EXPECT_TRUE(eventually([&] { return director->activePauses() == 0; }, 5s));

  auto home = std::async(std::launch::async, [&] {
    return call(verb::post, "/controller/control", R"({"returnToHome": true, "position": {"pan": 0.1}})");
  });
  // Completing the move before the camera has received it would end nothing, so the test first
  // waits for its arrival.
  ASSERT_TRUE(eventually([&] { return camera_->returnsToDefault() == 1; }, 5s));
  camera_->completeMove();
  EXPECT_EQ(home.get().status, 204);
  // Still the one move from before: the position sent along with return home was not used. The
  // three pauses are one each for the speed, the position and the return home.
  EXPECT_EQ(camera_->moves().size(), 1u);
  EXPECT_EQ(director->pausesRequested(), 3);

  // No body at all is refused, unlike the empty object above.
  auto noBody = call(verb::post, "/controller/control");
  EXPECT_EQ(noBody.status, 400);
  EXPECT_EQ(noBody.body, "Request body must not be null");
  EXPECT_EQ(call(verb::post, "/controller/control", R"({"panSpeed": "fast"})").status, 400);
  // 1e39 is a well-formed JSON number but beyond the largest float, about 3.4e38, so it is refused
  // instead of becoming infinity.
  EXPECT_EQ(call(verb::post, "/controller/control", R"({"panSpeed": 1e39})").status, 400);
}

// A position no camera can take is refused as a preset's is, naming the body's member; the camera is not moved,
// nor is the director paused. A member left out counts as 0, which no field of view can be. A position that goes
// unused beside return home is not judged.
TEST_F(DeviceControlTest, ImpossiblePositionsAreRefusedAndMoveNothing) {
  installCamera();
  auto director = install<FakeHeadTrackingDirector>(ComponentId::DIRECTOR_HEAD_TRACKING);
  for (const auto& c : rest::testing::kImpossiblePositions) {
    const json body = {{"position", {{"pan", c.pan}, {"tilt", c.tilt}, {"fov", c.fov}}}};
    auto refused = call(verb::post, "/controller/control", body.dump());
    EXPECT_EQ(refused.status, 400) << c.name;
    // The refusal is built from the names given here, so the caller reads which member of its own
    // body is wrong.
    EXPECT_EQ(refused.body, c.refusal("position.pan", "position.tilt", "position.fov")) << c.name;
  }
  // The missing field of view is judged as 0, and the message shows that value although the body
  // never held it.
  auto withoutFov = call(verb::post, "/controller/control", R"({"position": {"pan": 0.5}})");
  EXPECT_EQ(withoutFov.status, 400);
  EXPECT_EQ(withoutFov.body, "position.fov 0.0 is not above 0");
  EXPECT_THAT(camera_->moves(), IsEmpty());
  EXPECT_EQ(camera_->returnsToDefault(), 0);
  EXPECT_EQ(director->pausesRequested(), 0);

  // A pan of 100 is accepted here because return home wins and the position is never looked at.
  // The request waits for the camera, hence the second thread.
  auto home = std::async(std::launch::async, [&] {
    return call(verb::post, "/controller/control", R"({"returnToHome": true, "position": {"pan": 100}})");
  });
  ASSERT_TRUE(eventually([&] { return camera_->returnsToDefault() == 1; }, 5s));
  camera_->completeMove();
  EXPECT_EQ(home.get().status, 204);
}

// A move the camera does not send is not answered as made: a camera not connected, or still busy, is a conflict,
// one without absolute moves a bad request; the director is not paused for it.
TEST_F(DeviceControlTest, AMoveTheCameraDoesNotSendSaysWhy) {
  installCamera();
  auto director = install<FakeHeadTrackingDirector>(ComponentId::DIRECTOR_HEAD_TRACKING);
  using Reason = ptz::MoveNotSentError::Reason;
  // 409 means the same request may work later, when the camera is back or idle. 400 means this
  // camera will not take it at all.
  const std::pair<ptz::MoveNotSentError, int> cases[] = {
      {{Reason::kNotConnected, "Camera is not connected"}, 409},
      {{Reason::kBusy, "The camera did not take the move: it is still taking the last command"}, 409},
      {{Reason::kNotSupported, "This camera cannot move to a position"}, 400},
  };
  // Each refusal is tried with both a position and a return home, as both must report it alike.
  // The camera refuses at once, so these calls need no second thread.
  for (const auto& [refusal, status] : cases) {
    camera_->refuseMoves(refusal);
    for (const char* body : {R"({"position": {"pan": 0.1, "fov": 1.0}})", R"({"returnToHome": true})"}) {
      auto answer = call(verb::post, "/controller/control", body);
      EXPECT_EQ(answer.status, status) << body;
      EXPECT_EQ(answer.body, refusal.what()) << body;
    }
  }
  // Six refused requests and not one pause: the director keeps working when the camera did not
  // take the move.
  EXPECT_EQ(director->pausesRequested(), 0);
}

// A camera known only by its requests' answers (a game engine's scene camera) is asked while it shows disconnected,
// so the engine's return brings it back; a request that does not reach it answers why instead of a server fault.
TEST_F(DeviceControlTest, ACameraKnownByItsAnswersIsAskedWhileDisconnected) {
  auto engine = std::make_shared<ptz::testing::RequestAnsweredPTZController>(state_);
  install<FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP)->setController(engine);
  engine->setEngineGone(true);
  // The speed request comes twice on purpose. By the last one the state already shows
  // disconnected, and the answer still carries the connection's own error, so the engine was asked
  // again.
  for (const char* body : {R"({"panSpeed": 0.5})", R"({"returnToHome": true})", R"({"panSpeed": 0.5})"}) {
    auto lost = call(verb::post, "/controller/control", body);
    EXPECT_EQ(lost.status, 409) << body;
    EXPECT_EQ(lost.body, "Camera is not connected: Connection refused") << body;
  }
  EXPECT_EQ(state_->getConnectionState(), ptz::ConnectionState::DISCONNECTED);
  engine->setEngineGone(false);
  // No reconnect is called in between: the successful request alone turns the state back to
  // connected.
  EXPECT_EQ(call(verb::post, "/controller/control", R"({"panSpeed": 0.5})").status, 204);
  EXPECT_EQ(state_->getConnectionState(), ptz::ConnectionState::CONNECTED);
  // Only the move that reached the engine is recorded; the earlier failed ones are not sent again
  // after its return.
  EXPECT_THAT(engine->movements(), ElementsAre(ptz::PTZMovement(0.5, 0.0, 0.0)));
}

// A home no camera can take, stored before homes were judged, is not where return home sends the camera: the
// request is refused naming the settings' member, and nothing moves.
TEST_F(DeviceControlTest, ReturnHomeToAnImpossibleHomeIsRefused) {
  installCamera();
  for (const auto& c : rest::testing::kImpossiblePositions) {
    // Set directly on the camera, past the checks that the home route makes, as an older stored
    // value would be.
    camera_->setHomePosition(geometry::PTZPosition(c.pan, c.tilt, c.fov));
    auto refused = call(verb::post, "/controller/control", R"({"returnToHome": true})");
    EXPECT_EQ(refused.status, 400) << c.name;
    // The names are those of the device's settings and not of the request, since the wrong numbers
    // come from the stored home and the body holds none.
    EXPECT_EQ(refused.body, c.refusal("simulatedCropController.home.pan", "simulatedCropController.home.tilt",
                                      "simulatedCropController.home.fov"))
        << c.name;
  }
  EXPECT_EQ(camera_->returnsToDefault(), 0);

  // The same camera with a possible home does move, so the refusals above came from the home and
  // not from the set-up.
  camera_->setHomePosition(geometry::PTZPosition(0.1, 0, 1));
  auto home = std::async(std::launch::async,
                         [&] { return call(verb::post, "/controller/control", R"({"returnToHome": true})"); });
  ASSERT_TRUE(eventually([&] { return camera_->returnsToDefault() == 1; }, 5s));
  camera_->completeMove();
  EXPECT_EQ(home.get().status, 204);
}

TEST_F(DeviceControlTest, ManualControlWaitsForAPanoramaSweepButReadingAndHomeDoNot) {
  installCamera();
  // The sweep is on for this device's id; the check is made per device.
  panorama_.sweepingDevice = device_->getId();
  // Each request would fail for another reason without the sweep: "{}" sets no VISCA value, and
  // the camera is not a Panasonic one. Getting 409 shows that the sweep is checked before the body
  // and the kind of camera.
  for (const auto& [route, body] :
       std::vector<std::pair<std::string, std::string>>{{"/controller/control", R"({"panSpeed": 1})"},
                                                        {"/controller/control/direct/visca", "{}"},
                                                        {"/controller/control/direct/CAM/QID", ""}}) {
    auto answer = call(verb::post, route, body);
    EXPECT_EQ(answer.status, 409) << route;
    EXPECT_EQ(answer.body, "Manual PTZ control is unavailable during panorama capture") << route;
  }
  EXPECT_THAT(camera_->movements(), IsEmpty());
  // Neither of these moves the camera: one reads its state and the other stores its current
  // position, so the sweep is not disturbed.
  EXPECT_EQ(call(verb::get, "/controller").status, 200);
  EXPECT_EQ(call(verb::put, "/controller/home").status, 200);
}

TEST_F(DeviceControlTest, DirectCommandsCheckTheirInputBeforeTheCamera) {
  // The device does not exist, so an answer of 400 instead of 404 proves that the body was checked
  // first.
  const std::string unknown = path(device_->getId() + 1, "/controller/control/direct/visca");
  // Pan and tilt travel in one VISCA command, so one without the other cannot be sent. In the last
  // case the zoom would be valid alone, but the whole request is still refused.
  const std::pair<std::string, std::string> bodies[] = {
      {"{}", "At least one of pan, tilt, zoom must be set"},
      {R"({"tilt": 5})", "pan and tilt must either both be set or both be null"},
      {R"({"pan": 5, "zoom": 3})", "pan and tilt must either both be set or both be null"},
  };
  for (const auto& [body, message] : bodies) {
    auto answer = rest::testing::call(*client_, verb::post, unknown, body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.body, message) << body;
  }
  EXPECT_EQ(rest::testing::call(*client_, verb::post, unknown).status, 400);

  // With valid input and an existing device, the kind of camera is the next thing to be refused.
  installCamera();
  auto visca = call(verb::post, "/controller/control/direct/visca", R"({"pan": 5, "tilt": -5})");
  EXPECT_EQ(visca.body, "Not a VISCA PTZ controller");
  auto raw = call(verb::post, "/controller/control/direct/PTZ/%23P50");
  EXPECT_EQ(raw.status, 400);
  EXPECT_EQ(raw.body, "Not a Panasonic PTZ controller");
  // Endpoint names are matched with their case. "ptz" is no endpoint, so the address itself is
  // unknown and the answer is 404.
  EXPECT_EQ(call(verb::post, "/controller/control/direct/ptz/%23P50").status, 404);
}

// The home is the camera's own reading: a camera that is not there, or reads a position it could not be sent back
// to, stores nothing and says why (the state of the device, not a fault of the server).
TEST_F(DeviceControlTest, SavingHomeStoresTheCameraPositionWithTheDevice) {
  auto controller = install<FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP);
  // The stored settings before any request; every refusal is compared with them to show that
  // nothing was written.
  const auto before = bench_.store.row(device_->getId())->components;
  const auto refusedWith = [&](int status, const std::string& body, const std::string& name) {
    auto answer = call(verb::put, "/controller/home");
    EXPECT_EQ(answer.status, status) << name;
    EXPECT_EQ(answer.body, body) << name;
    EXPECT_EQ(bench_.store.row(device_->getId())->components, before) << name;
  };
  // The component's own error is added to the refusal, so the operator learns why there is no
  // controller.
  controller->announce({devices::ComponentState::ERROR, "Could not connect to the camera: Connection refused"});
  refusedWith(
      400,
      "No active PTZ controller on device " + deviceText() + ": Could not connect to the camera: Connection refused",
      "enable failed");

  controller->setController(camera_);
  // The state still holds a position here. It may be out of date while the camera is not
  // connected, so it must not be saved as home.
  for (auto connection : {ptz::ConnectionState::DISCONNECTED, ptz::ConnectionState::CONNECTING}) {
    state_->setConnectionState(connection);
    refusedWith(409, "Camera is not connected", std::string(ptz::toString(connection)));
  }
  state_->setConnectionState(ptz::ConnectionState::CONNECTED);
  // Connected, but with no position read yet: there is nothing to store, and the answer is the
  // same as for a lost connection.
  state_->setPosition(std::nullopt);
  refusedWith(409, "Camera is not connected", "no reading");
  for (const auto& c : rest::testing::kImpossiblePositions) {
    state_->setPosition(geometry::PTZPosition(c.pan, c.tilt, c.fov));
    // 400 here, against 409 for a missing connection. The text names the settings' members, where
    // the position would have been stored.
    refusedWith(400,
                "The camera reads a position no camera can be sent to: " +
                    c.refusal("simulatedCropController.home.pan", "simulatedCropController.home.tilt",
                              "simulatedCropController.home.fov"),
                c.name);
  }

  state_->setPosition(geometry::PTZPosition(0.2, 0.1, 0.6));
  // Drops the updates from the set-up, so the one checked at the end comes from the save.
  bench_.gui.take();
  auto answer = call(verb::put, "/controller/home");
  ASSERT_EQ(answer.status, 200) << answer.body;
  const std::string home = "home=PTZPosition[pan=0.2, tilt=0.1, fov=0.6]";
  // The new home must show both in the answer and in the stored row; the answer alone would not
  // prove that it survives a restart.
  EXPECT_EQ(answer.parsed()["components"]["simulatedCropController"]["value"], home);
  EXPECT_EQ(parseJson(*bench_.store.row(device_->getId())->components)["simulatedCropController"]["value"], home);
  EXPECT_EQ(bench_.gui.take().back().type, GUIUpdateType::COMPONENTS_UPDATED);
}

TEST_F(DeviceControlTest, DirectorCommandsCheckTheRoleAndWhetherItIsEnabled) {
  auto lecture = install<FakeLectureDirector>(ComponentId::DIRECTOR_LECTURE);
  // The director is installed but disabled, which is a different refusal from a missing one.
  EXPECT_EQ(call(verb::post, "/director/adaptiveShotSize/exit").body, "Director is not enabled");
  EXPECT_EQ(call(verb::post, "/director/steady/exit").body, "Director is not enabled");
  lecture->setEnabled(true);
  EXPECT_EQ(call(verb::post, "/director/adaptiveShotSize/exit").status, 204);
  EXPECT_EQ(lecture->adaptiveShotSizeExits(), 1);

  // Takes the lecture director's place, as both fill the director role. Leaving the adaptive shot
  // size needs a lecture director, while leaving steady mode works with either.
  auto head = install<FakeHeadTrackingDirector>(ComponentId::DIRECTOR_HEAD_TRACKING);
  head->setEnabled(true);
  auto refused = call(verb::post, "/director/adaptiveShotSize/exit");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "Director is not a lecture director");
  EXPECT_EQ(call(verb::post, "/director/steady/exit").status, 204);
  EXPECT_EQ(head->steadyExits(), 1);
  // Covers all requests so far: the successful exit from the adaptive shot size records no event,
  // and the refused requests record none either.
  EXPECT_THAT(events_.take(), ElementsAre("exited_steady_mode_manually {}"));
  // A director is installed, but not one that can move by itself, so the route treats that role as
  // missing.
  EXPECT_EQ(call(verb::post, "/director/automove").body,
            "No AutoMoveDirectorComponent installed on device " + deviceText());

  auto autoMove = install<FakeAutoMoveDirector>(ComponentId::DIRECTOR_AUTO_MOVE);
  EXPECT_EQ(call(verb::post, "/director/automove").status, 204);
  EXPECT_EQ(call(verb::post, "/director/stop").status, 204);
  EXPECT_EQ(autoMove->randomMoves, 1);
  EXPECT_EQ(autoMove->stops, 1);
  auto move = call(verb::post, "/director/presetmove");
  EXPECT_EQ(move.status, 200);
  // The quotes belong to the body: the result is sent as a JSON string, not as plain text.
  EXPECT_EQ(move.body, R"("NO_AVAILABLE_PRESETS")");
  EXPECT_THAT(events_.take(),
              ElementsAre("triggered_auto_move {}", "stopped_auto_move {}", "triggered_preset_move {}"));

  // Without a built director the component refuses with its reason, and nothing is reported.
  autoMove->built = false;
  for (const char* route : {"/director/automove", "/director/stop", "/director/presetmove"}) {
    auto refused = call(verb::post, route);
    EXPECT_EQ(refused.status, 409) << route;
    EXPECT_EQ(refused.body, "Director is not initialized, probably disabled") << route;
  }
  // The preset move records its event even when the director refuses, so its event counts
  // requests. The other two record theirs only when the command was carried out.
  EXPECT_THAT(events_.take(), ElementsAre("triggered_preset_move {}"));
}

TEST_F(DeviceControlTest, LearnedLimitsAreStoredAndAFailureLeavesTheDeviceUnlocked) {
  auto director = install<FakeHeadTrackingDirector>(ComponentId::DIRECTOR_HEAD_TRACKING);
  install<FakePersonTrackerComponent>(ComponentId::PERSON_TRACKER);
  install<FakePositionalTriggerComponent>(ComponentId::POSITIONAL_TRIGGER);

  // No controller: each component refuses with its reason; nothing stored, the next request runs.
  auto before = bench_.store.row(device_->getId())->components;
  // All three learn a limit from the camera's position, so without a controller none has anything
  // to learn from. A second request that still gets its answer shows that the first one released
  // the device.
  for (const char* route : {"/director/limit/LEFT", "/tracker/limit/LEFT", "/trigger/limit/LEFT"}) {
    auto refused = call(verb::post, route);
    EXPECT_EQ(refused.status, 409) << route;
    EXPECT_FALSE(refused.body.empty()) << route;
  }
  EXPECT_EQ(bench_.store.row(device_->getId())->components, before);
  EXPECT_THAT(events_.take(), IsEmpty());

  installCamera();
  bench_.gui.take();
  // Learning works on a disabled director: the camera is at pan 0.2 with a field of view of 0.6.
  ASSERT_FALSE(director->isEnabled());
  EXPECT_EQ(call(verb::post, "/director/limit/LEFT").status, 204);
  // The left edge of the picture is the pan less half the field of view: 0.2 - 0.6 / 2 = -0.1. The
  // limit is this edge and not the pan itself.
  EXPECT_DOUBLE_EQ(director->limits().leftBorder(), 0.2 - 0.3);
  // Read again from the store, because a limit kept only in the component would be lost with it.
  auto stored = parseJson(*bench_.store.row(device_->getId())->components);
  EXPECT_EQ(stored["headTrackingDirector"]["value"], "limits=" + director->limits().toString());
  EXPECT_EQ(bench_.gui.take().back().type, GUIUpdateType::COMPONENTS_UPDATED);
  EXPECT_THAT(events_.take(), ElementsAre("learned_border_limit {}"));

  // The tracker and trigger limits are stored in the same way but record no usage event, which the
  // empty list below confirms.
  EXPECT_EQ(call(verb::post, "/tracker/limit/RIGHT").status, 204);
  EXPECT_EQ(call(verb::post, "/trigger/limit/TOP").status, 204);
  stored = parseJson(*bench_.store.row(device_->getId())->components);
  EXPECT_THAT(stored["personTracker"]["value"].get<std::string>(), ::testing::StartsWith("detection="));
  EXPECT_THAT(stored["positionalTrigger"]["value"].get<std::string>(), ::testing::StartsWith("area="));
  EXPECT_THAT(events_.take(), IsEmpty());

  // Directions are matched exactly, in capitals. A wrong one is an unknown address and gives 404,
  // not 400.
  for (const char* route : {"/director/limit/left", "/tracker/limit/Top", "/trigger/limit/MIDDLE"}) {
    EXPECT_EQ(call(verb::post, route).status, 404) << route;
  }
}

TEST_F(DeviceControlTest, TargetsAreSetOnTheTrackerAndFaceLearningChecksInputThenTracker) {
  auto tracker = install<FakePersonTrackerComponent>(ComponentId::PERSON_TRACKER);
  auto recording = std::make_shared<RecordingTracker>();
  tracker->tracker = recording;
  EXPECT_EQ(call(verb::post, "/tracker/target/4").status, 204);
  // -1 is passed on unchanged, so the route does not limit the id; what a negative id means is up
  // to the tracker. Text that is not a number matches no route and gives 404.
  EXPECT_EQ(call(verb::post, "/tracker/target/-1").status, 204);
  EXPECT_EQ(call(verb::post, "/tracker/target/x").status, 404);
  EXPECT_THAT(recording->targets, ElementsAre(4, -1));
  EXPECT_THAT(events_.take(), ElementsAre("set_tracking_target {}", "set_tracking_target {}"));

  auto input = install<FakeVideoInput>(ComponentId::INPUT_DUMMY);
  // With both disabled, the input is named first. The operator is led through one step at a time,
  // and the next call names the tracker.
  EXPECT_EQ(call(verb::post, "/tracker/learn").body, "Please enable the video input first to learn a target face.");
  input->setEnabled(true);
  EXPECT_EQ(call(verb::post, "/tracker/learn").body, "Please enable the person tracker first to learn a target face.");
  tracker->setEnabled(true);
  LogCapture log;
  // Both components are enabled, but the fake was given no real person tracker, so there is nobody
  // to learn. This ends at once, without the 3 s wait.
  auto learned = call(verb::post, "/tracker/learn");
  EXPECT_EQ(learned.status, 400);
  EXPECT_EQ(learned.body, "No person to learn");
  EXPECT_EQ(log.matching("Learning failed/no person to learn").size(), 1u);
  // Only the request that passed the checks on input and tracker is counted, although its learning
  // failed. The two refusals before it left no event.
  EXPECT_THAT(events_.take(), ElementsAre("trigger_learn_face {}"));

  // The horse tracker replaces the person tracker. The input is still enabled, so the request gets
  // as far as the tracker check.
  install<FakeHorseTrackerComponent>(ComponentId::HORSE_TRACKER);
  EXPECT_EQ(call(verb::post, "/tracker/learn").body, "No person tracker installed on device " + deviceText());
}

TEST_F(DeviceControlTest, FramerCoordinatesAreCheckedBeforeTheDevice) {
  const std::string unknown = path(device_->getId() + 1, "/framer/position");
  // Each value is just outside the range from 0 to 1, one above and one below. The device does not
  // exist, so 400 instead of 404 shows that the coordinates are judged first.
  for (const char* body : {R"({"x": 1.0001, "y": 0.5})", R"({"x": 0.5, "y": -0.0001})"}) {
    auto answer = rest::testing::call(*client_, verb::put, unknown, body);
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.body, "Invalid coordinates") << body;
  }
  install<FakeFramerComponent>(ComponentId::FRAMER_VMIX);
  // Drops what installing the component logged, so the comparison below sees only the two
  // commands.
  bench_.log->take();
  LogCapture log;
  // 0 and 1 themselves are allowed, and whole numbers are taken as fractions: the component
  // receives 0.0 and 1.0.
  EXPECT_EQ(call(verb::put, "/framer/position", R"({"x": 0, "y": 1})").status, 204);
  EXPECT_EQ(call(verb::post, "/framer/adjust").status, 204);
  EXPECT_THAT(bench_.log->take(), ElementsAre("FRAMER_VMIX.beginManualMove(0.0, 1.0)", "FRAMER_VMIX.adjustOnce"));
  EXPECT_EQ(log.matching("Beginning manual move to 0.000000, 1.000000").size(), 1u);
}

}  // namespace
}  // namespace tavo::rest::control_testing
