/*
 * Plays stored presets over HTTP and checks which cameras moved, at what speed, and what was
 * refused. Moves end in each camera's recording controller, so a count of moves tells whether a
 * refused request still reached a camera. The fake switcher decides which cameras are live or on
 * preview, which in turn decides what may be played. Steps build on each other within a test:
 * counts of moves and leases carry over from one to the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "rest/project/preset_resource_fixture.h"

// Playing, reapplying, random play, gain control and quick-edit leases through the preset resource.

namespace tavo::rest::preset_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(PresetResourceTest, PlayReapplyAndTheActivePresets) {
  EXPECT_EQ(call(verb::get, "/active").body, "{}");
  auto reapplyNone = call(verb::post, "/reapply/" + std::to_string(camera_.id()));
  EXPECT_EQ(reapplyNone.status, 400);
  EXPECT_EQ(reapplyNone.body,
            "There is no active preset for device " + std::to_string(camera_.id()) + ". Play a preset first.");

  auto id = store("Wide", {moveOf(camera_, 0.2)});
  // Puts the camera exactly where moveOf(camera_, 0.2) sends it: pan 0.2, tilt 0.1, zoom 1.0. The
  // state is set by hand, so the preset reads as applied further down.
  camera_.state->setPosition(PTZPosition(0.2, 0.1, 1.0));
  auto played = call(verb::post, "/" + std::to_string(id) + "/play?speed=0.5");
  ASSERT_EQ(played.status, 200) << played.body;
  EXPECT_EQ(played.body, R"([{"successful":true,"message":"Camera moved to position"}])");
  EXPECT_EQ(camera_.ptz->moves().back().speed, 0.5);
  // A speed that is no number is a malformed request, and nothing moves for it.
  for (const char* speed : {"NaN", "abc", ""}) {
    // The empty text gives "?speed=", a parameter that is present but blank. That is refused,
    // whereas leaving speed out altogether is allowed, as the plays without a query show.
    auto malformed = call(verb::post, "/" + std::to_string(id) + "/play?speed=" + speed);
    EXPECT_EQ(malformed.status, 400) << speed;
    EXPECT_EQ(malformed.body, std::string(R"(Query parameter speed is not a number: ")") + speed + "\"") << speed;
  }
  // A speed no camera takes can never work: 0 would never arrive, past 1 a camera refuses it or goes at its fastest.
  for (const char* speed : {"0", "5", "1e308", "-0.5", "1.0001"}) {
    auto impossible = call(verb::post, "/" + std::to_string(id) + "/play?speed=" + speed);
    EXPECT_EQ(impossible.status, 400) << speed;
    EXPECT_EQ(impossible.body, std::string(R"(Query parameter speed is not above 0 and at most 1 (or -1 for the )"
                                           R"(camera's default): ")") +
                                   speed + "\"")
        << speed;
  }
  // Still the one move from speed 0.5: none of the eight refused requests reached the camera.
  EXPECT_EQ(camera_.ptz->moves().size(), 1u);
  // The accepted edges: 1 is included in the range and -1 asks for the camera's default. 0.02 goes
  // last because the next check looks at the latest move.
  for (const char* speed : {"1", "-1", "0.02"}) {
    EXPECT_EQ(call(verb::post, "/" + std::to_string(id) + "/play?speed=" + speed).status, 200) << speed;
  }
  EXPECT_EQ(camera_.ptz->moves().back().speed, 0.02);
  auto active = call(verb::get, "/active").parsed();
  EXPECT_EQ(active[std::to_string(camera_.id())],
            parseJson(R"({"id":)" + std::to_string(id) +
                      R"(,"automatic":false,"maxAppliedCommands":1,"trackingSinceUnapplied":true,"applied":true})"));

  switcher_.connect({"CAM1"});
  EXPECT_EQ(call(verb::post, "/" + std::to_string(id) + "/play").body,
            R"([{"successful":false,"message":"Camera is live"}])");
  // Force moves the camera although it is live. The reapply names no speed and so goes out with
  // -1, the camera's default, not with the 0.02 of the last play.
  EXPECT_EQ(call(verb::post, "/reapply/" + std::to_string(camera_.id()) + "?force=true").body,
            R"([{"successful":true,"message":"Camera moved to position"}])");
  EXPECT_EQ(camera_.ptz->moves().back().speed, -1.0);
  EXPECT_EQ(call(verb::post, "/" + std::to_string(id + 100) + "/play").status, 404);

  EXPECT_EQ(call(verb::delete_, "/" + std::to_string(id)).status, 204);
  // The device still remembers which preset was active, but its row is gone. That is a different
  // answer from the one at the top, where nothing had been played.
  auto gone = call(verb::post, "/reapply/" + std::to_string(camera_.id()));
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(gone.body, "Couldn't find active preset in database!");
}

TEST_F(PresetResourceTest, RandomPlayChoosesByTagsAmongPlayablePresets) {
  auto other = addCamera("Cam 2", "CAM2");
  store("Speaker A", {moveOf(camera_, 0.1)}, {{"role", "speaker"}});
  store("Speaker B", {moveOf(other, 0.2)}, {{"role", "speaker"}, {"stage", "side"}});
  store("Audience", {moveOf(other, 0.3)}, {{"role", "audience"}});
  auto included =
      "&includedDeviceIds=" + std::to_string(camera_.id()) + "&includedDeviceIds=" + std::to_string(other.id());
  struct Case {
    std::string query;
    int status;
    std::string message;
  };
  // included starts with "&" and so fits only behind a query that has begun. The "oops" row leaves
  // out metadataRequired as well, yet is told about metadataExcluded: malformed tags are reported
  // before missing ones. An empty message belongs to a 404, whose body is not compared.
  const std::vector<Case> cases = {
      {"", 400, "metadataRequired is required"},
      {"?metadataRequired=role=speaker", 400, "includedDeviceIds is required"},
      {"?metadataExcluded=oops", 400, "metadataExcluded must be provided as key=value;key2=value2, got: 'oops'"},
      {"?metadataRequired=role=nobody" + included, 404, ""},
      {"?metadataRequired=role=speaker&includedDeviceIds=999", 404, ""},
  };
  for (const auto& c : cases) {
    auto answer = call(verb::post, "/playRandom" + c.query);
    EXPECT_EQ(answer.status, c.status) << c.query;
    if (c.status == 400) {
      EXPECT_EQ(answer.body, c.message);
    }
  }

  // Three devices are asked for but only two cameras have a speaker preset, so both move once and
  // the shortfall is no error.
  auto both = call(verb::post, "/playRandom?metadataRequired=role=speaker&numberOfDevicesToMove=3" + included);
  ASSERT_EQ(both.status, 200) << both.body;
  EXPECT_EQ(both.parsed().size(), 2u);
  EXPECT_EQ(camera_.ptz->moves().size(), 1u);
  EXPECT_EQ(other.ptz->moves().size(), 1u);

  // stage=side rules out Speaker B, which leaves Speaker A on the first camera: its second move.
  auto excluded = call(verb::post, "/playRandom?metadataRequired=role=speaker&metadataExcluded=stage=side" + included);
  EXPECT_EQ(excluded.parsed().size(), 1u);
  EXPECT_EQ(camera_.ptz->moves().size(), 2u);
  // Zero devices is a valid wish with an empty result, unlike the 404 when no preset fits.
  EXPECT_EQ(call(verb::post, "/playRandom?metadataRequired=role=speaker&numberOfDevicesToMove=0" + included).body,
            "[]");

  // A camera on preview is only kept out on request.
  switcher_.connect({}, {"CAM1", "CAM2"});
  // Both speaker presets belong to cameras on preview, so nothing is left to choose from and the
  // answer is the same 404 as for tags that match nothing.
  EXPECT_EQ(call(verb::post, "/playRandom?metadataRequired=role=speaker&disallowPreview=true" + included).status, 404);
  EXPECT_EQ(call(verb::post, "/playRandom?metadataRequired=role=speaker" + included).status, 200);
}

TEST_F(PresetResourceTest, GainControlSwitchAndQuickEditLeases) {
  EXPECT_EQ(call(verb::get, "/gaincontrol").body, "false");
  EXPECT_EQ(call(verb::post, "/gaincontrol?enabled=true").status, 204);
  EXPECT_EQ(call(verb::get, "/gaincontrol").body, "true");
  // Leaving out enabled switches gain control off; it does not toggle it or keep it as it was.
  EXPECT_EQ(call(verb::post, "/gaincontrol").status, 204);
  EXPECT_EQ(call(verb::get, "/gaincontrol").body, "false");

  auto first = call(verb::post, "/quick-edit/protection/" + std::to_string(camera_.id()));
  ASSERT_EQ(first.status, 200) << first.body;
  // Leases are counted, not shared: asking again for the same camera gives a second one with its
  // own id.
  auto second = call(verb::post, "/quick-edit/protection/" + std::to_string(camera_.id())).parsed();
  std::string lease = first.parsed()["leaseId"];
  // The length of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(lease.size(), 36u);
  EXPECT_NE(lease, second["leaseId"].get<std::string>());
  EXPECT_EQ(quickEdit_.leaseCount(), 2u);
  EXPECT_EQ(call(verb::post, "/quick-edit/protection/" + std::to_string(camera_.id() + 100)).status, 404);

  auto invalid = call(verb::delete_, "/quick-edit/protection/abc");
  EXPECT_EQ(invalid.status, 400);
  EXPECT_EQ(invalid.body, "Invalid quick-edit protection lease");
  // Releasing is repeatable: a lease already released, or a well-formed id that is not held,
  // answers 204 as well. Only an id that cannot be read gets 400.
  EXPECT_EQ(call(verb::delete_, "/quick-edit/protection/" + lease).status, 204);
  EXPECT_EQ(call(verb::delete_, "/quick-edit/protection/" + lease).status, 204);
  EXPECT_EQ(call(verb::delete_, "/quick-edit/protection/00000000-0000-0000-0000-000000000000").status, 204);
  // Two leases were taken and one was released, so the repeated releases took nothing more away.
  // The camera stays protected while one lease remains.
  EXPECT_EQ(quickEdit_.leaseCount(), 1u);
  EXPECT_TRUE(quickEdit_.isProtected(camera_.id()));
}

}  // namespace
}  // namespace tavo::rest::preset_testing
