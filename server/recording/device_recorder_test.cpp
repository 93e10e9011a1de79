/*
 * Checks the recorder through the files it leaves behind: each recording goes to a fresh temporary
 * folder, is read back with OpenCV and is judged by its frame count and by the colours of a few
 * fixed areas. Time is virtual, so the expected counts follow from the 20 ms period: a recording
 * closed at t ms has t / 20 + 1 frames. Motion-JPEG is lossy, so colours are compared as shares of
 * pixels within a tolerance and not exactly.
 */
#include "recording/device_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

#include "core/simulated_stopwatch.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/broadcaster.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::recording {
namespace {

using namespace std::chrono_literals;

// Paints a filled red box at the picture's centre, as a tracker paints its persons.
class RedBox final : public detection::Drawable {
 public:
  // Colours are in BGR order, so this is red. The box reaches 10 pixels beyond kCentre on each
  // side, which keeps its blurred edges out of the measured area.
  void draw(cv::Mat& image) const override {
    cv::rectangle(image, cv::Rect(600, 320, 80, 80), cv::Scalar(0, 0, 255), cv::FILLED);
  }
};

struct Video {
  std::vector<cv::Mat> frames;
  double fps = 0;
  int fourcc = 0;
};

// A file that cannot be opened gives a Video without frames, so the caller's count check fails.
Video readVideo(const std::filesystem::path& file) {
  cv::VideoCapture capture(file.string(), cv::CAP_OPENCV_MJPEG);
  Video video;
  if (!capture.isOpened()) return video;
  video.fps = capture.get(cv::CAP_PROP_FPS);
  video.fourcc = static_cast<int>(capture.get(cv::CAP_PROP_FOURCC));
  // Cloned because the capture may reuse the buffer of `frame` for the next picture.
  for (cv::Mat frame; capture.read(frame);) video.frames.push_back(frame.clone());
  return video;
}

// Share of pixels in `area` whose colour is close to `bgr`.
double shareOf(const cv::Mat& image, cv::Rect area, cv::Scalar bgr) {
  cv::Mat mask;
  // The tolerance of 60 per channel absorbs compression loss: 200 accepts values from 140 up.
  cv::inRange(image(area), bgr - cv::Scalar(60, 60, 60), bgr + cv::Scalar(60, 60, 60), mask);
  return static_cast<double>(cv::countNonZero(mask)) / area.area();
}

// Share of pixels in `area` with a bright channel: drawn text, on a black picture.
double drawnShare(const cv::Mat& image, cv::Rect area) {
  cv::Mat mask;
  // Counts the dark pixels, those with all channels at 80 or less, and returns the rest; the green
  // text has its green channel well above that.
  cv::inRange(image(area), cv::Scalar(0, 0, 0), cv::Scalar(80, 80, 80), mask);
  return 1.0 - static_cast<double>(cv::countNonZero(mask)) / area.area();
}

// The time and the rate are drawn top right in both files, the camera's position and speeds top
// left in the persons file only.
const cv::Rect kTopRight(1180, 0, 100, 40);
const cv::Rect kTopLeft(0, 0, 260, 40);
const cv::Rect kCentre(610, 330, 60, 60);
const cv::Scalar kRed(0, 0, 255);

class DeviceRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds the
    // name of the created folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "recorder-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::unique_ptr<DeviceRecorder> start(const std::string& name = "rec.avi") {
    // The scheduler is both executor and clock, so each run comes exactly when its slot does and
    // writes one frame.
    return std::make_unique<DeviceRecorder>(frames.stream(), folder / name, scheduler, scheduler.clock());
  }
  // Publishes one frame of the colour, of the size, stamped with the virtual clock.
  void emit(cv::Scalar colour, cv::Size size = {DeviceRecorder::kWidth, DeviceRecorder::kHeight}) {
    frames.publish(input::makeVideoFrame(cv::Mat(size, CV_8UC3, colour), scheduler.nanoTime()));
  }

  std::filesystem::path folder;
  runtime::VirtualTimeScheduler scheduler;
  runtime::Broadcaster<input::VideoFramePtr> frames;
};

TEST_F(DeviceRecorderTest, PersonsFileIsNamedAfterTheFirst) {
  // Only the last extension goes, whatever its case, and a name without one is kept whole.
  const struct {
    const char* file;
    const char* persons;
  } cases[] = {{"rec.avi", "rec.persons.avi"},
               {"a/b.take.avi", "a/b.take.persons.avi"},
               {"/x/out.AVI", "/x/out.persons.avi"},
               {"plain", "plain.persons.avi"}};
  for (const auto& c : cases) EXPECT_EQ(DeviceRecorder::personsFile(c.file), c.persons) << c.file;
}

TEST_F(DeviceRecorderTest, WritesBlackNullFramesUntilTheFirstInputThenEveryPeriod) {
  auto recorder = start();
  scheduler.advanceBy(100ms);  // writes at 0, 20, ..., 100 ms
  emit(cv::Scalar(200, 200, 200));
  scheduler.advanceBy(40ms);
  recorder->close();

  for (const auto& file : {folder / "rec.avi", folder / "rec.persons.avi"}) {
    const auto video = readVideo(file);
    // Six writes up to 100 ms and two more at 120 and 140 ms. close() at 140 ms finds 140 / 20 + 1
    // = 8 slots due and adds none.
    ASSERT_EQ(video.frames.size(), 8u) << file;
    EXPECT_DOUBLE_EQ(video.fps, 50.0);
    EXPECT_EQ(video.fourcc, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
    for (std::size_t i = 0; i < video.frames.size(); ++i) {
      const auto& frame = video.frames[i];
      EXPECT_EQ(frame.size(), cv::Size(1280, 720));
      // The input arrived after the write at 100 ms, which was frame 5.
      const bool input = i >= 6;
      EXPECT_GT(drawnShare(frame, kTopRight), 0.005) << "time and rate drawn, frame " << i;
      EXPECT_GT(shareOf(frame, kCentre, input ? cv::Scalar(200, 200, 200) : cv::Scalar(0, 0, 0)), 0.95)
          << "frame " << i;
    }
  }
  // A single frame has no predecessor to measure from, so the interval keeps its initial value.
  EXPECT_DOUBLE_EQ(recorder->frameInterval(), DeviceRecorder::kInitialFrameInterval);
}

TEST_F(DeviceRecorderTest, ALateWriteFillsEverySlotThatPassedSoTheFilesPlayInRealTime) {
  // Its time is not advanced, so the task scheduled on it does not run and the direct calls below
  // are the only writes.
  runtime::VirtualTimeScheduler never;  // the writes are driven here, on a clock of the test's own
  core::SimulatedStopwatch clock;
  DeviceRecorder recorder(frames.stream(), folder / "rec.avi", never, clock);
  recorder.writeFrame();  // slot 0
  clock.sleep(10ms);
  recorder.writeFrame();  // early: no slot has come
  frames.publish(input::makeVideoFrame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(200, 200, 200)), 1));
  clock.sleep(90ms);
  recorder.writeFrame();  // 100 ms: slots 1 to 5 get the one picture, encoded once
  clock.sleep(30ms);
  recorder.close();  // 130 ms: slot 6 is filled with the last picture

  for (const auto& file : {folder / "rec.avi", folder / "rec.persons.avi"}) {
    const auto video = readVideo(file);
    // One slot at 0 ms, five at 100 ms (100 / 20 + 1 = 6 due, 1 written) and one at the close (130
    // / 20 + 1 = 7 due, 6 written).
    ASSERT_EQ(video.frames.size(), 7u) << file;
    EXPECT_DOUBLE_EQ(video.fps, 50.0);
    EXPECT_GT(shareOf(video.frames[0], kCentre, cv::Scalar(0, 0, 0)), 0.95);
    for (std::size_t i = 1; i < video.frames.size(); ++i) {
      EXPECT_GT(shareOf(video.frames[i], kCentre, cv::Scalar(200, 200, 200)), 0.95) << "frame " << i;
    }
  }
}

TEST_F(DeviceRecorderTest, ScalesASmallerSlowerInputAndMeasuresItsRate) {
  auto recorder = start();
  // One input frame for every two written ones, at a quarter of the output's pixels.
  auto feed = scheduler.scheduleAtFixedRate([&] { emit(cv::Scalar(90, 90, 90), {640, 360}); }, 0ns, 40ms);
  scheduler.advanceBy(2s);
  feed->cancel(false);
  recorder->close();

  // The average starts at 0.0333 and closes a tenth of the remaining gap with each frame; after
  // some 50 frames far less than the tolerance is left.
  EXPECT_NEAR(recorder->frameInterval(), 0.04, 1e-3);
  const auto video = readVideo(folder / "rec.avi");
  ASSERT_EQ(video.frames.size(), 101u);
  EXPECT_EQ(video.frames.back().size(), cv::Size(1280, 720));
  EXPECT_GT(shareOf(video.frames.back(), kCentre, cv::Scalar(90, 90, 90)), 0.95);
}

TEST_F(DeviceRecorderTest, OnlyThePersonsFileShowsTrackersAndTheCamera) {
  auto state = std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  state->setPosition(geometry::PTZPosition(0.5, -0.1, 1.0));
  auto recorder = start();
  recorder->setPersonTracker(std::make_shared<RedBox>());
  recorder->setPtzController(std::make_shared<ptz::testing::RecordingPTZController>(state));
  // The first write waits until time advances, so the tracker and the controller set after start()
  // already show in frame 0. This step writes frames 0 and 1, the next one frame 2.
  scheduler.advanceBy(20ms);
  // A camera without state draws no camera lines.
  recorder->setPtzController(std::make_shared<ptz::testing::RecordingPTZController>());
  recorder->setPersonTracker(nullptr);
  scheduler.advanceBy(20ms);
  recorder->close();

  const auto plain = readVideo(folder / "rec.avi");
  const auto persons = readVideo(folder / "rec.persons.avi");
  ASSERT_EQ(plain.frames.size(), 3u);
  ASSERT_EQ(persons.frames.size(), 3u);
  for (const auto& frame : plain.frames) {
    EXPECT_LT(shareOf(frame, kCentre, kRed), 0.01);
    // An exact zero holds because the picture is black without an input and no text goes there in
    // this file.
    EXPECT_EQ(drawnShare(frame, kTopLeft), 0.0);
  }
  for (int i : {0, 1}) {
    EXPECT_GT(shareOf(persons.frames[i], kCentre, kRed), 0.95) << i;
    EXPECT_GT(drawnShare(persons.frames[i], kTopLeft), 0.01) << i;
  }
  EXPECT_LT(shareOf(persons.frames[2], kCentre, kRed), 0.01);
  EXPECT_EQ(drawnShare(persons.frames[2], kTopLeft), 0.0);
}

TEST_F(DeviceRecorderTest, FollowsAnotherInputAndKeepsTheLastFrameWithoutOne) {
  auto recorder = start();
  emit(cv::Scalar(50, 50, 50));
  runtime::Broadcaster<input::VideoFramePtr> other;
  recorder->setVideoStream(other.stream());
  emit(cv::Scalar(250, 250, 250));  // the old input no longer counts
  scheduler.advanceBy(20ms);
  other.publish(input::makeVideoFrame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(150, 150, 150)), 1));
  recorder->setVideoStream(std::nullopt);
  // Would show up if it were still followed: 250 lies outside the 90 to 210 accepted around 150
  // below.
  other.publish(input::makeVideoFrame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(250, 250, 250)), 2));
  scheduler.advanceBy(20ms);
  recorder->close();

  const auto video = readVideo(folder / "rec.avi");
  // Frames 0 and 1 come from the first step and frame 2 from the second, after the input was taken
  // away.
  ASSERT_EQ(video.frames.size(), 3u);
  EXPECT_GT(shareOf(video.frames[1], kCentre, cv::Scalar(50, 50, 50)), 0.95);
  EXPECT_GT(shareOf(video.frames[2], kCentre, cv::Scalar(150, 150, 150)), 0.95);
}

TEST_F(DeviceRecorderTest, AFileThatCannotBeOpenedFailsTheRecording) {
  try {
    // The folder "missing" does not exist, so already the first of the two files fails to open.
    start("missing/rec.avi");
    FAIL() << "no error";
  } catch (const RecordingError& error) {
    EXPECT_EQ(std::string(error.what()), "Could not open recording file " + (folder / "missing/rec.avi").string());
  }
  // The constructor throws before it subscribes or schedules, so neither a task nor a subscriber
  // is left behind.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  EXPECT_EQ(frames.subscriberCount(), 0u);
}

TEST_F(DeviceRecorderTest, CloseStopsWritingAndFinishesTheFilesOnce) {
  auto recorder = start();
  scheduler.advanceBy(20ms);
  recorder->close();
  recorder->close();
  emit(cv::Scalar(1, 2, 3));
  // The recorder object still exists here, so it is close() and not the destructor that has to
  // keep further writes away.
  scheduler.advanceBy(100ms);
  // The writes at 0 and 20 ms; neither the second close() nor the 100 ms after it add a frame.
  EXPECT_EQ(readVideo(folder / "rec.avi").frames.size(), 2u);
  EXPECT_EQ(frames.subscriberCount(), 0u);
}

}  // namespace
}  // namespace tavo::recording
