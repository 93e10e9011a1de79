/*
 * Pins down the requests, failures and parsing of the two HTTP clients, and the equality, defaults
 * and text of the focus records. Tests that need a camera run real clients against a
 * FakeObsbotCamera: they set its answers, call the client, wait on the returned future, then
 * compare the record, the error text or the requests the fake received. Answers set on the fake
 * stay in force until replaced, so the order of steps within a test matters.
 */
#include "ptz/visca/obsbot/obsbot_rest_clients.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/fake_obsbot_camera.h"

namespace tavo::ptz::visca::obsbot {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(ObsbotRestMovementClientTest, GimbalRequestsFromFractionsOfFullSpeed) {
  struct Case {
    double pan, tilt;
    bool stop;
    double yaw, pitch;
  };
  // With a threshold of 0.001, a pan of 0.0005 sets stop yet still carries yaw 0.0005 * 178 =
  // 0.089. A pan of 2.0 is held to 1 and gives 178. Tilt changes sign, so 0.25 becomes pitch
  // -44.5.
  const Case cases[] = {
      {0.0005, 0, true, 0.089, 0},
      {2.0, -1.0, false, 178, 178},
      {0.5, 0.25, false, 89, -44.5},
      {0, 0.002, false, 0, -0.356},
  };
  for (const auto& c : cases) {
    auto request = ObsbotRestMovementClient::gimbalRequest(c.pan, c.tilt, 0.001);
    EXPECT_EQ(request.stop, c.stop) << c.pan;
    EXPECT_NEAR(request.yaw, c.yaw, 1e-12);
    EXPECT_NEAR(request.pitch, c.pitch, 1e-12);
    EXPECT_EQ(request.roll, 0);
  }
  // The text comparison catches what EXPECT_NEAR cannot: the sign change must not turn a zero tilt
  // into -0.0 in the JSON.
  EXPECT_EQ(ObsbotRestMovementClient::gimbalRequest(0, 0, 0.001).toJson().dump(),
            R"({"stop":true,"pitch":0.0,"roll":0.0,"yaw":0.0})");
}

TEST(ObsbotRestMovementClientTest, OnlyA2xxAnswerSucceeds) {
  tavo::testing::FakeObsbotCamera camera;
  ObsbotRestMovementClient client(std::make_shared<ObsbotRestPTZClient>(camera.baseUri()));
  EXPECT_NO_THROW(client.setPanTiltMovement(0.5, 0, 0.001).get(2s));
  camera.setMovement({.status = 302});
  try {
    client.setPanTiltMovement(0.5, 0, 0.001).get(2s);
    ADD_FAILURE() << "302 succeeded";
  } catch (const ObsbotHttpStatusError& e) {
    EXPECT_EQ(e.status(), 302);
    EXPECT_STREQ(e.what(), "OBSBOT gimbal REST request failed with status 302");
  }
  camera.setMovement({.status = 204});
  // The raw 5 must arrive as yaw 5.0; treated as a fraction it would have been held to 1 and sent
  // as 178.
  client.setRawPanTiltMovementBlocking(5, 0, 1s);
  EXPECT_EQ(camera.requests().back().body, R"({"stop":false,"pitch":0.0,"roll":0.0,"yaw":5.0})");
  // The fake answers after 1500 ms, well past the 100 ms limit, so the call has to give up by
  // itself although the status would be a success.
  camera.setMovement({.status = 204, .delay = 1500ms});
  EXPECT_THROW(client.setRawPanTiltMovementBlocking(0, 0, 100ms), runtime::TimeoutError);
}

TEST(ObsbotRestFocusClientTest, ModesAreNormalised) {
  struct Case {
    std::string text;
    std::string mode;
  };
  // The second case has a space before the colon, so a plain search for the key directly followed
  // by a colon would not find it.
  const Case cases[] = {{" AFS ", "afs"}, {R"({"mode" : "afs"})", "afs"}, {"\tMf\n", "mf"}, {"afc", "afc"}};
  for (const auto& c : cases) EXPECT_EQ(ObsbotRestFocusClient::parseMode(c.text), c.mode) << c.text;
  EXPECT_THROW(ObsbotRestFocusClient::parseMode(std::nullopt), std::invalid_argument);
  EXPECT_EQ(ObsbotRestFocusClient::parseTrackMode("Face"), ObsbotAutoFocusTrackMode::FACE);
  try {
    ObsbotRestFocusClient::parseTrackMode("eyes");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unsupported OBSBOT autofocus track mode: eyes");
  }
}

class ObsbotFocusClientTest : public ::testing::Test {
 protected:
  // Must stay above client, whose initialiser reads camera.baseUri(); members are built in this
  // order and destroyed in reverse.
  tavo::testing::FakeObsbotCamera camera;
  ObsbotRestFocusClient client{std::make_shared<ObsbotRestPTZClient>(camera.baseUri())};

  std::string read() { return client.getFocus().get(2s)->toString(); }
  std::string readFailure() {
    try {
      read();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
};

TEST_F(ObsbotFocusClientTest, ReadsEachModeAsItsRecord) {
  EXPECT_EQ(read(), "ContinuousObsbotAutoFocus[x=0.5, y=0.5, trackMode=FACE]");
  camera.setFocusAnswer("mode", R"({"mode":" AFS "})");
  // An x of 1.5 is read back unchanged: the 0.01..0.99 limit belongs to writing.
  camera.setFocusAnswer("windowcenter", R"({"x":1.5,"y":0.25})");
  EXPECT_EQ(read(), "StaticObsbotAutoFocus[x=1.5, y=0.25, trackMode=FACE]");
  // Here the mode value is itself a string of JSON, so afs has to be dug out of a second layer.
  // The window centre set above still applies.
  camera.setFocusAnswer("mode", R"({"mode":"{\"mode\":\"afs\"}"})");
  EXPECT_EQ(read(), "StaticObsbotAutoFocus[x=1.5, y=0.25, trackMode=FACE]");
  camera.setFocusAnswer("mode", R"({"mode":"mf"})");
  // Positions travel as hundredths, so 150 would be 1.5; the record is held at 1.0.
  camera.setFocusAnswer("motorposition", R"({"position":150})");
  EXPECT_EQ(read(), "ObsbotManualFocus[position=1.0]");

  camera.setFocusAnswer("mode", R"({"other":1})");
  EXPECT_EQ(readFailure(), "OBSBOT focus mode is missing");
  camera.setFocusAnswer("mode", R"({"mode":"af"})");
  EXPECT_EQ(readFailure(), "Unsupported OBSBOT focus mode: af");
  camera.setFocusAnswer("mode", R"({"mode":"afc"})");
  camera.setFocusAnswer("trackmode", R"({"mode":"eyes"})");
  EXPECT_EQ(readFailure(), "Unsupported OBSBOT autofocus track mode: eyes");
}

TEST_F(ObsbotFocusClientTest, WritesEachRecordAsItsSeriesOfRequests) {
  struct Case {
    std::shared_ptr<const Focus> focus;
    std::vector<std::string> lines;
  };
  // Motor positions are rounded to whole hundredths, 0.456 becoming 46. The order of requests is
  // part of the contract: a static focus sends its mode last, after point and track mode, while a
  // continuous one sends its mode first.
  const Case cases[] = {
      {std::make_shared<ObsbotManualFocus>(0.456),
       {R"(PUT /camera/sdk/image/af/mode {"mode":"mf"})", R"(PUT /camera/sdk/image/af/motorposition {"position":46})"}},
      {std::make_shared<ObsbotManualFocus>(1.7),
       {R"(PUT /camera/sdk/image/af/mode {"mode":"mf"})",
        R"(PUT /camera/sdk/image/af/motorposition {"position":100})"}},
      {std::make_shared<StaticObsbotAutoFocus>(0, 1.2),
       {R"(PUT /camera/sdk/image/af/windowcenter {"x":0.01,"y":0.99})",
        R"(PUT /camera/sdk/image/af/trackmode {"mode":"global"})", R"(PUT /camera/sdk/image/af/mode {"mode":"afs"})"}},
      {std::make_shared<ContinuousObsbotAutoFocus>(0.3, 0.4, ObsbotAutoFocusTrackMode::FOREGROUND),
       {R"(PUT /camera/sdk/image/af/mode {"mode":"afc"})",
        R"(PUT /camera/sdk/image/af/trackmode {"mode":"foreground"})",
        R"(PUT /camera/sdk/image/af/windowcenter {"x":0.3,"y":0.4})"}},
  };
  for (const auto& c : cases) {
    // Keeps the previous case's requests out of the comparison below.
    camera.clearRequests();
    client.setFocus(c.focus).get(2s);
    EXPECT_EQ(camera.lines(), c.lines) << c.focus->toString();
  }
}

TEST(ObsbotFocusRecordsTest, EqualityTextAndDefaults) {
  EXPECT_TRUE(StaticObsbotAutoFocus(0.5, 0.5).equals(StaticObsbotAutoFocus(0.5, 0.5, std::nullopt)));
  EXPECT_EQ(StaticObsbotAutoFocus(0.5, 0.5).trackMode(), ObsbotAutoFocusTrackMode::GLOBAL);
  EXPECT_FALSE(StaticObsbotAutoFocus(0.5, 0.5).equals(ContinuousObsbotAutoFocus(0.5, 0.5, std::nullopt)));
  // The sign bit tells these zeros apart although == calls them equal; the NaNs below match
  // although == would deny it.
  EXPECT_FALSE(ObsbotManualFocus(0.0).equals(ObsbotManualFocus(-0.0)));
  EXPECT_TRUE(ObsbotManualFocus(std::nan("")).equals(ObsbotManualFocus(std::nan(""))));
  EXPECT_EQ(ObsbotManualFocus(0.25).toString(), "ObsbotManualFocus[position=0.25]");
}

}  // namespace
}  // namespace tavo::ptz::visca::obsbot
