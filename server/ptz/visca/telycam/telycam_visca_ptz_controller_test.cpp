/*
 * Drives a Telycam controller against a fake camera on virtual time and checks the exact VISCA
 * bytes it sends. The fixture tests go through the whole controller: start it, let the queued work
 * settle, move the clock, then read the recorded messages. The remaining tests feed replies
 * straight into the state object or read the speed tables directly, so they need neither a camera
 * nor a connection.
 */
#include "ptz/visca/telycam/telycam_visca_ptz_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>

#include "ptz/move_not_sent_error.h"
#include "ptz/visca/client/testing/vendor_camera_test.h"

namespace tavo::ptz::visca::telycam {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class TelycamTest : public testing::VendorCameraTest {
 protected:
  FakeViscaCamera::Options cameraOptions() const override { return {.vendorId = 3, .modelId = 0x0001, .rom = 0x0712}; }
  // Built on the first call and kept, so every later call in a test gets the same controller and
  // its model argument has no effect.
  std::shared_ptr<TelycamViscaPTZController> telycam(TelycamModel model = TelycamModel::EXPLORE_XE) {
    if (!built_) {
      built_ = TelycamViscaPTZController::create(options(), context(), model);
    }
    return built_;
  }
  // Looks only at the leading bytes, which are those of a VISCA absolute pan/tilt drive, so the
  // answer does not depend on speeds or target.
  bool positionSent() const {
    for (const auto& message : messages()) {
      if (message.starts_with("81 01 06 02")) return true;
    }
    return false;
  }

 private:
  std::shared_ptr<TelycamViscaPTZController> built_;
};

// The fake camera reports ROM 0x0712, which is above 0x0700, hence the updated tables and the hex
// "V712" in the name. Before the identification arrives the name is the bare "Telycam".
TEST_F(TelycamTest, SetUpAsksOnlyForTheIdentificationAndPicksTheUpdatedTables) {
  EXPECT_EQ(telycam()->getState()->getModelName(), "Telycam");
  start(telycam());
  EXPECT_EQ(connection(), ConnectionState::CONNECTED);
  EXPECT_THAT(messages(), ElementsAre("81 01 00 01 FF", "81 09 00 02 FF"));
  EXPECT_EQ(telycam()->getState()->getModelName(), "Telycam Explore XE V712");
  EXPECT_NE(dynamic_cast<const ExploreXEUpdatedValues*>(telycam()->getViscaState()->getModelValues().get()), nullptr);
  EXPECT_TRUE(log.contains("Using calibration values: ExploreXEUpdatedValues"));
  EXPECT_FALSE(log.contains("vendorId is not Telycam"));
}

TEST_F(TelycamTest, ASilentCameraIsNotRespondingAndIsRetried) {
  expectASilentCameraIsRetried(telycam());
}

TEST_F(TelycamTest, AnAbsoluteMoveStopsAtOnceAndMovesAbout750MsLater) {
  start(telycam());
  settle();
  // Drops the set-up traffic, so that the exact list expected below holds only what the move sent.
  camera->clearRecords();
  auto move = telycam()->moveToPosition(0.1, 0.1, 0.5, 1.0);
  EXPECT_FALSE(move.isDone());
  // Busy from the moment it is taken: a cut waiting for the camera must not slip through before it starts.
  EXPECT_TRUE(telycam()->isBusyWithAction());
  settle();
  // Pan/tilt stop (03 03) and zoom stop (07 00) go out first; the position itself must not be
  // among them yet.
  EXPECT_THAT(messages(), ElementsAre("81 01 06 01 01 01 03 03 FF", "81 01 04 07 00 FF"));
  // 740 ms and then 10 ms bracket the delay: nothing at 740, the position at 750. The controller
  // has to report busy throughout the gap.
  scheduler.advanceBy(740ms);
  settle();
  EXPECT_FALSE(positionSent());
  EXPECT_TRUE(telycam()->isBusyWithAction());
  scheduler.advanceBy(10ms);
  settle();
  EXPECT_TRUE(positionSent());
}

TEST_F(TelycamTest, ClosingCancelsAMoveWaitingForItsStart) {
  start(telycam());
  settle();
  telycam()->moveToPosition(0.1, 0.1, 0.5, 1.0);
  telycam()->close();
  // Cleared after closing, so only messages sent by a surviving timer could count. One second is
  // well past the 750 ms start delay.
  camera->clearRecords();
  scheduler.advanceBy(1s);
  settle();
  EXPECT_FALSE(positionSent());
}

TEST_F(TelycamTest, AMoveWhileDisconnectedFailsAtOnceAsNotSent) {
  auto refusal = MoveNotSentError::of(telycam()->moveToPosition(0.1, 0.1, 0.5, 1.0));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->reason(), MoveNotSentError::Reason::kNotConnected);
}

// The -0.5 case tells the curve from the base controller's linear mapping: 0.5 * 7.5 truncates to
// step 3, while the curve gives step 2 (byte 32). The smallest speed still moves, at step 1, and
// only zero yields the stop byte.
TEST_F(TelycamTest, ZoomSpeedsFollowThePowerCurve) {
  const std::pair<double, const char*> cases[] = {{1.0, "81 01 04 07 27 FF"},
                                                  {TelycamViscaPTZController::kMinZoomSpeed, "81 01 04 07 21 FF"},
                                                  {-0.5, "81 01 04 07 32 FF"},
                                                  {0.0, "81 01 04 07 00 FF"}};
  for (const auto& [zoom, bytes] : cases) {
    EXPECT_EQ(FakeViscaCamera::hex(telycam()->getZoomCommand(zoom)->getPayload()), bytes) << zoom;
  }
}

TEST(TelycamStateTest, RomVersionPicksTheTablesAndMappingsStay) {
  runtime::VirtualTimeScheduler scheduler;
  devices::testing::LogCapture log;
  struct Case {
    TelycamModel model;
    int vendor;
    int rom;
    bool updated;
    const char* name;
  };
  // 0x0700 and 0x06FF sit on both sides of the switch to the updated tables. Vendor 5 is there for
  // the warning: its tables are still chosen by ROM alone.
  const Case cases[] = {
      {TelycamModel::EXPLORE_XE, 3, 0x0700, true, "Telycam Explore XE V700"},
      {TelycamModel::EXPLORE_XE, 3, 0x06FF, false, "Telycam Explore XE V6ff"},
      {TelycamModel::EXPLORE_SE, 5, 0x0700, true, "Telycam Explore SE V700"},
      {TelycamModel::EXPLORE_SE, 3, 0x0100, false, "Telycam Explore SE V100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TelycamViscaPTZState state(scheduler.clock(), scheduler, c.model);
    state.apply(ViscaInfo(c.vendor, 1, c.rom, 1), 0);
    EXPECT_EQ(state.getModelName(), c.name);
    auto values = state.getModelValues();
    bool updated = dynamic_cast<const ExploreXEUpdatedValues*>(values.get()) != nullptr ||
                   dynamic_cast<const ExploreSEUpdatedValues*>(values.get()) != nullptr;
    EXPECT_EQ(updated, c.updated);
    // The position mappings depend on the model at most, not on the ROM. Pan and tilt share 14.4
    // raw units per degree: 1224 / 14.4 = 85 and -1296 / 14.4 = -90.
    state.apply(ZoomPosition(8192), 0);
    EXPECT_DOUBLE_EQ(state.getHorizontalFOV(), c.model == TelycamModel::EXPLORE_XE ? 0.356491 : 0.374505);
    state.apply(PanTiltPosition(1224, -1296), 0);
    EXPECT_NEAR(state.getPanAngle(), 85 * std::numbers::pi / 180, 1e-12);
    EXPECT_NEAR(state.getTiltAngle(), -std::numbers::pi / 2, 1e-12);
  }
  // The log spans all cases, so exactly one match also shows that vendor 3 never triggers the
  // warning.
  EXPECT_EQ(log.matching("Visca info vendorId is not Telycam: 5").size(), 1u);
}

TEST(TelycamStateTest, WhiteBalance) {
  runtime::VirtualTimeScheduler scheduler;
  auto shared = std::make_shared<TelycamViscaPTZState>(scheduler.clock(), scheduler, TelycamModel::EXPLORE_XE);
  auto& state = *shared;  // announces only when shared
  devices::testing::LogCapture log;
  int published = 0;
  auto subscription = state.getUpdateStream().subscribe([&](const auto&) { ++published; });
  state.apply(EncodedWhiteBalanceMode(4), 0);
  scheduler.runDue();
  // The same mode again is no change, so the count of published states stays at one.
  state.apply(EncodedWhiteBalanceMode(4), 0);
  scheduler.runDue();
  EXPECT_EQ(state.getWhiteBalanceMode(), TelycamWhiteBalanceMode::ATW);
  EXPECT_EQ(published, 1);
  // Value 6 has no mode in the table, so the slot falls back to none. That is a change too, which
  // makes the second log line.
  state.apply(EncodedWhiteBalanceMode(6), 0);
  EXPECT_EQ(state.getWhiteBalanceMode(), std::nullopt);
  EXPECT_EQ(log.matching("White balance mode updated").size(), 2u);
}

TEST(TelycamValuesTest, GivenSpeedsArePinnedAndTablesRise) {
  struct Case {
    std::span<const double> table;
    double step1, step6, step12, step18, step24;
  };
  const Case cases[] = {
      {exploreXePanSpeeds(), 0.00194239, 0.0269487, 0.278009, 0.763651, 1.10485},
      {exploreXeUpdatedTiltSpeeds(), 0.00170408, 0.0425803, 0.2682, 0.608425, 0.922758},
      {exploreSeTiltSpeeds(), 0.000963461, 0.0427576, 0.26921, 0.5905, 0.831881},
      {exploreSeUpdatedPanSpeeds(), 0.00168358, 0.0421304, 0.268569, 0.730764, 1.14347},
  };
  for (const auto& c : cases) {
    // Steps count from 1 and indexes from 0, so step 6 is read at index 5.
    ASSERT_EQ(c.table.size(), 24u);
    EXPECT_EQ(c.table[0], c.step1);
    EXPECT_EQ(c.table[5], c.step6);
    EXPECT_EQ(c.table[11], c.step12);
    EXPECT_EQ(c.table[17], c.step18);
    EXPECT_EQ(c.table[23], c.step24);
    // Accepts equal neighbours, which the XE pan table needs: its steps 5 and 6 are the same, as
    // pinned below.
    EXPECT_TRUE(std::is_sorted(c.table.begin(), c.table.end()));
  }
  EXPECT_EQ(exploreXePanSpeeds()[4], exploreXePanSpeeds()[5]);
}

}  // namespace
}  // namespace tavo::ptz::visca::telycam
