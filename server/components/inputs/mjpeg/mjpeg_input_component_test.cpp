/*
 * Runs an MJPEG input component against a fake HTTP camera and checks the frames, the feed's
 * parts, the feedback and the log that result. watchCamera() stores the address and enables the
 * input; frames then arrive on other threads, where Collected gathers them for the test thread.
 * Several tests loop over cases with the one component of the fixture, so each round ends by
 * switching it off or removing it. The log capture spans the whole test, which lets a check cover
 * all rounds at once.
 */
#include "components/inputs/mjpeg/mjpeg_input_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "components/device_core.h"
#include "devices/device.h"
#include "devices/input_executor_utils.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/feedback_wait.h"
#include "devices/testing/log_capture.h"
#include "devices/testing/recording_client_socket.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"
#include "testing/fake_mjpeg_camera.h"
#include "testing/sample_jpeg.h"

namespace tavo::components {

using devices::InputExecutorUtils;
using devices::InputManager;
using devices::MjpegPart;
namespace {

using namespace std::chrono_literals;
using core::UserPassCredentials;
using input::MJPEGInputDescriptor;
using input::MJPEGSourceType;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::FakeMjpegCamera;
using testing_support::sampleJpeg;
using Auth = FakeMjpegCamera::Options::Auth;
using Clock = std::chrono::steady_clock;

// Collects what a stream hands out on whatever thread it runs.
template <typename T>
struct Collected {
  // Guards `items`, which the stream's thread fills while the test thread reads it.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<T> items;

  // The callback holds a plain pointer to this object, so the object has to outlive the
  // subscription. The tests declare the subscription after it, which destroys the subscription
  // first.
  runtime::Subscription watch(const runtime::Stream<T>& stream) {
    return stream.subscribe([this](const T& item) {
      std::lock_guard lock(mutex);
      items.push_back(item);
      arrived.notify_all();
    });
  }
  // Returns at once if enough items are already there. On time-out it gives the condition's last
  // value, so false means that fewer than `count` items had arrived.
  bool waitForCount(std::size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return items.size() >= count; });
  }
  // Hands out a copy, so the caller can walk through it without the lock while more items arrive.
  std::vector<T> snapshot() {
    std::lock_guard lock(mutex);
    return items;
  }
};

// A device with an MJPEG camera input on real threads, watching a fake camera on loopback.
class MJPEGInputComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = Device::create(7, "Stage", std::nullopt, bench.registry);
    // The component gets the address of `workers` and references to other members, so all of them
    // must outlive it; the order of the fields below sees to that.
    component = std::make_shared<MJPEGInputComponent>(inputs, stopwatch, *scheduler, preview,
                                                      InputExecutorUtils::createInputExecutor("input-video-mjpeg"),
                                                      true, &workers);
    device->installComponent(BaseKind::INPUT, component);
  }
  // Takes the input out of the device before any member is destroyed, also when a test stopped at
  // a failed ASSERT.
  void TearDown() override { device->uninstallComponent(BaseKind::INPUT); }

  // Without credentials the camera is asked with no login. The settings are stored first, so the
  // enable already finds the address.
  void watchCamera(const std::string& address, std::optional<core::UserPassCredentials> credentials) {
    component->setSettings(std::make_shared<const MJPEGInputComponentSettings>(
        MJPEGInputDescriptor(address, MJPEGSourceType::RAW, std::move(credentials)), std::nullopt));
    component->setEnabled(true);
  }

  ComponentFeedback waitForFeedback(ComponentState state, std::chrono::milliseconds limit = 5s) {
    return devices::testing::waitForFeedback(*component, state, limit);
  }

  // Declared first, so it is capturing before the other members are built and until after they are
  // destroyed.
  devices::testing::LogCapture log;
  devices::testing::DeviceTestBench bench;
  InputManager inputs;
  core::Stopwatch stopwatch;
  std::shared_ptr<runtime::ScheduledThreadPool> scheduler =
      std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{.name = "shared-scheduler", .threads = 1});
  runtime::ThreadPool workers{runtime::PoolOptions{.name = "worker", .threads = 2}};
  devices::testing::RecordingClientSocket preview;
  std::shared_ptr<Device> device;
  std::shared_ptr<MJPEGInputComponent> component;
};

TEST_F(MJPEGInputComponentTest, StreamsACameraWithBasicOrDigestLoginAtMost32FramesASecond) {
  for (auto auth : {Auth::basic, Auth::digest}) {
    SCOPED_TRACE(auth == Auth::basic ? "basic" : "digest");
    // The camera sends 60 pictures a second, nearly twice the cap, so an input that passed
    // everything on would clearly break the limit below.
    FakeMjpegCamera camera(FakeMjpegCamera::with([&](auto& o) {
      o.auth = auth;
      o.password = "pa55-word";
      o.framesPerSecond = 60;
      o.frames = {sampleJpeg(1280, 720, false, 1), sampleJpeg(1280, 720, false, 2)};
    }));
    Collected<input::VideoFramePtr> video;
    auto subscription = video.watch(component->getVideoStream());
    watchCamera(camera.url(), core::UserPassCredentials("admin", "pa55-word"));

    EXPECT_EQ(waitForFeedback(ComponentState::RUNNING), (ComponentFeedback{ComponentState::RUNNING, ""}));
    // The measured second starts only once a frame has arrived; otherwise connecting and logging
    // in would count as part of it.
    ASSERT_TRUE(video.waitForCount(1));
    auto start = video.snapshot().size();
    auto sentBefore = camera.framesSent();
    std::this_thread::sleep_for(1s);
    auto passed = video.snapshot().size() - start;
    auto sent = static_cast<std::size_t>(camera.framesSent() - sentBefore);
    // One more than the cap of 32, for a frame that falls on the edge of the window. Passing on
    // all 60 would fail here.
    EXPECT_LE(passed, 33u);
    // Only the cap is a promise: a debug build on a loaded machine may decode fewer than 30 pictures a second.
    EXPECT_GE(passed, 5u) << sent << " sent";
    EXPECT_EQ(video.snapshot().back()->frame().size(), cv::Size(1280, 720));
    // One stream for the whole round: the login did not lead to a second one, and the input did
    // not reconnect while it was being measured.
    EXPECT_EQ(camera.streamsStarted(), 1);
    // Switched off while the camera still exists, since the camera is destroyed at the end of the
    // round.
    component->setEnabled(false);
  }
  // Checked after the loop, so it covers the lines of both login methods.
  EXPECT_THAT(log.lines(), Each(Not(HasSubstr("pa55-word"))));
}

TEST_F(MJPEGInputComponentTest, ViewersOfTheFeedGetTheSamePartsFromOneEncode) {
  FakeMjpegCamera camera(FakeMjpegCamera::with([](auto& o) {
    o.framesPerSecond = 20;
    o.frames = {sampleJpeg(1280, 720, false, 3)};
  }));
  Collected<MjpegPart> first;
  Collected<MjpegPart> second;
  // Both viewers subscribe before the camera is started, so neither misses the first parts.
  auto one = first.watch(component->getMjpegStreamer().getMjpegStream());
  auto two = second.watch(component->getMjpegStreamer().getMjpegStream());
  watchCamera(camera.url(), std::nullopt);

  ASSERT_TRUE(first.waitForCount(3));
  ASSERT_TRUE(second.waitForCount(3));
  // Both subscriptions end before the snapshots are taken, so that the lists compared below belong
  // to the same stretch of the stream.
  one.cancel();
  two.cancel();
  auto parts = first.snapshot();
  auto others = second.snapshot();
  std::size_t shared = 0;
  // The parts are pointers, so this counts identical objects and not merely equal bytes. Two
  // viewers with encodes of their own would share none.
  for (const auto& part : parts) shared += std::count(others.begin(), others.end(), part);
  EXPECT_GE(shared, 2u) << "the same part objects reach both viewers";
  EXPECT_GE(component->getMjpegStreamer().encodedFrames(), parts.size());
  // With 3 parts at each viewer, one shared encode per part gives a count of at least 3 but below
  // 6; an encode per viewer would reach 6.
  EXPECT_LT(component->getMjpegStreamer().encodedFrames(), parts.size() + others.size());

  const std::string& part = *parts.front();
  const std::string head = "--boundary\r\nContent-Type: image/jpeg\r\nContent-Length: ";
  // rfind() with position 0 can match only at the start, so this is a "starts with" check.
  ASSERT_EQ(part.rfind(head, 0), 0u);
  auto bodyStart = part.find("\r\n\r\n") + 4;
  auto length = std::stoul(part.substr(head.size(), bodyStart - 4 - head.size()));
  EXPECT_EQ(part.size(), bodyStart + length + 4);
  std::vector<uchar> jpeg(part.begin() + static_cast<std::ptrdiff_t>(bodyStart),
                          part.begin() + static_cast<std::ptrdiff_t>(bodyStart + length));
  // The camera sends 1280x720, and the feed carries it at half the width and height.
  EXPECT_EQ(cv::imdecode(jpeg, cv::IMREAD_COLOR).size(), cv::Size(640, 360));
  EXPECT_FALSE(log.matching("MJPEG stream cancelled.").empty());
}

TEST_F(MJPEGInputComponentTest, CameraFailuresShowInTheFeedback) {
  std::string gone;
  {
    // This camera lives only inside the block: its address is kept, and by the time it is used the
    // camera behind it is gone.
    FakeMjpegCamera closed;
    gone = closed.url();
  }
  struct Case {
    int status;
    bool login;
    std::string message;
  };
  // Status 0 is no HTTP status but marks the camera that is gone. The two 401 cases differ only in
  // whether a login was sent, which decides between the advice to check the credentials and the
  // advice to add some.
  for (const auto& c : {
           Case{401, true,
                "Received 'HTTP 401 Unauthorized' from source. Maybe the credentials are wrong? (user: 'admin')"},
           Case{401, false, "Received 'HTTP 401 Unauthorized' from source. Try adding authorization credentials."},
           Case{404, false, "Received 'HTTP 404 Not Found' from source. Check if the URL is valid: "},
           Case{500, false, "Received 'HTTP 500 Internal Server Error' from source."},
           Case{0, false, "Failed to open input: GET " + gone + " failed: "},
       }) {
    SCOPED_TRACE(c.message);
    FakeMjpegCamera camera(FakeMjpegCamera::with([&](auto& o) { o.status = c.status; }));
    auto address = c.status == 0 ? gone : camera.url();
    watchCamera(address, c.login ? std::optional(core::UserPassCredentials("admin", "secret")) : std::nullopt);
    auto feedback = waitForFeedback(ComponentState::ERROR);
    EXPECT_EQ(feedback.state, ComponentState::ERROR);
    if (c.status == 0) {
      // Only the start is compared, as the rest of the text depends on how the connection failed.
      EXPECT_THAT(feedback.message.value_or(""), ::testing::StartsWith(c.message));
    } else {
      // The 404 message ends with the address, which is known only once this round's camera is
      // running, so it is added here.
      auto expected = "Failed to open input: " + c.message + (c.status == 404 ? address : "");
      EXPECT_EQ(feedback.message, expected);
    }
    // Left on, the input would still show this round's ERROR, and the next round's wait could take
    // that for its own result.
    component->setEnabled(false);
  }
  EXPECT_THAT(log.lines(), Each(Not(HasSubstr("secret"))));
}

// A camera that closes its stream soon after its pictures does so at every reconnect (a snapshot address sends
// one picture per request): the feedback says so and stays, the failure is logged once, and after three quick
// reconnects the camera is asked again at the error pace only.
TEST_F(MJPEGInputComponentTest, ACameraThatClosesSoonAfterItsPicturesIsAskedAgainAtTheErrorPaceAfterThreeTries) {
  struct Case {
    const char* what;
    std::function<void(FakeMjpegCamera::Options&)> behaviour;
    std::string feedback;
  };
  // Each case changes the camera's options and names the feedback it must lead to: a stream cut
  // after 2 pictures, and a page that is itself a single JPEG.
  const Case cases[] = {
      {"two pictures", [](auto& o) { o.framesBeforeEnd = 2; }, "The source closes its stream after 2 pictures"},
      {"snapshot",
       [](auto& o) {
         o.page = sampleJpeg(64, 48);
         o.pageContentType = "image/jpeg";
       },
       "The source closes its stream after each picture; give the address of its MJPEG stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMjpegCamera camera(FakeMjpegCamera::with([&](auto& o) {
      o.framesPerSecond = 10;
      c.behaviour(o);
    }));
    // The log keeps growing over the cases, so `since` counts only lines written after this point.
    auto before = log.lines().size();
    auto since = [&](const std::string& text) {
      auto lines = log.lines();
      return std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    auto started = Clock::now();
    watchCamera(camera.url(), std::nullopt);
    // Long enough for the quick reconnects but shorter than the 5 s error delay, so the next slow
    // retry does not fall into the count.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::ERROR, c.feedback}));
    // The first request plus the quick retries: with three of them, 4 requests.
    EXPECT_EQ(camera.requests().size(), 1u + BaseVideoInputComponent::kQuickRetries)
        << "asked again at the error pace after " << std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(since("Input of device Stage (7) failed: " + c.feedback), 1);
    // With 4 connections, a change of feedback at each would log RUNNING 4 times.
    EXPECT_LE(since("Component feedback updated for device Stage (7): RUNNING"), 2) << "no flipping at each";
    EXPECT_LE(since("Component feedback updated for device Stage (7): ERROR"), 2);
    EXPECT_EQ(since("Starting camera at"), 1) << "the retries' routine lines are at DEBUG";
    component->setEnabled(false);
  }
}

// A camera that takes the connection and never answers holds its open for the 5 s read time-out. No caller waits
// for that (a start, an enable, new settings), and switching the input off or removing it ends the wait and the
// connection at once, with no failure told or shown for an input that is off.
TEST_F(MJPEGInputComponentTest, ACameraThatNeverAnswersHoldsNoCallerAndAStopEndsItsWaitAtOnce) {
  FakeMjpegCamera camera(FakeMjpegCamera::with([](auto& o) { o.silent = true; }));
  FakeMjpegCamera other(FakeMjpegCamera::with([](auto& o) { o.silent = true; }));
  auto settingsOf = [](const FakeMjpegCamera& of) {
    return std::make_shared<const MJPEGInputComponentSettings>(
        MJPEGInputDescriptor(of.url(), MJPEGSourceType::RAW, std::nullopt), std::nullopt);
  };
  // Polls for at most 2 s, well below the camera's 5 s read time-out, so a connection that ends
  // only through that time-out counts as a failure.
  auto waitFor = [](const std::function<bool()>& done) {
    auto deadline = Clock::now() + 2s;
    while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return done();
  };
  enum class Open { restored, enabled, newSettings };
  struct Case {
    const char* what;
    Open open;
    bool removed;
  };
  // The removal comes last because the loop never installs the component again.
  const Case cases[] = {{"restored, switched off", Open::restored, false},
                        {"enabled, switched off", Open::enabled, false},
                        {"new settings, switched off", Open::newSettings, false},
                        {"enabled, removed", Open::enabled, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This case starts with an open already waiting on the other camera, so that the new settings
    // have to call it off.
    if (c.open == Open::newSettings) {
      component->setSettings(settingsOf(other));
      component->setEnabled(true);
      ASSERT_TRUE(waitFor([&] { return other.openConnections() == 1; }));
    } else {
      component->setSettings(settingsOf(camera));
    }
    auto started = Clock::now();
    switch (c.open) {
      case Open::restored:
        component->restoreEnabled();
        break;
      case Open::enabled:
        component->setEnabled(true);
        break;
      case Open::newSettings:
        component->setSettings(settingsOf(camera));
        break;
    }
    // A caller held by the open would be stuck for about 5 s, so 1 s tells the two apart even on a
    // slow machine.
    EXPECT_LT(Clock::now() - started, 1s) << "the caller waited for the camera";
    EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::LOADING, ""}));
    // Waits until the open has really reached the silent camera, so that the stop below interrupts
    // a wait in progress. The other camera must have lost its connection by then.
    ASSERT_TRUE(waitFor([&] { return camera.openConnections() == 1 && other.openConnections() == 0; }));

    auto stopping = Clock::now();
    if (c.removed) {
      device->uninstallComponent(BaseKind::INPUT);
    } else {
      component->setEnabled(false);
      EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
    }
    EXPECT_LT(Clock::now() - stopping, 1s);
    EXPECT_TRUE(waitFor([&] { return camera.openConnections() == 0; })) << "the connection was left open";
  }
  // Gives late lines from the other threads time to reach the log; without it the checks for
  // absent lines could pass too early.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(log.contains("did not terminate in time"));
  EXPECT_FALSE(log.contains("failed to open")) << "a called-off open is no failure";
  EXPECT_FALSE(log.contains("Component feedback updated for device Stage (7): ERROR"));
}

}  // namespace
}  // namespace tavo::components
