#include "ptz/speed_calibrator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stop_token>

#include "core/interruption.h"
#include "core/simulated_stopwatch.h"
#include "input/testing/captured_log.h"
#include "ndi/ndi_runtime.h"

namespace tavo::ptz {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

struct Client {
  int closed = 0;
  void close() { ++closed; }
};

// A camera whose position is a function of the step being driven and the virtual time since its speed command.
class ScriptedCalibrator final : public SpeedCalibratorOf<Client> {
 public:
  ScriptedCalibrator(core::Stopwatch& clock, std::vector<std::int32_t> speeds)
      : SpeedCalibratorOf(clock, "camera", std::make_shared<Client>()), speeds_(std::move(speeds)) {}

  // Position after the speed command, by speed and milliseconds since it.
  std::function<std::int32_t(std::int32_t, std::int64_t)> travel = [](std::int32_t speed, std::int64_t millis) {
    return static_cast<std::int32_t>(speed * millis / 10);
  };
  std::int32_t atStart = 100;  // where the initialisation takes the camera
  std::function<void(int query)> onQuery = [](int) {};
  std::vector<std::string> calls;

  int getMaxIdenticalMeasurements() const override { return 4; }
  std::vector<std::int32_t> getSpeedValues() const override { return speeds_; }
  std::int32_t getStartingPosition(std::int32_t) const override { return 100; }
  std::int32_t queryPosition() override {
    onQuery(++queries_);
    if (!driving_) return position_;
    auto millis = (clock().nanoTime() - drivenAt_) / 1'000'000;
    return position_ + travel(speed_, millis);
  }
  void sendInitialization(std::int32_t start) override {
    calls.push_back("init " + std::to_string(start));
    driving_ = false;
    position_ = atStart;
  }
  void sendSpeedCommand(std::int32_t speed) override {
    calls.push_back("speed " + std::to_string(speed));
    speed_ = speed;
    driving_ = true;
    drivenAt_ = clock().nanoTime();
  }
  void sendStopCommand() override { calls.push_back("stop"); }

 private:
  std::vector<std::int32_t> speeds_;
  bool driving_ = false;
  std::int32_t speed_ = 0;
  std::int32_t position_ = 0;
  std::int64_t drivenAt_ = 0;
  int queries_ = 0;
};

class SpeedCalibratorTest : public ::testing::Test {
 protected:
  core::SimulatedStopwatch clock;
  input::testing::CapturedLog log;
};

TEST_F(SpeedCalibratorTest, AStartNeverReachedFailsEachTryAndSkipsTheStep) {
  ScriptedCalibrator calibrator(clock, {5, 6});
  calibrator.atStart = 133;  // 33 units away
  calibrator.onQuery = [&](int) {};
  auto curves = calibrator.calibrate();

  EXPECT_TRUE(curves.empty());
  auto failures = log.matching("Calibration failed (try ");
  ASSERT_EQ(failures.size(), 6u);
  EXPECT_THAT(failures[0], HasSubstr("try 1): The target position of 100 was not reached after PT10S. "
                                     "Actual position: 133"));
  EXPECT_THAT(log.matching("Calibration failed after 3 tries for pan = "),
              ElementsAre(HasSubstr("= 5"), HasSubstr("= 6")));
  EXPECT_EQ(calibrator.getProgress(), 2);
  EXPECT_EQ(calibrator.client()->closed, 1);
}

TEST_F(SpeedCalibratorTest, WithinToleranceOfTheStartTheStepIsMeasured) {
  ScriptedCalibrator calibrator(clock, {10});
  calibrator.atStart = 132;
  auto curves = calibrator.calibrate();
  ASSERT_EQ(curves.count(10), 1u);
  EXPECT_EQ(curves[10].front(), (PositionTimePair{0, 0}));
  EXPECT_EQ(curves[10][1], (PositionTimePair{150, 150}));  // 10 x 150 / 10
}

TEST_F(SpeedCalibratorTest, AStandstillCountsOnlyAfterThreeSecondsAndKeepsOneSampleOfTheRun) {
  ScriptedCalibrator calibrator(clock, {7});
  calibrator.travel = [](std::int32_t, std::int64_t millis) { return millis < 150 ? 0 : 42; };
  auto curves = calibrator.calibrate();
  EXPECT_THAT(curves[7], ElementsAre(PositionTimePair{0, 0}, PositionTimePair{42, 150}));
  EXPECT_THAT(log.matching("Stopping recording of curve because position is stuck at "),
              ElementsAre(HasSubstr("stuck at 42")));
  EXPECT_THAT(calibrator.calls, ElementsAre("init 100", "speed 7", "stop"));
}

TEST_F(SpeedCalibratorTest, AStepThatNeverStopsGivesExactlyOneHundredSamples) {
  ScriptedCalibrator calibrator(clock, {3});
  auto curves = calibrator.calibrate();
  ASSERT_EQ(curves[3].size(), 100u);
  EXPECT_EQ(curves[3].back(), (PositionTimePair{3 * 14850 / 10, 14850}));
  EXPECT_EQ(calibrator.getProgress(), 1);
  EXPECT_EQ(calibrator.getTotal(), 1);
}

TEST_F(SpeedCalibratorTest, AStopEndsTheStepAtItsNextSampleAndKeepsTheStepsBefore) {
  ScriptedCalibrator calibrator(clock, {1, 2, 3});
  calibrator.travel = [&](std::int32_t speed, std::int64_t millis) {
    if (speed == 2 && millis >= 300) calibrator.stop();
    return static_cast<std::int32_t>(speed * millis);
  };
  auto curves = calibrator.calibrate();

  EXPECT_THAT(curves, ::testing::SizeIs(1));
  EXPECT_EQ(curves.count(1), 1u);
  EXPECT_EQ(calibrator.calls.back(), "stop");
  EXPECT_EQ(calibrator.calls.size(), 6u);  // no step 3
  auto lines = log.lines();
  auto stopping = std::find(lines.begin(), lines.end(), "Stopping recording of curve because stop was requested");
  auto stopped = std::find(lines.begin(), lines.end(), "Calibration stopped by user");
  EXPECT_LT(stopping, stopped);
  EXPECT_NE(stopped, lines.end());
  EXPECT_EQ(calibrator.client()->closed, 1);
  EXPECT_EQ(calibrator.getProgress(), 1);
}

TEST_F(SpeedCalibratorTest, AnInterruptionEndsTheRunAndLeavesTheThreadInterrupted) {
  ScriptedCalibrator calibrator(clock, {1, 2});
  std::stop_source source;
  core::ScopedStopToken scope(source.get_token());
  calibrator.travel = [&](std::int32_t speed, std::int64_t millis) {
    if (speed == 2 && millis >= 150) source.request_stop();
    core::throwIfInterrupted();
    return static_cast<std::int32_t>(speed * millis);
  };
  auto curves = calibrator.calibrate();

  EXPECT_THAT(curves, ::testing::SizeIs(1));
  EXPECT_EQ(log.matching("Stopped calibration (interrupted)").size(), 1u);
  EXPECT_TRUE(log.matching("Calibration failed").empty());
  EXPECT_EQ(calibrator.client()->closed, 1);
  EXPECT_TRUE(core::isInterrupted());
}

TEST_F(SpeedCalibratorTest, AFailedTryIsRetriedFromTheStart) {
  ScriptedCalibrator calibrator(clock, {4});
  int failures = 1;
  calibrator.onQuery = [&](int) {
    if (failures-- > 0) throw CalibrationException("no answer");
  };
  auto curves = calibrator.calibrate();
  EXPECT_EQ(curves.count(4), 1u);
  EXPECT_THAT(log.matching("Calibration failed (try 1): no answer"), ::testing::SizeIs(1));
  EXPECT_EQ(std::count(calibrator.calls.begin(), calibrator.calls.end(), "init 100"), 2);
}

// A camera that fails every try: the stop is seen at the next try, not only after a measured step.
TEST_F(SpeedCalibratorTest, AStopEndsARunWhoseCameraFailsEveryTry) {
  ScriptedCalibrator calibrator(clock, {1, 2, 3});
  int initializations = 0;
  calibrator.onQuery = [&](int) {
    if (++initializations == 2) calibrator.stop();
    throw CalibrationException("no answer");
  };
  auto curves = calibrator.calibrate();
  EXPECT_TRUE(curves.empty());
  EXPECT_EQ(std::count(calibrator.calls.begin(), calibrator.calls.end(), "init 100"), 2);
  EXPECT_THAT(log.matching("Calibration stopped by user"), ::testing::SizeIs(1));
  EXPECT_EQ(calibrator.client()->closed, 1);
}

TEST_F(SpeedCalibratorTest, AStopWhileTheCameraTravelsToTheStartSendsNoSpeed) {
  ScriptedCalibrator calibrator(clock, {1, 2});
  calibrator.atStart = 900;  // never within reach: the step would wait 10 s, then twice more
  calibrator.onQuery = [&](int query) {
    if (query == 3) calibrator.stop();
  };
  auto curves = calibrator.calibrate();
  EXPECT_TRUE(curves.empty());
  EXPECT_THAT(calibrator.calls, ElementsAre("init 100"));
  EXPECT_LT(clock.nanoTime(), std::chrono::nanoseconds(2s).count());
  EXPECT_TRUE(log.matching("Calibration failed").empty());
}

// Nothing answers the first step's tries: the run ends with the reason instead of failing every step three times.
// A camera that answered once (a start not reached, a later step) only loses its step.
TEST_F(SpeedCalibratorTest, ACameraThatNeverAnswersEndsTheRunAfterTheFirstStep) {
  ScriptedCalibrator silent(clock, {1, 2, 3});
  silent.onQuery = [](int) -> void { throw CalibrationException("No reply to the position inquiry"); };
  try {
    silent.calibrate();
    ADD_FAILURE() << "no error";
  } catch (const CameraUnreachableException& error) {
    EXPECT_STREQ(error.what(), "The camera does not answer: No reply to the position inquiry");
  }
  EXPECT_EQ(std::count(silent.calls.begin(), silent.calls.end(), "init 100"), 3);
  EXPECT_EQ(silent.client()->closed, 1);

  ScriptedCalibrator later(clock, {1, 2, 3});
  later.onQuery = [&](int) {
    if (!later.getResults().empty()) throw CalibrationException("gone");
  };
  auto curves = later.calibrate();
  EXPECT_EQ(curves.count(1), 1u);
  EXPECT_EQ(later.getProgress(), 3);
}

TEST_F(SpeedCalibratorTest, AMissingNdiRuntimeEndsTheRunAndStillClosesTheClient) {
  ScriptedCalibrator calibrator(clock, {4});
  calibrator.onQuery = [](int) { throw ndi::NdiUnavailableError(); };
  EXPECT_THROW(calibrator.calibrate(), ndi::NdiUnavailableError);
  EXPECT_EQ(calibrator.client()->closed, 1);
  EXPECT_TRUE(log.matching("Calibration failed").empty());
}

TEST_F(SpeedCalibratorTest, NoStepsClosesTheClientAndAnswersNothing) {
  ScriptedCalibrator calibrator(clock, {});
  EXPECT_TRUE(calibrator.calibrate().empty());
  EXPECT_EQ(calibrator.getTotal(), 0);
  EXPECT_EQ(calibrator.client()->closed, 1);
  EXPECT_EQ(clock.nanoTime(), 0);
}

TEST(SpeedCalibratorValues, EstimatesAndSamples) {
  EXPECT_EQ(SpeedCalibrator::estimateDuration(3), 17400ms);
  EXPECT_EQ(SpeedCalibrator::estimateDuration(0), 0ms);
  EXPECT_EQ((PositionTimePair{5, 150}).toString(), "PositionTimePair[position=5, millis=150]");
  EXPECT_EQ((PositionTimePair{2, std::int64_t{1} << 32}).hashCode(), 31 * 2 + 1);
}

}  // namespace
}  // namespace tavo::ptz
