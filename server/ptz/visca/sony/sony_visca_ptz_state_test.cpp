/*
 * Feeds replies with hand-picked receive times into a Sony state and checks what comes out:
 * published updates, counted reads, log lines and converted values. The fixture's two counters
 * separate a change of state from a mere answer, since an equal reply is a read but no update.
 * Receive times are plain numbers or come from the virtual scheduler, which the tests advance
 * themselves, so ages and timeouts can be checked at their exact limits.
 */
#include "ptz/visca/sony/sony_visca_ptz_state.h"

#include <gtest/gtest.h>

#include "devices/testing/log_capture.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::ptz::visca::sony {
namespace {

using namespace std::chrono_literals;

// A Sony state on virtual time that counts what it publishes and what it reads.
class SonyViscaStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    updates = state->getUpdateStream().subscribe([this](const std::shared_ptr<PTZState>&) { ++published; });
    reads = state->successfulReads().subscribe([this](const std::shared_ptr<PTZState>&) { ++successful; });
  }

  // Declared before the state, which takes its clock and the scheduler at construction; members
  // are destroyed in reverse order, so the scheduler also goes last.
  runtime::VirtualTimeScheduler scheduler;
  // Has to be owned by a shared_ptr: apply publishes a successful read only if weak_from_this can
  // be locked, so a plain member would leave `successful` at 0.
  std::shared_ptr<SonyViscaPTZState> state = std::make_shared<SonyViscaPTZState>(scheduler.clock(), scheduler);
  int published = 0;
  int successful = 0;
  runtime::Subscription updates;
  runtime::Subscription reads;
  devices::testing::LogCapture log;
};

TEST_F(SonyViscaStateTest, EqualRepliesCountAsReadsButPublishNothing) {
  state->apply(PanTiltPosition(100, 200), 0);
  state->apply(PanTiltPosition(100, 200), 10);
  state->apply(ZoomPosition(0), 20);  // equal to the initial raw zoom
  EXPECT_EQ(published, 1);
  EXPECT_EQ(successful, 3);
  EXPECT_EQ(state->getPanTiltReadCount(), 2);
  EXPECT_EQ(state->getZoomReadCount(), 1);

  state->apply(GainValue(3), 30);
  state->apply(GainValue(3), 40);
  // The focus mode starts empty, so its first reply is a change whatever it says: one pan/tilt,
  // one gain and one focus update make 3.
  state->apply(FocusMode(true), 50);
  EXPECT_EQ(published, 3);
  EXPECT_TRUE(log.contains("Gain value updated: GainValue[gain=3]"));
  EXPECT_EQ(state->getGainValue(), GainValue(3));
}

TEST_F(SonyViscaStateTest, FreshReadsNeedAllThreeAxesWithinTheirAge) {
  EXPECT_FALSE(state->hasFreshSuccessfulPtzRead(0));
  state->apply(PanTiltPosition(1, 1), 1'000'000'000);
  EXPECT_FALSE(state->hasFreshSuccessfulPtzRead(1'000'000'000));
  state->apply(ZoomPosition(5), 1'200'000'000);
  EXPECT_TRUE(state->hasFreshSuccessfulPtzRead(2'500'000'000));
  EXPECT_FALSE(state->hasFreshSuccessfulPtzRead(2'500'000'001));  // the pan/tilt read is too old
  // At 1.3 s the reads would be only 0.3 s and 0.1 s old, so it is the failure mark alone that
  // makes the next check false.
  state->markPanTiltReadFailed();
  EXPECT_FALSE(state->hasFreshSuccessfulPtzRead(1'300'000'000));
}

TEST_F(SonyViscaStateTest, AFreshReadWaitFailsWhenOnlyPanTiltAnswers) {
  bool failed = false;
  bool fresh = false;
  auto wait = state->awaitFreshSuccessfulPtzRead(1500ms, scheduler.clock(), 3s)
                  .subscribe(runtime::Observer<std::shared_ptr<PTZState>>{
                      .onNext = [&](const std::shared_ptr<PTZState>&) { fresh = true; },
                      .onError = [&](std::exception_ptr) { failed = true; }});
  // 30 steps of 100 ms reach the 3 s timeout; pan/tilt stays fresh throughout, but no zoom reply
  // ever arrives.
  for (int i = 0; i < 30; ++i) {
    state->apply(PanTiltPosition(i, 0), scheduler.nanoTime());
    scheduler.advanceBy(100ms);
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(fresh);

  auto next = state->awaitNextSuccessfulPtzRead(1s).subscribe(
      runtime::Observer<std::shared_ptr<PTZState>>{.onNext = [&](const std::shared_ptr<PTZState>&) { fresh = true; }});
  state->apply(ZoomPosition(9), scheduler.nanoTime());
  scheduler.advanceBy(20ms);
  EXPECT_FALSE(fresh);  // the next pan/tilt read is still missing
  // Completes without advancing the clock: the reply itself triggers the check, not the next poll.
  state->apply(PanTiltPosition(0, 0), scheduler.nanoTime());
  EXPECT_TRUE(fresh);
}

TEST_F(SonyViscaStateTest, IdentificationPicksTheModelOnce) {
  state->apply(ViscaInfo(1, 0x0999, 0x100, 1), 0);
  // 0x0999 is 2457 in decimal.
  EXPECT_EQ(state->getModelName(), "Unknown Sony (2457)");
  state->apply(ViscaInfo(1, 0x051E, 0x100, 1), 0);
  state->apply(ViscaInfo(1, 0x051E, 0x100, 1), 0);
  EXPECT_EQ(log.matching("Visca info updated").size(), 2u);
  EXPECT_EQ(state->getModel(), SonyModel::ILME_FR7);
  EXPECT_EQ(published, 2);
}

TEST_F(SonyViscaStateTest, WhiteBalanceChangesAreLoggedOnce) {
  EXPECT_EQ(state->getModelName(), "Sony Unknown model");
  // Four replies give three changes: the second 4 is equal, while 7 replaces PRESET by no mode and
  // still counts.
  for (int value : {4, 4, 10, 7}) state->apply(EncodedWhiteBalanceMode(value), 0);
  EXPECT_EQ(log.matching("White balance mode updated").size(), 3u);
  EXPECT_EQ(published, 3);
  EXPECT_FALSE(state->getWhiteBalanceMode());  // 7 is no known mode
}

TEST_F(SonyViscaStateTest, ZoomLimitsAndTheFocalRangeBeforeRecognition) {
  EXPECT_TRUE(state->isCloseToZoomLimit(false));  // raw 0
  EXPECT_FALSE(state->isCloseToZoomLimit(true));
  state->apply(ZoomPosition(14746), 0);
  EXPECT_TRUE(state->isCloseToZoomLimit(true));
  state->apply(ZoomPosition(14745), 0);
  EXPECT_FALSE(state->isCloseToZoomLimit(true));

  state->setFr7FocalLengths(50, 40);  // stored only: not an FR7 yet
  EXPECT_EQ(state->getModel(), SonyModel::DEFAULT);
  state->setFr7FocalLengths(35, 128);
  state->apply(ViscaInfo(1, 0x051E, 0x100, 1), 0);
  // About 53.9 degrees in radians at the wide end, from the range stored before the camera was
  // recognised.
  EXPECT_NEAR(state->getModelValues()->fovFromRawPosition(0), 0.9409624312210898, 1e-12);
}

}  // namespace
}  // namespace tavo::ptz::visca::sony
