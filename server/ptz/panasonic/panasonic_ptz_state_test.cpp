/*
 * Drives a PanasonicPTZState through polls, refreshes and setters, and checks what it stores,
 * counts and announces. The fixture supplies a scripted client that answers each command text at
 * once, and a virtual scheduler that serves as both clock and timer, so time passes just where a
 * test advances it. A test changes the camera's answer by assigning the fixture's reply text or by
 * installing another responder, then calls update and compares the raw values, read counts,
 * streams and list of sent commands. Polls forced with true go out without any wait, while those
 * with false are subject to the idle limit.
 */
#include "ptz/panasonic/panasonic_ptz_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devices/testing/log_capture.h"
#include "ptz/panasonic/scripted_panasonic_client.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::ptz::panasonic {
namespace {

using devices::testing::LogCapture;
using test_support::Answer;
using test_support::ScriptedPanasonicClient;
using test_support::SentCommand;
using Model = PanasonicPTZModel;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Members are initialised in the order they stand: the responder captures this to read ptv, and
// client binds to the object that shared owns, so shared must come before client.
struct StateFixture : ::testing::Test {
  runtime::VirtualTimeScheduler scheduler;
  // After the prefix come four hex digits of pan, four of tilt and three of zoom: 8000, 8000 and
  // 555, the values a new state already holds.
  std::string ptv = "pTV80008000555000000";
  // ptv is read when a command arrives, not when the client is built, so assigning it in a test
  // changes the next reply.
  std::shared_ptr<ScriptedPanasonicClient> shared = std::make_shared<ScriptedPanasonicClient>([this](const SentCommand& sent) {
    if (sent.cmd == "#PTV") return Answer::reply(ptv);
    if (sent.cmd == "#APC") return Answer::reply("aPC90008000");
    if (sent.cmd == "#GZ") return Answer::reply("gz800");
    // A command without a script gets an error reply instead of a failure, which is the other way
    // for a poll to yield nothing.
    return Answer::reply("ER1:" + sent.cmd);
  });
  ScriptedPanasonicClient& client = *shared;
  // The state takes its clock and its timers from the same scheduler, so advanceBy moves both
  // together.
  std::shared_ptr<PanasonicPTZState> make(Model model) {
    return std::make_shared<PanasonicPTZState>(model, scheduler.clock(), scheduler);
  }
};

TEST_F(StateFixture, ACombinedReadStoresAndAnnouncesOnlyChanges) {
  auto state = make(Model::AW_UE150);
  int announced = 0;
  int reads = 0;
  auto updates = state->getUpdateStream().subscribe([&](const auto&) { ++announced; });
  auto readStream = state->getReadStream().subscribe([&](const auto&) { ++reads; });

  state->update(client, false);
  EXPECT_THAT(client.sentTexts(), ElementsAre("#PTV"));
  EXPECT_EQ(announced, 0);  // the reply equals the initial values
  // A read is reported even when it changes nothing; refresh relies on this distinction, since it
  // waits for reads and not for changes.
  EXPECT_EQ(reads, 1);
  // One combined reply counts as a read of both kinds.
  EXPECT_EQ(state->getPanTiltReadCount(), 1);
  EXPECT_EQ(state->getZoomReadCount(), 1);

  scheduler.advanceBy(100ms);
  // Pan 2D09, tilt 8E38 and zoom FFF all change in one reply, yet a single announcement follows.
  ptv = "pTV2D098E38FFF000000";
  state->update(client, false);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(state->getLastStateChangeNanos(), scheduler.nanoTime());
  EXPECT_EQ(state->getRawPan(), 0x2D09);
  EXPECT_EQ(state->getRawTilt(), 0x8E38);
  EXPECT_EQ(state->getRawZoom(), 0xFFF);
  // 0x2D09 lies 21239 steps below the centre 0x8000, the full 175 degrees on that side, positive
  // because the camera is not hanging.
  EXPECT_DOUBLE_EQ(state->getPanAngle(), 3.0543261909900767);
  // The argument picks the end: true asks about tele, 0xFFF, and false about wide, 0x555.
  EXPECT_TRUE(state->isCloseToZoomLimit(true));
  EXPECT_FALSE(state->isCloseToZoomLimit(false));
}

TEST_F(StateFixture, AnUnrecognisedOrFailedPollStoresNothing) {
  LogCapture log;
  auto state = make(Model::AW_UE150);
  ptv = "pTV2D098E38FFF000000";
  // The clock never moves in this test, and each poll is forced, so no timing rule can hide a poll
  // that failed to go out.
  state->update(client, true);
  ASSERT_EQ(state->getRawPan(), 0x2D09);
  int reads = 0;
  // Subscribed after the good read, so the counter covers just the polls that follow.
  auto readStream = state->getReadStream().subscribe([&](const auto&) { ++reads; });

  ptv = "ER1:#PTV";
  state->update(client, true);
  // Pan, tilt and zoom are well formed here and only the tail is not; the reply is refused as a
  // whole, not stored up to the bad part.
  ptv = "pTV2D098E38FFFXYZ000";
  state->update(client, true);
  EXPECT_EQ(state->getRawPan(), 0x2D09);
  EXPECT_EQ(state->getRawZoom(), 0xFFF);
  // The refused reply carried the same pan, tilt and zoom as the stored ones, so the unchanged
  // count and the silent read stream are what prove that it was dropped.
  EXPECT_EQ(state->getPanTiltReadCount(), 1);
  EXPECT_EQ(reads, 0);

  // A failed request, unlike an unrecognised reply, is logged with its reason.
  client.setResponder([](const SentCommand&) { return Answer::fail("no route"); });
  state->update(client, true);
  EXPECT_TRUE(log.contains("Failed to update state:no route"));
  EXPECT_EQ(state->getRawPan(), 0x2D09);
  EXPECT_EQ(state->getConnectionState(), ConnectionState::CONNECTING);
  // The failure ended the poll: the next one goes out.
  state->update(client, true);
  // One good poll, two refused replies and two failures make five; a poll still marked as in
  // flight after an error would have stopped the count at four.
  EXPECT_EQ(client.sent().size(), 5u);
}

// A camera that stays away fails each poll with the time the client waited, which differs by a millisecond from
// poll to poll: one failure, logged once with its first text.
TEST_F(StateFixture, APollFailureWhoseMeasuredTimeChangesIsLoggedOnce) {
  LogCapture log;
  auto state = make(Model::AW_UE150);
  int poll = 0;
  client.setResponder([&](const SentCommand&) {
    // The remainder is taken before the addition, so the four polls report 5000, 5001, 5002 and
    // again 5000 milliseconds.
    return Answer::fail("Connection timed out after " + std::to_string(5000 + poll++ % 3) + " milliseconds");
  });
  for (int i = 0; i < 4; ++i) state->update(client, true);
  // The streak is closed by a successful poll, and that is when the summary line with the count of
  // 4 is written, still carrying the first text.
  client.setResponder([this](const SentCommand&) { return Answer::reply(ptv); });
  state->update(client, true);
  EXPECT_THAT(log.matching("Failed to update state:"),
              ElementsAre("Failed to update state:Connection timed out after 5000 milliseconds",
                          "Failed to update state:Connection timed out after 5000 milliseconds (4 times in a row, "
                          "now over)"));
}

TEST_F(StateFixture, OnePollInFlightAtMost) {
  // Held answers keep the first poll open until releaseHeld.
  client.setResponder([](const SentCommand&) { return Answer::hold(); });
  auto state = make(Model::AW_UE150);
  state->update(client, false);
  state->update(client, false);
  // Even a forced poll is dropped while another is open; it is not queued, as the count of 1
  // shows.
  state->update(client, true);
  EXPECT_EQ(client.sent().size(), 1u);
  client.releaseHeld("pTV80008000555000000");
  // No time has passed since the first poll, so the open request alone had been holding the others
  // back.
  state->update(client, false);
  EXPECT_EQ(client.sent().size(), 2u);
}

TEST_F(StateFixture, AnIdleCameraIsPolledEveryHalfSecond) {
  auto state = make(Model::AW_UE150);
  // Just past the one second after which a camera without changes counts as idle.
  scheduler.advanceBy(1001ms);  // no change announced for more than a second
  state->update(client, false);
  EXPECT_EQ(client.sent().size(), 1u);
  // 499 ms after the last poll is one short of the half second, so the next periodic call sends
  // nothing.
  scheduler.advanceBy(499ms);
  state->update(client, false);
  EXPECT_EQ(client.sent().size(), 1u);
  // Forcing skips the idle limit but restarts its interval: the next periodic poll is due 500 ms
  // after this one, at 2000 ms, not 500 ms after the first.
  state->update(client, true);
  EXPECT_EQ(client.sent().size(), 2u);
  scheduler.advanceBy(500ms);
  state->update(client, false);
  EXPECT_EQ(client.sent().size(), 3u);
  // A change returns polling to the full rate.
  ptv = "pTV80108000555000000";
  // The fourth poll, at 2500 ms, brings pan 0x8010 and so ends the idle time; the fifth follows 92
  // ms later, where an idle camera would have waited until 3000 ms.
  scheduler.advanceBy(500ms);
  state->update(client, false);
  scheduler.advanceBy(92ms);
  state->update(client, false);
  EXPECT_EQ(client.sent().size(), 5u);
}

TEST_F(StateFixture, ModelsWithoutTheCombinedQueryAlternateStartingWithZoom) {
  auto state = make(Model::AW_HE40);
  // Forced, because the clock stands still and the turns alone are of interest; each call sends
  // one query, so a full position takes two calls.
  for (int i = 0; i < 4; ++i) state->update(client, true);
  EXPECT_THAT(client.sentTexts(), ElementsAre("#GZ", "#APC", "#GZ", "#APC"));
  EXPECT_EQ(state->getRawZoom(), 0x800);
  EXPECT_EQ(state->getRawPan(), 0x9000);
  // Each query counts for its own kind only, so four polls give two reads of each.
  EXPECT_EQ(state->getPanTiltReadCount(), 2);
  EXPECT_EQ(state->getZoomReadCount(), 2);
}

TEST_F(StateFixture, AModelWithoutPositionQueriesCannotBePolled) {
  auto state = make(Model::AK_UB300);
  try {
    // The exception comes straight out of update, before anything is sent.
    state->update(client, true);
    FAIL();
  } catch (const UnsupportedCameraModelError& error) {
    EXPECT_STREQ(error.what(), "Unsupported camera model: AK_UB300");
  }
  EXPECT_TRUE(client.sent().empty());
}

TEST_F(StateFixture, RefreshWaitsForFreshReadsOfBothKinds) {
  auto combined = make(Model::AW_UE150);
  // refresh sends its own forced poll, and the scripted answer arrives within the call, so the
  // future is complete before the scheduler moves.
  auto refreshed = combined->refresh(1s, shared).first();
  EXPECT_TRUE(refreshed.isDone());  // the forced poll answered at once, unchanged values count
  EXPECT_EQ(refreshed.get().value().get(), combined.get());

  // Separate queries: the forced poll reads zoom, the next periodic one pan and tilt.
  auto separate = make(Model::AW_HE40);
  auto waiting = separate->refresh(1s, shared).first();
  scheduler.advanceBy(20ms);
  // Time alone does not complete the wait: zoom has been read, but pan and tilt need another poll,
  // which the test plays by calling update itself.
  EXPECT_FALSE(waiting.isDone());
  separate->update(client, false);
  scheduler.advanceBy(10ms);
  ASSERT_TRUE(waiting.isDone());
  EXPECT_TRUE(waiting.get().has_value());

  client.setResponder([](const SentCommand&) { return Answer::hold(); });
  // This state was read successfully above, yet the earlier read does not count; with the new poll
  // held, the wait ends in TimeoutError once 200 ms have passed.
  auto late = combined->refresh(200ms, shared).first();
  scheduler.advanceBy(200ms);
  ASSERT_TRUE(late.isDone());
  EXPECT_THROW(late.get(), runtime::TimeoutError);
}

TEST_F(StateFixture, ConversionsFollowModelAndMounting) {
  auto state = make(Model::AW_HE40);
  state->setInstallPosition(commands::InstallPosition::HANGING);
  EXPECT_EQ(state->getModelName(), "AW_HE40 (hanging)");
  // Mirroring turns the centre into -0.0, which still compares equal to 0.0.
  EXPECT_EQ(state->getPanAngle(), 0.0);
  EXPECT_DOUBLE_EQ(state->getHorizontalFOV(), 1.0402810948237837);
  // The vertical angle follows from the horizontal one through the tangent of the half angle,
  // scaled by 9/16, not by scaling the angle itself.
  EXPECT_DOUBLE_EQ(state->getVerticalFOV(), 2 * std::atan(std::tan(1.0402810948237837 / 2) * 0.5625));
  // A new state stands at raw speed 50, which the tables map to zero.
  EXPECT_EQ(state->getPanSpeed(), 0.0);
  auto position = state->getCurrentPosition();
  ASSERT_TRUE(position);
  EXPECT_EQ(position->fov(), state->getHorizontalFOV());
  EXPECT_EQ(make(Model::DEFAULT)->getModelName(), "DEFAULT");
  // No poll has run, so the zoom is still at its initial wide end.
  EXPECT_TRUE(state->isCloseToZoomLimit(false));
}

TEST_F(StateFixture, SpeedsAndConnectionAnnounceOnlyChanges) {
  auto state = make(Model::AW_HE40);
  int announced = 0;
  auto updates = state->getUpdateStream().subscribe([&](const auto&) { ++announced; });
  state->setPanSpeed(0.0005);  // nearer 0 than the slowest table speed: raw 50 as before
  EXPECT_EQ(announced, 0);
  state->setPanSpeed(1.0);
  // The exact code depends on the model's speed table, so the test asks just for one near the fast
  // end.
  EXPECT_GT(state->getRawPanSpeed(), 90);
  EXPECT_EQ(announced, 1);
  state->setZoomSpeed(-1.0);
  EXPECT_EQ(state->getRawZoomSpeed(), 1);
  state->setConnectionState(ConnectionState::CONNECTED);
  state->setConnectionState(ConnectionState::CONNECTED);
  // One announcement each for pan speed, zoom speed and the first CONNECTED; the repeated
  // CONNECTED adds none.
  EXPECT_EQ(announced, 3);
}

TEST_F(StateFixture, CloseEndsBothStreams) {
  auto state = make(Model::AW_UE150);
  bool updatesEnded = false;
  bool readsEnded = false;
  // The third callback is the one for completion; the value and error callbacks are left null
  // because neither matters here.
  auto updates = state->getUpdateStream().subscribe({nullptr, nullptr, [&] { updatesEnded = true; }});
  auto reads = state->getReadStream().subscribe({nullptr, nullptr, [&] { readsEnded = true; }});
  state->close();
  EXPECT_TRUE(updatesEnded);
  EXPECT_TRUE(readsEnded);
}

}  // namespace
}  // namespace tavo::ptz::panasonic
