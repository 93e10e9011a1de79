/*
 * Checks the Canon calibrators at two levels. The fixture tests use a scripted client to compare
 * the exact request parameters, the positions read back and the effect of a failed reply. The last
 * test runs a whole pan calibration in virtual time: each sleep of the stepped clock moves the
 * simulated camera on, makes it send a part and waits until the state has read it. Clock, camera
 * and state therefore advance in lockstep, and the curves can be compared with exact numbers.
 */
#include "ptz/canon/calibration/canon_speed_calibrators.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>

#include "core/simulated_stopwatch.h"
#include "ptz/canon/scripted_canon_client.h"
#include "testing/eventually.h"
#include "testing/simulated_axis.h"

namespace tavo::ptz::canon {
namespace {

using Parameters = std::map<std::string, std::string>;

class CanonCalibratorTest : public ::testing::Test {
 protected:
  core::SimulatedStopwatch clock;
  std::shared_ptr<test_support::ScriptedCanonClient> client = std::make_shared<test_support::ScriptedCanonClient>();
};

TEST_F(CanonCalibratorTest, SpeedsStartsAndRequests) {
  CanonPanSpeedCalibrator pan(clock, "cam", client, newCanonCalibratorExecutor());
  CanonZoomSpeedCalibrator zoom(clock, "cam", client, newCanonCalibratorExecutor());
  EXPECT_EQ(pan.getSpeedValues().size(), 10u);
  auto steps = zoom.getSpeedValues();
  ASSERT_EQ(steps.size(), 32u);
  EXPECT_EQ(steps[15], INT32_MIN);
  EXPECT_EQ(steps[16], 0);
  // The sentinel counts as a wide drive and starts at the narrow end, while step 0 is a tele drive
  // and starts at the wide end.
  EXPECT_EQ(zoom.getStartingPosition(INT32_MIN), 570);
  EXPECT_EQ(zoom.getStartingPosition(0), 7300);
  EXPECT_EQ(pan.getStartingPosition(10), -16900);
  EXPECT_NE(pan.getExecutor(), zoom.getExecutor());

  // 5000 lies above the highest ratio and is expected as 1000 below.
  pan.sendSpeedCommand(5000);
  pan.sendStopCommand();
  zoom.sendSpeedCommand(INT32_MIN);
  zoom.sendSpeedCommand(0);
  zoom.sendSpeedCommand(-7);
  zoom.sendStopCommand();
  // Requests are listed in sending order, so the indexes below follow the six calls above.
  auto sent = client->sent();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0],
            (Parameters{{"c.1.pan", "right"}, {"c.1.pan.speed.ratio", "1000"}, {"c.1.pan.speed.mode", "auto1"}}));
  EXPECT_EQ(sent[1], (Parameters{{"c.1.pan", "stop"}, {"c.1.pan.speed.ratio", "1"}, {"c.1.pan.speed.mode", "auto1"}}));
  EXPECT_EQ(sent[2], (Parameters{{"c.1.zoom", "wide"}, {"c.1.zoom.speed", "0"}}));
  EXPECT_EQ(sent[3], (Parameters{{"c.1.zoom", "tele"}, {"c.1.zoom.speed", "0"}}));
  EXPECT_EQ(sent[4], (Parameters{{"c.1.zoom", "wide"}, {"c.1.zoom.speed", "7"}}));
  EXPECT_EQ(sent[5], (Parameters{{"c.1.zoom", "stop"}, {"c.1.zoom.speed", "0"}}));
}

TEST_F(CanonCalibratorTest, PositionsReadBackInHundredthsOfADegree) {
  CanonPanSpeedCalibrator pan(clock, "cam", client, newCanonCalibratorExecutor());
  pan.getState().update({"c.1.pan", "-16900"});
  // The position passes through radians and is cut, not rounded, on the way back, so a tiny loss
  // in the conversion would show up here as one unit.
  EXPECT_EQ(pan.queryPosition(), -16900);
  pan.getState().update({"c.1.pan", "-16373"});
  EXPECT_EQ(pan.queryPosition(), -16373);
  pan.getState().update({"c.1.pan", "12345"});
  EXPECT_EQ(pan.queryPosition(), 12345);
}

TEST_F(CanonCalibratorTest, AFailedRequestFailsTheTryAndTheRunClosesTheState) {
  CanonZoomSpeedCalibrator zoom(clock, "cam", client, newCanonCalibratorExecutor());
  // From here on replies fail, so send() throws out of the stop command; closing must still bring
  // the state down to disconnected.
  client->failReplies(true);
  EXPECT_THROW(zoom.sendStopCommand(), std::runtime_error);
  zoom.tryCloseClient();
  EXPECT_EQ(zoom.getState().getConnectionState(), ConnectionState::DISCONNECTED);
}

// A Canon camera in process whose pan moves over a clock; its information stream sends one part per advance.
class MovingCanonClient final : public CanonPTZClient {
 public:
  // A drive step is worth 10 units a second, so ratio 10 moves 100 units a second and ratio 1000
  // moves 10000. The range of 33800 units starts at the calibrator's starting position.
  explicit MovingCanonClient(const core::Stopwatch& clock)
      : pan_({.min = -16900, .max = 16900, .ratePerStep = 10, .sense = 1}, clock) {}

  // Moves the axis during the call itself, not at subscription, and answers "OK" to whoever
  // subscribes. Parameters other than the pan have no effect, which is why the stream reports a
  // fixed tilt and zoom.
  runtime::Stream<std::string> control(const std::map<std::string, std::string>& parameters) override {
    {
      std::lock_guard lock(mutex_);
      auto pan = parameters.find("c.1.pan");
      if (pan != parameters.end()) {
        if (pan->second == "right") {
          pan_.drive(std::stoi(parameters.at("c.1.pan.speed.ratio")));
        } else if (pan->second == "stop") {
          pan_.drive(0);
        } else {
          // What is neither "right" nor "stop" is taken as an absolute position, such as the
          // starting move's "-16900".
          pan_.moveTo(std::stoi(pan->second));
        }
      }
    }
    return runtime::Stream<std::string>([](const runtime::SinkPtr<std::string>& sink) {
      sink->next("OK");
      sink->complete();
    });
  }
  void info(const std::string&, const std::string&, int, const std::function<void()>& onOpen, const BodyHandler& onBody,
            std::stop_token stop) override {
    onOpen();
    std::unique_lock lock(mutex_);
    auto sent = advances_ - 1;  // a new stream starts with the current values
    while (!stop.stop_requested()) {
      if (advances_ > sent) {
        // Advances that pile up while a part is being delivered are answered by one part with the
        // latest position.
        sent = advances_;
        auto part = "c.1.pan=" + std::to_string(pan_.position()) + "\nc.1.tilt=0\nc.1.zoom=6000\n";
        // The lock is dropped during the callback so that control() and advance() are not held up
        // by the reader; the loop then checks the counter again, so an advance made meanwhile is
        // not missed.
        lock.unlock();
        onBody(part);
        lock.lock();
        continue;
      }
      // Nothing signals the condition when a stop is requested, so the wait is short and the loop
      // looks at the token again.
      wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }
  void close() override {}

  void advance() {
    std::lock_guard lock(mutex_);
    ++advances_;
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  tavo::testing::SimulatedAxis pan_;
  // Guarded by mutex_, like the axis; info() compares it with the last value it sent.
  std::int64_t advances_ = 0;
};

// Virtual time whose every sleep makes the camera send a part and returns once the state has read it.
class SteppedClock final : public core::Stopwatch {
 public:
  std::int64_t nanoTime() const override { return nanos_.load(); }
  void sleep(std::chrono::nanoseconds duration) override {
    // The count is taken before the camera is told to send, otherwise a quick read could be
    // counted already and the wait below would miss it.
    auto before = state ? state->getPanReadCount() : 0;
    // Time moves before the part is made, so the part carries the position at the end of the
    // sleep.
    nanos_ += duration.count();
    // Until the test has set both pointers, a sleep only moves time on.
    if (!camera || !state) return;
    camera->advance();
    tavo::testing::eventually([&] { return state->getPanReadCount() > before; }, std::chrono::seconds(2));
  }

  MovingCanonClient* camera = nullptr;
  CanonPTZState* state = nullptr;

 private:
  // Atomic because the camera computes its position from this time while serving the stream, as
  // the test's side moves it on.
  std::atomic<std::int64_t> nanos_{0};
};

TEST(CanonCalibratorRun, APanRunInVirtualTimeFollowsTheCamera) {
  SteppedClock clock;
  auto camera = std::make_shared<MovingCanonClient>(clock);
  CanonPanSpeedCalibrator pan(clock, "cam", camera, newCanonCalibratorExecutor());
  // The camera and the calibrator need the clock to be built, so the clock gets its pointers to
  // them afterwards and before the run.
  clock.camera = camera.get();
  clock.state = &pan.getState();
  auto curves = pan.calibrate();
  ASSERT_EQ(curves.size(), 10u);
  ASSERT_EQ(curves[10].size(), 100u);  // 100 a second: the far end is not reached
  // Pairs hold the distance from the start and the milliseconds: 100 units a second over 150 ms
  // give 15, and 99 such samples give 1485 at 14850 ms.
  EXPECT_EQ(curves[10][1], (PositionTimePair{15, 150}));
  EXPECT_EQ(curves[10][99], (PositionTimePair{1485, 14850}));
  // 1000 and above reach the camera as 1000: 1500 a sample to the far end.
  for (int speed : {1000, 10000}) {
    // 33800 / 1500 is about 22.5, so sample 23 is the first at the far end, at 23 * 150 = 3450 ms;
    // with sample 0 that makes 24.
    ASSERT_EQ(curves[speed].size(), 24u) << speed;
    EXPECT_EQ(curves[speed].back(), (PositionTimePair{33800, 3450})) << speed;
  }
}

}  // namespace
}  // namespace tavo::ptz::canon
