/*
 * Pins down the exact text of live-state records, both the JSON sent to the browser and the
 * toString forms. Each JSON case goes through toJson and the JSON text writer, and the result is
 * compared as a string, so key order, null components and the spelling of numbers all count. The
 * same cases check that stateTarget agrees with the "target" written into the JSON. Further tests
 * cover the brake curve and the equality of persons, which share one fully filled example person.
 */
#include "live/state_dto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/json_text.h"

namespace tavo::live {
namespace {

using detection::VideoCutState;

// Takes a StateDto, so any record kind converts to the variant at the call and one helper serves
// the whole table.
std::string text(const StateDto& state) {
  return db::writeJsonText(toJson(state));
}

// A person with every optional field set, the counterpart of the default-built one in the JSON
// test. Each call builds a new object, so a test may change its copy and compare it with another
// call's.
PersonDto examplePerson() {
  PersonDto person;
  person.id = 7;
  // 0.5093774f has no exact binary form. Widened plainly to double it would print further digits,
  // so this edge shows whether the float's own shortest decimal is kept.
  person.body = {0.1f, 0.5093774f, 0.2f, 0.9f, 0.75f, 0};
  // The head has gone unseen for 40 ms, written in nanoseconds, while body and face carry 0. A
  // mix-up between the three boxes would show in the JSON.
  person.head = {0.2f, 0.3f, 0.2f, 0.3f, 0.5f, 40'000'000};
  person.face = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0};
  person.trackingPoint = {0.25, 0.4, 0.01, -0.002};
  person.target = true;
  person.headDirection = "LEFT";
  person.faceId = 12;
  person.faceIdName = "Ada";
  person.isFaceVisible = true;
  // The position takes pan, tilt and fov in that order, followed by the extremes minPan, maxPan,
  // minTilt and maxTilt.
  person.ptzPosition = SlidingPTZPositionDto{geometry::PTZPosition(0.1, -0.05, 1.0), -0.2, 0.1, -0.05, 0.0};
  person.identityId = 3;
  return person;
}

TEST(StateDtoJsonTest, EachRecordWritesItsTargetFirstThenItsComponentsInOrder) {
  // Only the two ids are set. The expected JSON shows that unset optionals are written as null
  // rather than left out, and that the head direction defaults to FORWARD.
  PersonDto unknown;
  unknown.id = 8;
  unknown.identityId = 9;
  struct Case {
    StateDto state;
    std::string json;
  };
  // Some expected numbers are computed. The brake distances 0.3, 0.1, 0.0 and -0.05 give 1 - 1.5
  // clamped to 0, 1 - 0.5 = 0.5, then 1, and 1.25 clamped to 1. Without limits the same zero
  // distance that means full brake gives 0. The crop at (0.5, 0.1) of size 0.25 by 0.4 ends at
  // (0.75, 0.5).
  const std::vector<Case> cases = {
      {PersonTrackerStateDto{3, 1280, 720, {examplePerson(), unknown}},
       R"({"target":"personTracker","deviceId":3,"frameWidth":1280,"frameHeight":720,"persons":[)"
       R"({"id":7,"body":{"xmin":0.1,"xmax":0.5093774,"ymin":0.2,"ymax":0.9,"score":0.75,"timeNotSeenNanos":0},)"
       R"("head":{"xmin":0.2,"xmax":0.3,"ymin":0.2,"ymax":0.3,"score":0.5,"timeNotSeenNanos":40000000},)"
       R"("face":{"xmin":0.0,"xmax":0.0,"ymin":0.0,"ymax":0.0,"score":0.0,"timeNotSeenNanos":0},)"
       R"("trackingPoint":{"x":0.25,"y":0.4,"velocityX":0.01,"velocityY":-0.002},"target":true,)"
       R"("headDirection":"LEFT","faceId":12,"faceIdName":"Ada","isFaceVisible":true,)"
       R"("ptzPosition":{"currentPosition":{"pan":0.1,"tilt":-0.05,"fov":1.0},"minPan":-0.2,"maxPan":0.1,)"
       R"("minTilt":-0.05,"maxTilt":0.0},"identityId":3},)"
       R"({"id":8,"body":{"xmin":0.0,"xmax":0.0,"ymin":0.0,"ymax":0.0,"score":0.0,"timeNotSeenNanos":0},)"
       R"("head":{"xmin":0.0,"xmax":0.0,"ymin":0.0,"ymax":0.0,"score":0.0,"timeNotSeenNanos":0},)"
       R"("face":{"xmin":0.0,"xmax":0.0,"ymin":0.0,"ymax":0.0,"score":0.0,"timeNotSeenNanos":0},)"
       R"("trackingPoint":{"x":0.0,"y":0.0,"velocityX":0.0,"velocityY":0.0},"target":false,)"
       R"("headDirection":"FORWARD","faceId":null,"faceIdName":null,"isFaceVisible":false,"ptzPosition":null,)"
       R"("identityId":9}]})"},
      {PersonTrackerStateDto{3, 640, 360, {}},
       R"({"target":"personTracker","deviceId":3,"frameWidth":640,"frameHeight":360,"persons":[]})"},
      {PersonTrackerStateDto::empty(3),
       R"({"target":"personTracker","deviceId":3,"frameWidth":null,"frameHeight":null,"persons":[]})"},
      {HorseTrackerStateDto{5, {HorseDto{2, {0.5f, 0.6f, 0.1f, 0.2f, 0.9f, 0}, {0.55, 0.15, 0.0, 0.0}, false, {}}}},
       R"({"target":"horseTracker","deviceId":5,"horses":[{"id":2,)"
       R"("box":{"xmin":0.5,"xmax":0.6,"ymin":0.1,"ymax":0.2,"score":0.9,"timeNotSeenNanos":0},)"
       R"("trackingPoint":{"x":0.55,"y":0.15,"velocityX":0.0,"velocityY":0.0},"target":false,"ptzPosition":null}]})"},
      {HorseTrackerStateDto::empty(5), R"({"target":"horseTracker","deviceId":5,"horses":[]})"},
      {BorderBrakeStateDto::fromRelativeDistances(4, true, 0.3, 0.1, 0.0, -0.05),
       R"({"target":"borderBrake","deviceId":4,"top":0.0,"right":0.5,"bottom":1.0,"left":1.0})"},
      {BorderBrakeStateDto::fromRelativeDistances(4, false, 0.0, 0.0, 0.0, 0.0),
       R"({"target":"borderBrake","deviceId":4,"top":0.0,"right":0.0,"bottom":0.0,"left":0.0})"},
      {BorderBrakeStateDto::empty(4),
       R"({"target":"borderBrake","deviceId":4,"top":0.0,"right":0.0,"bottom":0.0,"left":0.0})"},
      {CropFrameDto::fromCrop(6, 0.5, 0.1, 0.25, 0.4),
       R"({"target":"frame","deviceId":6,"x1":0.5,"y1":0.1,"x2":0.75,"y2":0.5})"},
      {CropFrameDto::empty(6), R"({"target":"frame","deviceId":6,"x1":0.0,"y1":0.0,"x2":0.0,"y2":0.0})"},
      {FramingStableStateDto{1, true}, R"({"target":"framingStable","deviceId":1,"enabled":true})"},
      {SteadyModeStateDto{1, false}, R"({"target":"steadyMode","deviceId":1,"enabled":false})"},
      {HorseTrackingDirectorStateDto{2, 0.25, 1.5, 0.8},
       R"({"target":"horseTrackingDirector","deviceId":2,"lastMaxSpeed":0.25,"lastSensitivityMultiplier":1.5,)"
       R"("lastOutputSensitivity":0.8})"},
      {PositionalTriggerStateDto::triggered(2, "3"),
       R"({"target":"positionalTrigger","deviceId":2,"switcherInput":"3"})"},
      {VideoCutStateDto::fromState(2, VideoCutState::CUT), R"({"target":"videoCut","deviceId":2,"state":"CUT"})"},
      {VideoCutStateDto::empty(2), R"({"target":"videoCut","deviceId":2,"state":"NONE"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.state), c.json);
    // The expected discriminator is read back from the literal, so a renamed target must change in
    // toJson and stateTarget together.
    EXPECT_EQ(stateTarget(c.state), nlohmann::ordered_json::parse(c.json)["target"].get<std::string>());
  }
}

TEST(StateDtoJsonTest, BrakesRiseLinearlyInsideTheLastFifthAndHoldBeyondTheBorder) {
  // Both ends of the ramp are included: 0.2 is the last distance without a brake and 0.0 the first
  // with the full one. In between, 0.05 gives 1 - 0.05 / 0.2 = 0.75.
  const std::pair<double, double> cases[] = {{0.3, 0.0},   {0.2, 0.0}, {0.1, 0.5},
                                             {0.05, 0.75}, {0.0, 1.0}, {-0.05, 1.0}};
  // The comparison allows a few units in the last place, as the division by 0.2 need not come out
  // exact.
  for (auto [distance, brake] : cases) EXPECT_DOUBLE_EQ(BorderBrakeStateDto::brake(distance), brake) << distance;
}

TEST(StateDtoJsonTest, TextFormsNameEveryComponent) {
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((SteadyModeStateDto{3, true}).toString(), "SteadyModeStateDto[deviceId=3, enabled=true]");
  EXPECT_EQ((TrackingPointDto{0.5, 0.4, 0.0, 0.0}).toString(),
            "TrackingPointDto[x=0.5, y=0.4, velocityX=0.0, velocityY=0.0]");
  EXPECT_EQ(VideoCutStateDto::empty(2).toString(), "VideoCutStateDto[deviceId=2, state=NONE]");
  EXPECT_EQ(PersonTrackerStateDto::empty(3).toString(),
            "PersonTrackerStateDto[deviceId=3, frameWidth=null, frameHeight=null, persons=[]]");
  EXPECT_EQ((TrackingBoundingBoxDto{0.1f, 0.5093774f, 0.2f, 0.9f, 0.75f, 5}).toString(),
            "TrackingBoundingBoxDto[xmin=0.1, xmax=0.5093774, ymin=0.2, ymax=0.9, score=0.75, timeNotSeenNanos=5]");
  auto person = examplePerson();
  EXPECT_EQ(person, examplePerson());
  // Clearing one nested optional must be enough to make two persons unequal.
  person.ptzPosition.reset();
  EXPECT_NE(person, examplePerson());
  // Only the tail is matched: an absent position prints as null and identityId closes the text.
  EXPECT_NE(person.toString().find("ptzPosition=null, identityId=3]"), std::string::npos) << person.toString();
}

}  // namespace
}  // namespace tavo::live
