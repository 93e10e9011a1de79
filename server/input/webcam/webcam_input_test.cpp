#include "input/webcam/webcam_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "input/input_errors.h"
#include "input/testing/captured_log.h"
#include "input/webcam/testing/fake_camera_backend.h"
#include "input/webcam/webcam_input_descriptor.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::input {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeCamera;
using testing::FakeCameraBackend;
using ::testing::HasSubstr;

// A local camera on a fake backend; reads run on virtual time, so a camera's frame rate is its read time.
class WebcamInputTest : public ::testing::Test {
 protected:
  struct Received {
    std::vector<std::int64_t> timestamps;
    std::string error;
    bool completed = false;
  };

  // A camera that runs at `fps` and delivers `frames` frames, then nothing.
  FakeCamera camera(double fps, int frames) {
    FakeCamera camera;
    camera.clock = &scheduler->clock();
    camera.readTime = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / fps));
    camera.read = [frames](int read, cv::Mat& image) {
      if (read > frames) return false;
      FakeCameraBackend::greyFrame().copyTo(image);
      return true;
    };
    return camera;
  }

  std::shared_ptr<WebcamInput> makeInput(int port) {
    return std::make_shared<WebcamInput>(port, 1280, 720, 30, backend);
  }

  runtime::Subscription subscribe(const std::shared_ptr<WebcamInput>& webcam, Received& received,
                                  std::size_t cancelAfter = SIZE_MAX) {
    auto state = std::make_shared<runtime::SubscriptionState>();
    std::weak_ptr<runtime::SubscriptionState> weak = state;
    runtime::Observer<VideoFramePtr> observer;
    observer.onNext = [&received, weak, cancelAfter](const VideoFramePtr& frame) {
      received.timestamps.push_back(frame->timestamp());
      if (received.timestamps.size() >= cancelAfter) {
        if (auto state = weak.lock()) state->cancel();
      }
    };
    observer.onError = [&received](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        received.error = e.what();
      }
    };
    observer.onComplete = [&received] { received.completed = true; };
    webcam->getStream(scheduler->clock(), scheduler, std::nullopt).subscribeWith(state, std::move(observer));
    return runtime::Subscription(state);
  }

  std::shared_ptr<runtime::VirtualTimeScheduler> scheduler = std::make_shared<runtime::VirtualTimeScheduler>(1'000'000);
  std::shared_ptr<FakeCameraBackend> backend = std::make_shared<FakeCameraBackend>();
};

TEST_F(WebcamInputTest, EmitsAtMost32FramesASecond) {
  struct Case {
    double fps;
    int frames;
    std::size_t expectedFrames;
    std::int64_t expectedGap;
  };
  for (const auto& c : {Case{60, 20, 10, 33'333'332}, Case{30, 10, 10, 33'333'333}}) {
    backend = std::make_shared<FakeCameraBackend>();
    backend->add(0, camera(c.fps, c.frames));
    auto webcam = makeInput(0);
    Received received;
    auto subscription = subscribe(webcam, received, c.expectedFrames);
    scheduler->runDue();
    ASSERT_EQ(received.timestamps.size(), c.expectedFrames) << c.fps << " fps";
    for (std::size_t i = 1; i < received.timestamps.size(); ++i) {
      EXPECT_NEAR(received.timestamps[i] - received.timestamps[i - 1], c.expectedGap, 2) << c.fps << " fps";
    }
  }
}

TEST_F(WebcamInputTest, TenFailedReadsFailTheStreamAndReleaseTheCamera) {
  FakeCamera broken;
  broken.read = [](int, cv::Mat&) { return false; };
  backend->add(3, broken);
  auto webcam = makeInput(3);
  testing::CapturedLog log;
  Received received;
  auto subscription = subscribe(webcam, received);
  auto started = scheduler->nanoTime();
  scheduler->runDue();

  EXPECT_EQ(received.error, "Failed to read frame from webcam 3");
  EXPECT_EQ(scheduler->nanoTime() - started, 100'000'000) << "ten pauses of 10 ms";
  auto retries = log.matching("Read failed, retrying");
  ASSERT_EQ(retries.size(), 10u);
  EXPECT_EQ(retries.front(), "Read failed, retrying (try #1)");
  EXPECT_EQ(retries.back(), "Read failed, retrying (try #10)");
  EXPECT_THAT(log.matching("Stopping webcam"), ElementsAre("Stopping webcam 3"));
  EXPECT_EQ(backend->counts().released, 1);
  EXPECT_TRUE(webcam->isClosed());
}

TEST_F(WebcamInputTest, TenFramesTooSoonAfterTheLastFailTheStreamWithoutRetries) {
  FakeCamera eager;  // every read answers at once, no time passes
  backend->add(1, eager);
  auto webcam = makeInput(1);
  testing::CapturedLog log;
  Received received;
  auto subscription = subscribe(webcam, received);
  scheduler->runDue();

  EXPECT_EQ(received.timestamps.size(), 1u);
  EXPECT_EQ(received.error, "Failed to read frame from webcam 1");
  EXPECT_TRUE(log.matching("Read failed").empty());
}

TEST_F(WebcamInputTest, ACameraThatDoesNotOpenFailsTheOpeningAndIsReleased) {
  FakeCamera absent;
  absent.opens = false;
  FakeCamera nameless;
  nameless.backendNameFails = true;
  backend->add(4, absent);
  backend->add(5, nameless);
  testing::CapturedLog log;
  // Retried by its component, the camera's reason is not told again: the failure is, once.
  for (bool retrying : {false, true}) {
    for (int port : {4, 5, 6}) {
      auto webcam = makeInput(port);
      webcam->setRetrying(retrying);
      EXPECT_THAT([&] { webcam->getStream(scheduler->clock(), scheduler, std::nullopt); },
                  ::testing::ThrowsMessage<InputIOError>("Could not open webcam " + std::to_string(port)));
      EXPECT_FALSE(webcam->getBackendName().has_value());
    }
  }
  EXPECT_THAT(log.matching(" did not open: "), ::testing::SizeIs(3));
  EXPECT_EQ(backend->counts().created, 6);
  EXPECT_EQ(backend->counts().released, 6);
}

TEST_F(WebcamInputTest, OpensWithTheRequestedPropertiesAndKeepsThemAsItsSize) {
  backend->add(2, camera(30, 100));
  auto webcam = std::make_shared<WebcamInput>(2, 1920, 1080, 25, backend);
  EXPECT_THAT(webcam->getProps(), ElementsAre(3, 1920, 4, 1080, 5, 25));
  EXPECT_FALSE(webcam->getBackendName().has_value());
  webcam->getStream(scheduler->clock(), scheduler, std::nullopt);
  EXPECT_EQ(webcam->getBackendName(), "FAKE");
  EXPECT_THAT(backend->counts().lastParams, ElementsAre(3, 1920, 4, 1080, 5, 25));
  EXPECT_EQ(webcam->getFrameWidth(), 1920) << "the requested width, whatever the camera delivers";
  EXPECT_EQ(webcam->getFps(), 25);
  EXPECT_EQ(webcam->getType(), "webcam");
  EXPECT_EQ(webcam->toString(), "WebcamSource{port=2, frameWidth=1920, frameHeight=1080, fps=25}");
}

TEST_F(WebcamInputTest, LeavingTheStreamReleasesTheCameraAfterTheGrace) {
  backend->add(0, camera(30, 1000));
  auto webcam = makeInput(0);
  testing::CapturedLog log;
  Received received;
  auto subscription = subscribe(webcam, received, 3);
  auto left = scheduler->nanoTime() + 3 * 33'333'333;
  scheduler->runDue();  // the camera is read on through the grace, each read spending virtual time
  EXPECT_EQ(backend->counts().released, 1);
  EXPECT_NEAR(scheduler->nanoTime() - left, 1'000'000'000, 34'000'000);
  EXPECT_THAT(log.matching("Stopping webcam"), ElementsAre("Stopping webcam 0"));
  EXPECT_TRUE(webcam->isClosed());
}

TEST_F(WebcamInputTest, AStreamBuiltAndNeverRunReleasesTheCameraWithTheInput) {
  backend->add(0, camera(30, 10));
  auto webcam = makeInput(0);
  webcam->getStream(scheduler->clock(), scheduler, std::nullopt);
  EXPECT_EQ(backend->counts().released, 0);
  webcam.reset();
  EXPECT_EQ(backend->counts().released, 1);
}

TEST(WebcamInputExecutorTest, AnExecutorThatStopsEndsTheStreamAndReleasesTheCamera) {
  auto backend = std::make_shared<FakeCameraBackend>();
  FakeCamera slow;
  core::Stopwatch clock;
  slow.clock = &clock;
  slow.readTime = 5ms;
  backend->add(0, slow);
  auto pool = std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{"webcam-test", 1});
  auto webcam = std::make_shared<WebcamInput>(0, 640, 360, 30, backend);
  std::atomic<bool> ended{false};
  runtime::Observer<VideoFramePtr> observer;
  observer.onError = [&ended](std::exception_ptr) { ended = true; };
  observer.onComplete = [&ended] { ended = true; };
  auto subscription = webcam->getStream(clock, pool, std::nullopt).subscribe(std::move(observer));
  clock.sleep(20ms);
  pool->close();
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(backend->counts().released, 1);
}

TEST(WebcamInputDescriptorTest, MatchesByPortOnlyAndHasRecordTexts) {
  WebcamInputDescriptor hd(2, 1280, 720, 30);
  WebcamInputDescriptor fast(2, 1280, 720, 60);
  EXPECT_FALSE(hd == fast);
  auto backend = std::make_shared<FakeCameraBackend>();
  WebcamInput open(2, 640, 360, 15, backend);
  EXPECT_TRUE(hd.matches(open));
  EXPECT_TRUE(fast.matches(open));
  EXPECT_FALSE(WebcamInputDescriptor(3, 1280, 720, 30).matches(open));
  EXPECT_EQ(hd.name(), "Webcam @2");
  EXPECT_EQ(hd.toString(), "WebcamInputDescriptor[port=2, frameWidth=1280, frameHeight=720, fps=30]");
  EXPECT_EQ(hd.hashCode(), ((2 * 31 + 1280) * 31 + 720) * 31 + 30);

  nlohmann::ordered_json json = hd;
  EXPECT_EQ(json.dump(), R"({"port":2,"frameWidth":1280,"frameHeight":720,"fps":30})");
  EXPECT_EQ(webcamInputDescriptorFromJson(json), hd);
  EXPECT_THROW(webcamInputDescriptorFromJson(nlohmann::ordered_json::parse(R"({"port":"0"})")), std::invalid_argument);
  auto connected = WebcamInputDescriptor(1, 640, 360, 30, backend).connect();
  EXPECT_EQ(connected->toString(), "WebcamSource{port=1, frameWidth=640, frameHeight=360, fps=30}");
}

}  // namespace
}  // namespace tavo::input
