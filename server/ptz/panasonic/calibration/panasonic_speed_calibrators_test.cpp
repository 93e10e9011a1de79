/*
 * Checks the calibrators against a simulated camera and a simulated clock, so runs that would last
 * minutes finish without real waiting. A recording client notes each command text and then either
 * passes it to the simulation or answers with a fixed reply. The first tests pin start positions,
 * command texts, the failure on a bad reply and the zoom wait; the last runs whole calibrations
 * and compares their curves with the arithmetic of the simulated motion.
 */
#include "ptz/panasonic/calibration/panasonic_speed_calibrators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/simulated_stopwatch.h"
#include "ptz/panasonic/simulation/simulated_panasonic_ptz_client.h"

namespace tavo::ptz::panasonic {
namespace {

using simulation::SimulatedPanasonicPTZClient;
using ::testing::ElementsAre;

// The simulated camera with every text it was sent.
class RecordingClient final : public PanasonicPTZClient {
 public:
  explicit RecordingClient(core::Stopwatch& clock) : camera(clock) {}
  runtime::Stream<std::string> sendCamCommand(const std::string& cmd, std::int32_t res) override {
    texts.push_back(cmd);
    // The text is recorded before this choice, so it appears in texts even when a fixed reply
    // keeps the command from the simulated camera.
    return reply ? answered(*reply) : camera.sendCamCommand(cmd, res);
  }
  runtime::Stream<std::string> sendPtzCommand(const std::string& cmd, std::int32_t res) override {
    texts.push_back(cmd);
    return reply ? answered(*reply) : camera.sendPtzCommand(cmd, res);
  }
  void close() override { ++closed; }

  static runtime::Stream<std::string> answered(std::string text) {
    // The lambda holds its own copy of the text, since it may run after answered has returned.
    return runtime::Stream<std::string>([text](const runtime::SinkPtr<std::string>& sink) {
      sink->next(text);
      sink->complete();
    });
  }

  SimulatedPanasonicPTZClient camera;
  std::vector<std::string> texts;
  std::optional<std::string> reply;  // every request answered with this instead
  int closed = 0;
};

class PanasonicCalibratorTest : public ::testing::Test {
 protected:
  // Declared before client, whose initialiser takes a reference to it; members are built in
  // declaration order and destroyed in reverse, so the clock outlives its use there.
  core::SimulatedStopwatch clock;
  std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>(clock);
};

TEST_F(PanasonicCalibratorTest, SpeedsAndStarts) {
  PanasonicPanSpeedCalibrator pan(clock, "localhost", client);
  PanasonicTiltSpeedCalibrator tilt(clock, "localhost", client);
  PanasonicZoomSpeedCalibrator zoom(clock, "localhost", client);
  PanasonicPresetSpeedCalibrator preset(clock, "localhost", client, commands::PresetSpeedTable::SLOW);
  EXPECT_EQ(pan.getSpeedValues().size(), 99u);
  EXPECT_EQ(pan.getSpeedValues().front(), 1);
  EXPECT_EQ(preset.getSpeedValues().size(), 30u);
  EXPECT_EQ(preset.getSpeedValues().front(), 0);
  struct Case {
    const SpeedCalibrator& calibrator;
    std::int32_t speed;
    std::int32_t start;
  };
  // Speeds 50 and 51 are the two sides of the `speed < 51` split. The preset calibrator ignores
  // the speed, so one case is enough.
  for (const auto& c : {Case{pan, 50, 11529}, Case{pan, 51, 54005}, Case{tilt, 50, 0x5555}, Case{tilt, 51, 0x8E38},
                        Case{zoom, 50, 4095}, Case{zoom, 51, 1365}, Case{preset, 7, 0x2D6D}}) {
    EXPECT_EQ(c.calibrator.getStartingPosition(c.speed), c.start) << c.speed;
  }
  EXPECT_EQ(pan.getMaxIdenticalMeasurements(), 4);
  EXPECT_EQ(zoom.getMaxIdenticalMeasurements(), 10);
}

TEST_F(PanasonicCalibratorTest, CommandsOnTheWire) {
  PanasonicPanSpeedCalibrator pan(clock, "localhost", client);
  PanasonicTiltSpeedCalibrator tilt(clock, "localhost", client);
  PanasonicPresetSpeedCalibrator fast(clock, "localhost", client, commands::PresetSpeedTable::FAST);
  PanasonicPresetSpeedCalibrator slow(clock, "localhost", client, commands::PresetSpeedTable::SLOW);
  // 11529 is 0x2D09, followed in the text by the tilt middle 8000. Drive speeds go out as two
  // decimal digits each, pan before tilt, so pan speed 7 beside a standing tilt is 0750.
  pan.sendInitialization(11529);
  pan.sendSpeedCommand(7);
  tilt.sendSpeedCommand(93);
  pan.sendStopCommand();
  // Preset speeds go out in hexadecimal: 20 becomes 14 and 29 becomes 1D. The last digit is the
  // table, 2 for FAST and 0 for SLOW.
  fast.sendInitialization(0x2D6D);
  fast.sendSpeedCommand(29);
  slow.sendSpeedCommand(29);
  EXPECT_THAT(client->texts, ElementsAre("#APC2D098000", "#SWZ0", "OSJ:2D:0", "#PTS0750", "#PTS5093", "#PTS5050",
                                         "#APS2D6D800014"
                                         "2",
                                         "#SWZ0", "OSJ:2D:0", "#APSD29180001D2", "#APSD29180001D0"));
}

TEST_F(PanasonicCalibratorTest, AnUnreadablePositionFailsTheTry) {
  PanasonicPanSpeedCalibrator pan(clock, "localhost", client);
  // The reply arrives in time, so the exception comes from the parse check in query and not from
  // the wait.
  client->reply = "ER3:#APC";
  EXPECT_THROW(pan.queryPosition(), CalibrationException);
}

TEST_F(PanasonicCalibratorTest, ZoomInitialisationWaitsFourSecondsOnTheClock) {
  PanasonicZoomSpeedCalibrator zoom(clock, "localhost", client);
  zoom.sendInitialization(4095);
  // Only the sleep moves the simulated clock here; the request itself adds nothing.
  EXPECT_EQ(clock.nanoTime(), 4'000'000'000);
  EXPECT_THAT(client->texts, ElementsAre("#AXZFFF"));
}

// The simulated camera drives pan (speed - 50) x 50 raw units a second the other way, zoom (speed - 50) x 30.
TEST_F(PanasonicCalibratorTest, VirtualTimeRunsFollowTheSimulatedMotion) {
  PanasonicPanSpeedCalibrator pan(clock, "localhost", client);
  auto curves = pan.calibrate();
  ASSERT_EQ(curves.size(), 99u);
  // Curves are looked up by raw speed, not by list position: curves[1] belongs to speed 1, (50 -
  // 1) x 50 = 2450 units a second, or 367.5 in each 150 ms step.
  ASSERT_EQ(curves[1].size(), 100u);  // 42476 units at 2450 a second outlast 100 samples
  for (int i : {0, 1, 2, 99}) {
    EXPECT_EQ(curves[1][i], (PositionTimePair{static_cast<std::int32_t>(367.5 * i), 150 * i})) << i;
  }
  // 54005 - 367.5 is 53637.5, read as 53637, hence -368; upwards, 11896.5 is read as 11896, which
  // gives 367.
  EXPECT_EQ(curves[99][1], (PositionTimePair{-368, 150}));
  // At the standing speed the position does not change, and the repeated readings leave a single
  // point.
  EXPECT_THAT(curves[50], ElementsAre(PositionTimePair{0, 0}));
  EXPECT_EQ(client->closed, 1);

  // The same client can serve again, because close in the recording client does no more than
  // count.
  PanasonicZoomSpeedCalibrator zoom(clock, "localhost", client);
  curves = zoom.calibrate();
  ASSERT_EQ(curves.size(), 99u);
  // Samples count from 200 ms after the speed command: 294 units already.
  EXPECT_EQ(curves[1].front(), (PositionTimePair{-294, 0}));
  // At 1470 units a second, 294 + 1470 x 1.65 is about 2720 at the twelfth sample; the thirteenth,
  // at 1800 ms, meets the end of the range at 2730.
  EXPECT_EQ(curves[1].size(), 13u);
  EXPECT_EQ(curves[1].back(), (PositionTimePair{-2730, 1800}));
}

}  // namespace
}  // namespace tavo::ptz::panasonic
