/*
 * Drives MJPEGStreamer from a broadcaster that stands in for the input's video stream, with one
 * virtual-time scheduler as clock, worker pool and timer. Publishing a frame only queues work;
 * runDue() then runs the encoding and the delivery to the viewers. This lets the tests decide
 * which frames are waiting when the encoder starts, and set frame ages to the nanosecond.
 */
#include "devices/mjpeg_streamer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "devices/motion_image_writer.h"
#include "devices/testing/log_capture.h"
#include "runtime/broadcaster.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::devices {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// What one subscriber has received. The subscription is declared last and so is destroyed first,
// before the fields its callbacks write to.
struct Viewer {
  std::vector<MjpegPart> parts;
  std::string error;
  runtime::Subscription subscription;
};

// The video stream of an input component as a broadcast point, with the encoding worker and the clock on
// virtual time: nothing is encoded until the test runs the due tasks.
class MJPEGStreamerTest : public ::testing::Test {
 protected:
  std::unique_ptr<Viewer> watch() {
    auto viewer = std::make_unique<Viewer>();
    runtime::Observer<MjpegPart> observer;
    // The callbacks hold the raw address, which stays valid when the unique_ptr is returned, but
    // the viewer must outlive its subscription.
    observer.onNext = [raw = viewer.get()](const MjpegPart& part) { raw->parts.push_back(part); };
    observer.onError = [raw = viewer.get()](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        raw->error = e.what();
      }
    };
    viewer->subscription = streamer.getMjpegStream().subscribe(std::move(observer));
    return viewer;
  }

  input::VideoFramePtr frame(int seed, std::int64_t age = 0) {
    // The seed changes the blue value, 40 for seed 1 and 120 for seed 3, so that frames of
    // different seeds encode to different bytes.
    cv::Mat picture(720, 1280, CV_8UC3, cv::Scalar(seed * 40 % 256, 90, 200));
    return input::makeVideoFrame(picture, scheduler.nanoTime() - age);
  }

  static std::string partOf(const input::VideoFramePtr& frame) {
    return MotionImageWriter(frame->frame(), true).write();
  }

  runtime::VirtualTimeScheduler scheduler{1'000'000'000};
  runtime::Broadcaster<input::VideoFramePtr> video;
  // Declared after the scheduler and the broadcaster because it is constructed from both.
  MJPEGStreamer streamer{scheduler.clock(), video.stream(), scheduler, scheduler};
  testing::LogCapture log;
};

TEST_F(MJPEGStreamerTest, OneEncodeServesEveryViewerWithTheSameBytes) {
  auto first = watch();
  auto second = watch();
  auto third = watch();
  auto picture = frame(1);

  video.publish(picture);
  EXPECT_EQ(streamer.encodedFrames(), 0u) << "nothing is encoded on the input's thread";
  scheduler.runDue();

  EXPECT_EQ(streamer.encodedFrames(), 1u);
  for (const auto* viewer : {first.get(), second.get(), third.get()}) {
    ASSERT_THAT(viewer->parts, SizeIs(1));
    // Compares the pointers, so an equal but separately encoded part would fail.
    EXPECT_EQ(viewer->parts[0], first->parts[0]) << "one shared part";
  }
  const std::string& part = *first->parts[0];
  // partOf() encodes the same picture again, so this relies on the encoder giving equal bytes for
  // equal input.
  EXPECT_EQ(part, partOf(picture));
  // Cuts the JPEG out of the part: 4 skips the blank line's CRLF CRLF after the headers, and the
  // same length is taken off the end.
  auto headerEnd = part.find("\r\n\r\n") + 4;
  std::vector<uchar> jpeg(part.begin() + headerEnd, part.end() - 4);
  // 1280 pixels wide is scaled by 640 / 1280 = 0.5, which makes 720 high into 360.
  EXPECT_EQ(cv::imdecode(jpeg, cv::IMREAD_COLOR).size(), cv::Size(640, 360));
}

TEST_F(MJPEGStreamerTest, ANewerFrameReplacesOneThatWaitsForTheEncoder) {
  auto viewer = watch();
  auto newest = frame(3);
  video.publish(frame(1));
  video.publish(frame(2));
  video.publish(newest);
  scheduler.runDue();

  EXPECT_EQ(streamer.encodedFrames(), 1u);
  ASSERT_THAT(viewer->parts, SizeIs(1));
  EXPECT_EQ(*viewer->parts[0], partOf(newest));
}

TEST_F(MJPEGStreamerTest, FramesOlderThan100MillisecondsAreNotSent) {
  auto viewer = watch();
  struct Case {
    std::int64_t age;
    bool sent;
  };
  // The limit is inclusive: exactly 100 ms passes and one nanosecond more does not.
  for (const auto& c : {Case{0, true}, Case{100'000'000, true}, Case{100'000'001, false}, Case{5'000'000'000, false}}) {
    // One viewer serves all the cases, so each case counts just the parts it added.
    auto before = viewer->parts.size();
    video.publish(frame(1, c.age));
    scheduler.runDue();
    EXPECT_EQ(viewer->parts.size() - before, c.sent ? 1u : 0u) << c.age << " ns old";
  }
}

TEST_F(MJPEGStreamerTest, TheLastViewerLeavingEndsThePipelineAndTheNextStartsAFreshOne) {
  auto first = watch();
  auto second = watch();
  first->subscription.cancel();
  // One viewer remains, so the shared pipeline must stay and nothing may be logged yet.
  EXPECT_TRUE(streamer.hasSharedStream());
  EXPECT_TRUE(log.matching("MJPEG stream cancelled.").empty());
  second->subscription.cancel();

  EXPECT_THAT(log.matching("MJPEG stream cancelled."), SizeIs(1));
  EXPECT_FALSE(streamer.hasSharedStream());
  EXPECT_EQ(video.subscriberCount(), 0u) << "nothing left on the input's stream";

  auto next = watch();
  video.publish(frame(4));
  scheduler.runDue();
  EXPECT_THAT(next->parts, SizeIs(1));
  EXPECT_EQ(video.subscriberCount(), 1u);
}

TEST_F(MJPEGStreamerTest, AnEncodingFailureEndsEveryViewerAndIsForgotten) {
  auto first = watch();
  auto second = watch();
  // The empty picture has age zero, so it passes the age filter and fails in the encoder.
  video.publish(input::makeVideoFrame(cv::Mat(), scheduler.nanoTime()));
  scheduler.runDue();

  EXPECT_EQ(first->error, "Cannot encode an empty picture as JPEG");
  EXPECT_EQ(second->error, first->error);
  EXPECT_FALSE(streamer.hasSharedStream());
  // The teardown runs on failure too, but logs this line only when the subscription was cancelled.
  EXPECT_TRUE(log.matching("MJPEG stream cancelled.").empty());

  auto next = watch();
  video.publish(frame(5));
  scheduler.runDue();
  EXPECT_THAT(next->parts, SizeIs(1));
  EXPECT_TRUE(first->parts.empty());
}

}  // namespace
}  // namespace tavo::devices
