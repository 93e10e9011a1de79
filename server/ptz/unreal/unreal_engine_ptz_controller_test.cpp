/*
 * The tests drive the command encoders and the controller against a fake engine on a local port,
 * and check both the requests that arrived and the state that follows. Two plain suites cover the
 * JSON sent and the replies parsed. The fixture joins the controller to a simulated clock, so the
 * 40 ms spacing passes only when a test sleeps on that clock. A test first reads the scene,
 * because rates depend on the field of view, then moves the camera and looks at the recorded
 * calls. The last suite has no engine listening at first and follows the connection as one comes
 * and goes.
 */
#include "ptz/unreal/unreal_engine_ptz_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/simulated_stopwatch.h"
#include "devices/testing/log_capture.h"
#include "ptz/move_not_sent_error.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_unreal_engine.h"

namespace tavo::ptz::unreal {
namespace {

constexpr double kPi = 3.141592653589793;
// Functions and property reads arrive on different paths, which lets the tests tell a movement
// from a read.
const std::string kCall = "/remote/object/call";
const std::string kProperty = "/remote/object/property";

TEST(UnrealEngineCommandsTest, BodiesFollowTheEnginesKeyOrderWithShortestFloats) {
  const std::string character = std::string(kCharacterPath);
  struct Case {
    std::string body;
    std::string expected;
  };
  // The bodies are compared as text, so key order and number format count. The float nearest pi/4
  // prints as 0.7853982, the fewest digits that give the same float back, and a whole number keeps
  // its ".0". JSON has no NaN, so a NaN speed is written as 0.0, and a function without arguments
  // has no "parameters" key.
  const Case cases[] = {
      {UEGetPropertyCommand::fieldOfView(kCameraPath).toJson(),
       R"({"objectPath":")" + std::string(kCameraPath) + R"(","propertyName":"FieldOfView","access":"READ_ACCESS"})"},
      {UEGetPropertyCommand::relativeRotation(kCapsulePath).toJson(),
       R"({"objectPath":")" + std::string(kCapsulePath) +
           R"(","propertyName":"RelativeRotation","access":"READ_ACCESS"})"},
      {UEFunctionCommand::updateVelocities({static_cast<float>(kPi / 4), -0.1f}).toJson(),
       R"({"objectPath":")" + character +
           R"(","functionName":"updateVelocities","access":"READ_ACCESS","generateTransaction":true,)"
           R"("parameters":{"panVelocity":0.7853982,"tiltVelocity":-0.1}})"},
      {UEFunctionCommand::updateZoomSpeed({0.0f}).toJson(),
       R"({"objectPath":")" + character +
           R"(","functionName":"updateZoomSpeed","access":"READ_ACCESS","generateTransaction":true,)"
           R"("parameters":{"speed":0.0}})"},
      {UEFunctionCommand::updateZoomSpeed({NAN}).toJson(),
       R"({"objectPath":")" + character +
           R"(","functionName":"updateZoomSpeed","access":"READ_ACCESS","generateTransaction":true,)"
           R"("parameters":{"speed":0.0}})"},
      {UEFunctionCommand::returnToHome().toJson(),
       R"({"objectPath":")" + character +
           R"(","functionName":"returnToHome","access":"READ_ACCESS","generateTransaction":true})"},
  };
  // Parsing with exceptions off gives a discarded value for bad JSON, so a slip shared by the body
  // and its expected text still fails.
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(body, expected);
    EXPECT_FALSE(nlohmann::json::parse(body, nullptr, false).is_discarded()) << body;
  }
  EXPECT_EQ((VelocityParams{0.5f, 0.25f}).toString(), "VelocityParams[panVelocity=0.5, tiltVelocity=0.25]");
  EXPECT_EQ((ZoomParams{1.0f}).toString(), "ZoomParams[speed=1.0]");
}

TEST(UnrealEngineCommandsTest, RepliesNeedTheNamedValueAndMayCarryOthers) {
  // 72.5 is exact in binary, so the float can be compared without a tolerance.
  EXPECT_EQ(UEGetFOVResponse::fromJson(R"({"FieldOfView":72.5,"Other":1})").fieldOfView, 72.5f);
  auto rotation = UEGetRotationResponse::fromJson(R"({"RelativeRotation":{"Pitch":-3.5,"Yaw":10}})").relativeRotation;
  EXPECT_EQ(rotation.pitch, -3.5);
  EXPECT_EQ(rotation.yaw, 10.0);
  // A missing angle is no error at this level. The state's update asks for the one angle it needs
  // and throws if that is absent.
  EXPECT_EQ(rotation.roll, std::nullopt);
  // Valid JSON is not enough: a list, a number given as a string and a differently named key are
  // refused with the same error as unparsable text.
  for (const char* body : {"", "[]", "not json", R"({"FieldOfView":"90"})", R"({"fov":90})"}) {
    EXPECT_THROW(UEGetFOVResponse::fromJson(body), UnrealEngineReplyError) << body;
  }
  for (const char* body : {"{}", R"({"RelativeRotation":5})", "garbage"}) {
    EXPECT_THROW(UEGetRotationResponse::fromJson(body), UnrealEngineReplyError) << body;
  }
}

// A controller on the fake engine, on a simulated clock.
class UnrealEngineControllerTest : public ::testing::Test {
 protected:
  // Leaves out property reads, so an index into the result counts function calls alone. The result
  // is a snapshot, and a test calls this again after further moves.
  std::vector<testing::FakeUnrealEngine::Request> calls() const {
    std::vector<testing::FakeUnrealEngine::Request> found;
    for (auto& request : engine_.requests()) {
      if (request.path == kCall) found.push_back(request);
    }
    return found;
  }
  // Gives a null value when the function was sent without arguments.
  static nlohmann::json parameters(const testing::FakeUnrealEngine::Request& request) {
    return nlohmann::json::parse(request.body).value("parameters", nlohmann::json());
  }
  static std::string function(const testing::FakeUnrealEngine::Request& request) {
    return nlohmann::json::parse(request.body).at("functionName");
  }
  // Subscribing is what triggers the requests, and get() waits for the result. The ASSERT needs a
  // void function, and its failure leaves this helper only, not the test that called it.
  void read() {
    auto state = controller_.refreshPtzState(std::chrono::seconds(1)).first().get();
    ASSERT_TRUE(state.has_value());
  }

  // Members are built in this order and destroyed in reverse. The controller comes last because it
  // takes the clock, the timer and the engine's port, and the log capture is in place before it is
  // built.
  devices::testing::LogCapture log_;
  core::SimulatedStopwatch clock_;
  runtime::VirtualTimeScheduler timer_;
  testing::FakeUnrealEngine engine_;
  UnrealEnginePTZController controller_{clock_, timer_, engine_.port()};
};

TEST_F(UnrealEngineControllerTest, BeforeAReadEveryRateIsZeroThenTheReadGivesTheScenesAngles) {
  const auto state = controller_.getUnrealState();
  EXPECT_EQ(state->getModelName(), "UE");
  // Not connected before the engine has answered anything.
  EXPECT_EQ(state->getConnectionState(), ConnectionState::CONNECTING);
  // The field of view is still 0 here, and the rates scale with the tangent of half of it, so half
  // speed on every axis comes out as 0.
  controller_.setMovement(0.5, 0.5, 0.5);
  EXPECT_EQ(state->getConnectionState(), ConnectionState::CONNECTED);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(parameters(calls()[0]), nlohmann::json::parse(R"({"panVelocity":0.0,"tiltVelocity":0.0})"));
  EXPECT_EQ(calls()[0].contentType, "application/json");

  int published = 0;
  // Subscribed after the move, so the change to CONNECTED is not in the count.
  auto subscription = state->getUpdateStream().subscribe([&](const std::shared_ptr<PTZState>&) { ++published; });
  engine_.clearRequests();
  read();
  // Field of view, then the capsule's yaw, then the camera's pitch; one publication for all three changes.
  const auto requests = engine_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_EQ(request.path, kProperty);
  EXPECT_NE(requests[0].body.find("FieldOfView"), std::string::npos);
  EXPECT_NE(requests[1].body.find("CollisionCylinder"), std::string::npos);
  EXPECT_NE(requests[2].body.find("FirstPersonCamera\",\"propertyName\":\"RelativeRotation"), std::string::npos);
  EXPECT_EQ(published, 1);
  // The fake starts with a yaw of 10, a pitch of 5 and a field of view of 90 degrees. 10 + 180 =
  // 190 is past 180, so a full turn comes off and the pan is -170.
  EXPECT_NEAR(state->getPanAngle(), -170.0 * kPi / 180.0, 1e-12);
  EXPECT_NEAR(state->getTiltAngle(), 5.0 * kPi / 180.0, 1e-12);
  EXPECT_NEAR(state->getHorizontalFOV(), kPi / 2, 1e-12);
  // Half of 90 degrees has the tangent 1, and 9/16 of that is 0.5625, which makes the vertical
  // view about 58.7 degrees.
  EXPECT_NEAR(state->getVerticalFOV(), 2 * std::atan(0.5625), 1e-12);

  read();  // nothing changed
  EXPECT_EQ(published, 1);
  // Two values change before one read, and still the count goes up by one.
  engine_.setFieldOfView(60);
  engine_.setPitch(-2);
  read();
  EXPECT_EQ(published, 2);
  // A fresh read is a read of the engine.
  engine_.clearRequests();
  ASSERT_TRUE(controller_.awaitFreshSuccessfulPtzRead().first().get().has_value());
  EXPECT_EQ(engine_.requests().size(), 3u);
}

TEST_F(UnrealEngineControllerTest, ThePanAngleIsTheYawTurnedByHalfATurn) {
  struct Case {
    double yaw;
    double panDegrees;
  };
  // Yaw 0 lands on exactly 180 and stays there, since only values above 180 are wrapped. Yaw 180
  // and -180 are the same direction and both give 0.
  const Case cases[] = {{0, 180}, {10, -170}, {-10, 170}, {180, 0}, {-180, 0}};
  for (const auto& [yaw, pan] : cases) {
    engine_.setYaw(yaw);
    read();
    EXPECT_NEAR(controller_.getUnrealState()->getPanAngle(), pan * kPi / 180.0, 1e-12) << yaw;
  }
}

TEST_F(UnrealEngineControllerTest, SpeedsBecomeRatesThatShrinkAsTheCameraZoomsIn) {
  read();  // 90 degrees
  struct Case {
    double speed;
    double rate;
  };
  // The rate is atan(2 * speed * tan(fov / 2)). At 90 degrees the tangent is 1, so 0.5 gives
  // atan(1) = pi/4 and 1.0 gives atan(2), not twice as much. The sign of the speed carries over.
  const Case cases[] = {{0.5, kPi / 4}, {0.0, 0.0}, {-0.5, -kPi / 4}, {1.0, std::atan(2.0)}};
  for (const auto& [speed, rate] : cases) {
    clock_.sleep(std::chrono::milliseconds(100));
    controller_.setMovement(speed, 0, speed);
    // The pan rate is reported scaled and the zoom rate is not: pi/4 shows as about 0.26 for pan
    // and 0.785 for zoom.
    EXPECT_NEAR(controller_.getUnrealState()->getPanSpeed(), rate * UnrealEnginePTZState::kSpeedScale, 1e-12);
    EXPECT_NEAR(controller_.getUnrealState()->getZoomSpeed(), rate, 1e-12);
  }
  clock_.sleep(std::chrono::milliseconds(100));
  controller_.setMovement(0, 0.5, 0);
  // Tilt uses the vertical view, whose half angle is atan(0.5625), so half speed gives
  // atan(0.5625), about 0.512.
  const double tilt = std::atan(2 * 0.5 * std::tan(std::atan(0.5625)));
  EXPECT_NEAR(controller_.getUnrealState()->getTiltSpeed(), tilt * UnrealEnginePTZState::kSpeedScale, 1e-12);
  const auto sent = calls();
  ASSERT_FALSE(sent.empty());
  // Only the first call is checked. It holds the velocities of the 0.5 move, while the zoom of
  // that same move waits for its turn.
  EXPECT_EQ(parameters(sent[0]), nlohmann::json::parse(R"({"panVelocity":0.7853982,"tiltVelocity":0.0})"));
}

TEST_F(UnrealEngineControllerTest, MovesGoOutAtMostEvery40MsVelocitiesAndZoomInTurn) {
  read();
  int published = 0;
  auto subscription =
      controller_.getState()->getUpdateStream().subscribe([&](const std::shared_ptr<PTZState>&) { ++published; });
  // The read has already made the connection, so this publishes once, for the pan speed alone.
  controller_.setMovement(0.5, 0, 0);
  clock_.sleep(std::chrono::milliseconds(10));
  controller_.setMovement(0.25, 0.25, 0.25);  // the state follows, nothing is sent
  // One publication for the first move and one each for pan, tilt and zoom of the second. The
  // state takes the new speeds even though the engine has not been told.
  EXPECT_EQ(published, 1 + 3);
  EXPECT_EQ(calls().size(), 1u);
  clock_.sleep(std::chrono::milliseconds(40));
  // 50 ms have passed since the last request, so this one may go out.
  controller_.setMovement(0.25, 0.25, 0.25);  // unchanged: no publication, the zoom's turn
  EXPECT_EQ(published, 4);
  auto sent = calls();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(function(sent[0]), "updateVelocities");
  EXPECT_EQ(function(sent[1]), "updateZoomSpeed");

  // A return home makes the next move a velocities request again.
  clock_.sleep(std::chrono::milliseconds(50));
  // After the zoom request the turn is back with the velocities, so this move leaves the zoom next
  // in line.
  controller_.setMovement(0.1, 0, 0);
  ASSERT_NO_THROW(controller_.returnToDefaultPosition().get());
  clock_.sleep(std::chrono::milliseconds(50));
  controller_.setMovement(0.2, 0, 0);
  sent = calls();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(function(sent[2]), "updateVelocities");
  EXPECT_EQ(function(sent[3]), "returnToHome");
  EXPECT_FALSE(nlohmann::json::parse(sent[3].body).contains("parameters"));
  // Without the return home in between, this would have been updateZoomSpeed.
  EXPECT_EQ(function(sent[4]), "updateVelocities");
}

// A stop is never held back by the spacing or sent in halves: the engine keeps the last speeds it was given.
TEST_F(UnrealEngineControllerTest, AStopGoesOutWholeAndAtOnce) {
  read();
  // An ordinary move would send one request after 1000 ms and none after 5 ms. A stop has to send
  // both in either case.
  for (auto after : {std::chrono::milliseconds(1000), std::chrono::milliseconds(5)}) {
    controller_.setMovement(0.5, 0.2, 0);
    // Counted after the move, so whichever request the move itself sent does not matter.
    auto from = calls().size();
    clock_.sleep(after);
    controller_.setMovement(0, 0, 0);
    auto sent = calls();
    ASSERT_EQ(sent.size(), from + 2) << after.count();
    EXPECT_EQ(function(sent[from]), "updateVelocities");
    EXPECT_EQ(parameters(sent[from])["panVelocity"], 0.0);
    EXPECT_EQ(parameters(sent[from])["tiltVelocity"], 0.0);
    EXPECT_EQ(function(sent[from + 1]), "updateZoomSpeed");
    EXPECT_EQ(parameters(sent[from + 1])["speed"], 0.0);
    // Puts the next round's move well outside the spacing.
    clock_.sleep(std::chrono::milliseconds(100));
  }
}

TEST_F(UnrealEngineControllerTest, UnsupportedOperationsChangeNothing) {
  EXPECT_FALSE(controller_.isBusyWithAction());
  EXPECT_EQ(controller_.getHomePosition(), std::nullopt);
  // Nothing is sent, and the move says so rather than completing as if the camera had gone there.
  auto move = controller_.moveToPosition(1, 1, 1, 0.5);
  // Takes the refusal out of the failed future, so its reason and text can be checked.
  auto refusal = MoveNotSentError::of(move);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->reason(), MoveNotSentError::Reason::kNotSupported);
  EXPECT_STREQ(refusal->what(), "This camera cannot move to a position");
  EXPECT_TRUE(log_.contains("Move to position not supported for Unreal Engine PTZ controller."));
  // The stream completes without a value, so waiting on it returns instead of hanging.
  EXPECT_FALSE(controller_.setGain(3).first().get().has_value());
  EXPECT_TRUE(log_.contains("Setting gain is not supported for Unreal Engine PTZ controllers. Ignoring the request."));
  EXPECT_FALSE(controller_.getGain().first().get().has_value());
  EXPECT_FALSE(controller_.setAutoFocus(true).first().get().has_value());
  controller_.setAutoFocusCoordinates(0.5, 0.5);
  // Holds for the constructor too, since the fixture sends nothing before the test body runs.
  EXPECT_TRUE(engine_.requests().empty());
}

TEST_F(UnrealEngineControllerTest, RefusalsReachTheCaller) {
  // The fake still answers, only with an error status. That is why the caller gets a status error
  // while the connection counts as made.
  engine_.setHomeStatus(500);
  EXPECT_THROW(controller_.returnToDefaultPosition().get(), UnrealEngineStatusError);
  EXPECT_EQ(controller_.getState()->getConnectionState(), ConnectionState::CONNECTED);  // it answered

  // An engine that refuses the home call on close is logged; the state closes either way.
  controller_.close();
  EXPECT_TRUE(controller_.getState()->isClosed());
  // Exactly one line: the earlier refusal was thrown to its caller, and only the one during close
  // is logged.
  EXPECT_EQ(log_.matching("Could not return to home: Unreal Engine answered 500").size(), 1u);
  EXPECT_TRUE(log_.contains("Closing..."));
}

TEST(UnrealEngineUnreachableTest, AnEngineThatIsNotThereFailsEveryRequestAndCloseAfterClosingTheState) {
  core::SimulatedStopwatch clock;
  runtime::VirtualTimeScheduler timer;
  int port = 0;
  {
    // Started only to obtain a port number. Leaving the block stops it, so nothing listens on that
    // port when the controller is built.
    testing::FakeUnrealEngine gone;
    port = gone.port();
  }
  UnrealEnginePTZController controller(clock, timer, port);
  EXPECT_THROW(controller.setMovement(0.1, 0, 0), net::HttpError);
  // The state says so, with the reason, instead of claiming a connection.
  EXPECT_EQ(controller.getState()->getConnectionState(), ConnectionState::DISCONNECTED);
  EXPECT_TRUE(controller.getState()->getConnectionProblem());
  // The failure travels through the stream and is thrown again by get().
  EXPECT_THROW(controller.refreshPtzState(std::chrono::seconds(1)).first().get(), net::HttpError);
  {
    // The engine coming up is noticed at its first answer.
    testing::FakeUnrealEngine back(static_cast<std::uint16_t>(port));
    // The same controller recovers with no reconnect step, since any answered request marks the
    // engine as reached.
    ASSERT_TRUE(controller.refreshPtzState(std::chrono::seconds(1)).first().get().has_value());
    EXPECT_EQ(controller.getState()->getConnectionState(), ConnectionState::CONNECTED);
    // The old reason has to go together with the DISCONNECTED state.
    EXPECT_EQ(controller.getState()->getConnectionProblem(), std::nullopt);
  }
  // The second engine ended with its block, so the return home cannot be delivered. The state must
  // be closed all the same.
  EXPECT_THROW(controller.close(), net::HttpError);
  EXPECT_TRUE(controller.getState()->isClosed());
}

}  // namespace
}  // namespace tavo::ptz::unreal
