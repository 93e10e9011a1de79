/*
 * Drives a recorder with synthetic frames on a 40 ms clock and checks which frames end up in the
 * result and how a recording ends. The fixture's person is updated by hand and not by the fed
 * frames, so its face box and visibility stay fixed while a test feeds. Time comes only from the
 * frame timestamps, so seconds of recording pass without waiting.
 */
#include "tracking/person_recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tracking/identity.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::tracking {
namespace {

using ::testing::ElementsAre;

constexpr std::int64_t kMs = 1'000'000;

// Frames whose pixels carry their index, so a crop tells which frame it came from.
input::VideoFramePtr frameNumber(int index, std::int64_t nanos) {
  // One value fills all three channels and the whole image, so a crop at any position reads the
  // same.
  return input::makeVideoFrame(cv::Mat(360, 640, CV_8UC3, cv::Scalar(index, index, index)), nanos);
}

std::string errorOf(const runtime::Future<std::vector<cv::Mat>>& result) {
  try {
    result.get();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

class PersonRecorderTest : public ::testing::Test {
 protected:
  PersonRecorderTest() {
    const detection::pose::Pose pose = testing::syntheticPose({});
    person->update(&pose, 0);
  }
  // Frames 40 ms apart from `from`; the index of the first frame after them.
  int feed(int from, int frames, const std::shared_ptr<Person>& target) {
    // A pixel channel holds 8 bits, so the stored index wraps at 256 (frame 260 carries 4) while
    // the timestamp keeps growing.
    for (int i = from; i < from + frames; ++i)
      recorder.updateRecordTargetPerson(*frameNumber(i % 256, i * 40 * kMs), target);
    return from + frames;
  }

  std::shared_ptr<Person> person = std::make_shared<Person>(3, std::make_shared<Identity>(1, 3));
  PersonRecorder recorder;
};

TEST_F(PersonRecorderTest, RecordsFromTheFirstFrameOnThenOnlyMoreThanASecondApart) {
  ASSERT_TRUE(person->isFaceVisible());
  auto result = recorder.recordTargetPersonFaces();
  feed(0, 104, person);  // the fifth image is due at 4.16 s, frame 104
  EXPECT_FALSE(result.isDone());
  feed(104, 1, person);
  ASSERT_TRUE(result.isDone());
  EXPECT_FALSE(recorder.isRecording());
  std::vector<int> frames;
  for (const cv::Mat& image : result.get()) {
    EXPECT_FALSE(image.empty());
    frames.push_back(image.at<cv::Vec3b>(0, 0)[0]);
  }
  // Frame 25 comes 1,000,000,000 ns after frame 0, one short of the minimum, so frame 26 is the
  // next one taken.
  EXPECT_THAT(frames, ElementsAre(0, 26, 52, 78, 104));  // 1.04 s apart: exactly 1 s is not enough
}

TEST_F(PersonRecorderTest, AFrameWithoutTargetFailsTheRecordingAndLaterFramesRecordNothing) {
  auto result = recorder.recordTargetPersonFaces();
  // Frames 0 and 26 have given two crops by now, so the missing target ends a recording that is
  // partly filled.
  int next = feed(0, 30, person);
  next = feed(next, 1, nullptr);
  ASSERT_TRUE(result.isDone());
  EXPECT_EQ(errorOf(result), "No target person set for recording");
  EXPECT_FALSE(recorder.isRecording());
  // The target's return does not revive the recording: without a promise in the state each update
  // leaves at once.
  feed(next, 200, person);
  EXPECT_FALSE(recorder.isRecording());
}

TEST_F(PersonRecorderTest, AHiddenFaceRecordsNothing) {
  auto result = recorder.recordTargetPersonFaces();
  const detection::pose::Pose turned = testing::syntheticPose({.backTurned = true});
  person->update(&turned, 0);
  ASSERT_FALSE(person->isFaceVisible());
  // These 12 s would be enough for five crops of a visible face. A hidden face makes the recording
  // wait, with no time limit, where a missing target fails it.
  feed(0, 300, person);
  EXPECT_FALSE(result.isDone());
  EXPECT_TRUE(recorder.isRecording());
}

TEST_F(PersonRecorderTest, ANewRecordingReplacesTheRunningOneAndStartsFromAnEmptyList) {
  auto first = recorder.recordTargetPersonFaces();
  int next = feed(0, 60, person);  // images at frames 0, 26, 52
  auto second = recorder.recordTargetPersonFaces();
  ASSERT_TRUE(first.isDone());
  EXPECT_EQ(errorOf(first), "Face recording replaced by a newer one");
  // The spacing carries over: the next image is due at frame 78, then 104, 130, 156, 182.
  next = feed(next, 182 - next, person);
  EXPECT_FALSE(second.isDone());
  feed(next, 1, person);
  ASSERT_TRUE(second.isDone());
  EXPECT_EQ(second.get().size(), 5u);
  // Starting at 78 shows that the crops of frames 0, 26 and 52 went with the replaced recording.
  EXPECT_EQ(second.get().front().at<cv::Vec3b>(0, 0)[0], 78);
}

TEST_F(PersonRecorderTest, CancellingTheResultStopsTheRecording) {
  auto result = recorder.recordTargetPersonFaces();
  int next = feed(0, 30, person);
  EXPECT_TRUE(result.cancel());
  // Checked right after cancel, so the hook must have cleared the state by the time cancel
  // returns.
  EXPECT_FALSE(recorder.isRecording());
  feed(next, 300, person);
  EXPECT_TRUE(result.isCancelled());

  // A newer recording is not stopped by cancelling a replaced one.
  auto replaced = recorder.recordTargetPersonFaces();
  auto current = recorder.recordTargetPersonFaces();
  // The replaced result already holds its error, so there is nothing to cancel; its generation is
  // 2 by now against the current 3.
  EXPECT_FALSE(replaced.cancel());
  EXPECT_TRUE(recorder.isRecording());
}

TEST_F(PersonRecorderTest, ARecorderThatGoesFailsItsRunningRecording) {
  auto recorderGoing = std::make_unique<PersonRecorder>();
  auto result = recorderGoing->recordTargetPersonFaces();
  // The future outlives the recorder and gets its error from the destructor, before reset returns.
  recorderGoing.reset();
  ASSERT_TRUE(result.isDone());
  EXPECT_EQ(errorOf(result), "Face recording replaced by a newer one");
}

}  // namespace
}  // namespace tavo::tracking
