/*
 * Checks the parts of a panorama job that need no device or worker thread: its phases, percentage
 * and messages, cancellation, the limits on a capture request, and the text form of instants. A
 * job moves from capturing through waiting and stitching to one final state, and the tests call
 * those steps directly in the order a worker would. Cancelling also trips the cancellation object
 * given to the job and fails its completion, so the tests look at all three. Several tests are
 * tables, where a new case is one more row.
 */
#include "panorama/capture/panorama_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <regex>

namespace tavo::panorama {
namespace {

std::shared_ptr<PanoramaJob> newJob() {
  return std::make_shared<PanoramaJob>(3, 17, PanoramaCoverage::MEDIUM, PanoramaFov::FAST,
                                       std::make_shared<PanoramaCaptureCancellation>());
}

TEST(PanoramaJobTest, StartsCapturingWithARandomIdAndNoEnd) {
  auto job = newJob();
  auto snapshot = job->snapshot();
  // The shape of a random UUID: the third group begins with the version digit 4, the fourth with
  // the variant digit 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(snapshot.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << snapshot.id;
  EXPECT_NE(snapshot.id, newJob()->id());
  EXPECT_EQ(snapshot.phase, PanoramaJobPhase::CAPTURING);
  EXPECT_EQ(snapshot.progressMessage, "Preparing panorama capture");
  EXPECT_EQ(snapshot.projectId, 3);
  EXPECT_EQ(snapshot.deviceId, 17);
  EXPECT_FALSE(snapshot.endedAt);
  EXPECT_FALSE(snapshot.failureMessage);
  // Whether the worker has finished is tracked apart from the phase, so a job can have ended while
  // its worker is still busy.
  EXPECT_FALSE(job->isWorkerFinished());
}

// Each step runs on a fresh job after the steps before it; percentage and message afterwards.
TEST(PanoramaJobTest, ProgressNeverFallsAndNamesWhatHappens) {
  using Step = std::function<void(PanoramaJob&)>;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    double percentage;
    std::string message;
    int captured, total;
  };
  auto planned = [](int n) { return Step([n](PanoramaJob& j) { j.planned(n); }); };
  auto frame = [](int n) { return Step([n](PanoramaJob& j) { j.frameCaptured(n); }); };
  // Enters STITCHING before reporting, as a worker does; a row using this therefore starts from at
  // least 90%.
  auto stitching = [](double p) {
    return Step([p](PanoramaJob& j) {
      j.phase(PanoramaJobPhase::STITCHING);
      j.stitchingProgress(p, "Blending");
    });
  };
  // The sweep fills 0 to 90, the composition 90 to 99, and only success gives 100. So 3 of 12
  // frames is 90 * 3 / 12 = 22.5, and 50% composed is 90 + 9 * 0.5 = 94.5. Inputs are clamped: 150
  // counts as 100 and gives 99, -20 counts as 0 and gives 90, and 5 frames of 2 stop at 90.
  // Nothing planned gives 0 instead of a division by zero.
  const Case cases[] = {
      {"planned 0", {planned(0)}, 0.0, "Planning 0 panorama frames", 0, 0},
      {"planned negative", {planned(-3)}, 0.0, "Planning 0 panorama frames", 0, 0},
      {"frame of nothing planned", {planned(0), frame(1)}, 0.0, "Captured frame 1 of 0", 1, 0},
      {"3 of 12", {planned(12), frame(3)}, 22.5, "Captured frame 3 of 12", 3, 12},
      {"older count kept", {planned(12), frame(3), frame(2)}, 22.5, "Captured frame 3 of 12", 3, 12},
      {"more frames than planned", {planned(2), frame(5)}, 90.0, "Captured frame 5 of 2", 5, 2},
      {"waiting", {planned(12), frame(3), [](PanoramaJob& j) { j.phase(PanoramaJobPhase::WAITING_TO_STITCH); }},
       90.0, "Waiting to compose panorama", 3, 12},
      {"starting", {[](PanoramaJob& j) { j.phase(PanoramaJobPhase::STITCHING); }}, 90.0,
       "Starting panorama composition", 0, 0},
      {"half composed", {stitching(50)}, 94.5, "Blending", 0, 0},
      {"composed beyond 100", {stitching(150)}, 99.0, "Blending", 0, 0},
      {"composed below 0", {stitching(-20)}, 90.0, "Blending", 0, 0},
      {"succeeded", {stitching(50), [](PanoramaJob& j) { j.succeeded(); }}, 100.0, "Panorama ready", 0, 0},
      {"failed keeps the percentage", {planned(12), frame(6), [](PanoramaJob& j) { j.failed("Lens cap on"); }},
       45.0, "Lens cap on", 6, 12},
      {"blank failure", {[](PanoramaJob& j) { j.failed("   "); }}, 0.0, "Panorama capture failed", 0, 0},
      {"missing failure", {[](PanoramaJob& j) { j.failed(std::nullopt); }}, 0.0, "Panorama capture failed", 0, 0},
      {"frame after cancel still counts", {planned(4), [](PanoramaJob& j) { j.cancel(); }, frame(1)}, 22.5,
       "Captured frame 1 of 4", 1, 4},
      {"success after cancel ignored", {stitching(50), [](PanoramaJob& j) { j.cancel(); },
                                        [](PanoramaJob& j) { j.succeeded(); }, stitching(80)},
       94.5, "Panorama capture cancelled", 0, 0},
  };
  // The last two rows differ on purpose: after a cancel, a captured frame still changes count,
  // percentage and message, while success and composition progress are ignored.
  for (const auto& c : cases) {
    auto job = newJob();
    for (const auto& step : c.steps) step(*job);
    auto snapshot = job->snapshot();
    EXPECT_DOUBLE_EQ(snapshot.percentage, c.percentage) << c.name;
    EXPECT_EQ(snapshot.progressMessage, c.message) << c.name;
    EXPECT_EQ(snapshot.capturedFrames, c.captured) << c.name;
    EXPECT_EQ(snapshot.totalFrames, c.total) << c.name;
  }
}

TEST(PanoramaJobTest, FailureAndSuccessAreFinal) {
  auto job = newJob();
  // A text of blanks counts as no text and is replaced by the general one.
  job->failed("   ");
  auto failed = job->snapshot();
  EXPECT_EQ(failed.phase, PanoramaJobPhase::FAILED);
  EXPECT_EQ(failed.failureMessage, "Panorama capture failed");
  EXPECT_TRUE(failed.endedAt);
  job->succeeded();
  job->phase(PanoramaJobPhase::STITCHING);
  // Compares the whole snapshot, so late calls may change neither the phase nor the message nor
  // the end time.
  EXPECT_EQ(job->snapshot(), failed);
  EXPECT_FALSE(job->cancel());
  // A cancel that comes too late must not trip the flag either, or a finished job would look
  // cancelled.
  EXPECT_FALSE(job->isCancellationRequested());
}

TEST(PanoramaJobTest, CancelEndsARunningJobOnceAndFailsItsCompletion) {
  auto job = newJob();
  job->phase(PanoramaJobPhase::STITCHING);
  EXPECT_TRUE(job->cancel());
  auto snapshot = job->snapshot();
  EXPECT_EQ(snapshot.phase, PanoramaJobPhase::CANCELLED);
  EXPECT_EQ(snapshot.progressMessage, "Panorama capture cancelled");
  EXPECT_TRUE(snapshot.endedAt);
  EXPECT_TRUE(job->isCancellationRequested());
  EXPECT_TRUE(job->cancellation()->isCancelled());
  EXPECT_THROW(job->cancellation()->throwIfCancelled(), PanoramaCancellationError);
  // No worker exists here, so it is `cancel` itself that completes the future, and anyone waiting
  // on it is released at once.
  ASSERT_TRUE(job->completion().isDone());
  EXPECT_THROW(job->completion().get(), PanoramaCancellationError);
  EXPECT_FALSE(job->cancel());
}

TEST(PanoramaJobTest, ACancelLosingToTheWorkerLeavesTheSuccessAlone) {
  // The worker ends the job between cancel's first look and its locked step: cancel then cancelled nothing.
  auto job = newJob();
  // Success and the completion value are set in two steps. The cancel below comes after both and
  // must not replace the value with an error.
  job->succeeded();
  job->completionPromise().setValue(PanoramaStitchResultHandle({1, 2}));
  EXPECT_FALSE(job->cancel());
  EXPECT_EQ(job->completion().get().jpeg(), JpegBytes({1, 2}));
}

TEST(PanoramaJobTest, AnInterruptedThreadCountsAsCancelled) {
  PanoramaCaptureCancellation cancellation;
  EXPECT_NO_THROW(cancellation.throwIfCancelled());
  std::stop_source stop;
  // Makes this the current thread's stop token until the scope ends, which is how an interrupt
  // reaches code that is not handed a token.
  core::ScopedStopToken scope(stop.get_token());
  stop.request_stop();
  EXPECT_THROW(cancellation.throwIfCancelled(), PanoramaCancellationError);
  // The interrupt belongs to the thread and does not set the object's own flag. Code that must
  // react to both has to call `throwIfCancelled`, not `isCancelled`.
  EXPECT_FALSE(cancellation.isCancelled());
}

TEST(PanoramaCaptureRequestTest, RefusesACentreOrOverlapOutOfRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double pan, tilt, overlap;
    const char* error;
  };
  const char* centre = "Panorama center coordinates must be finite";
  const char* overlap = "Panorama overlap must be finite and between 0 and 0.9";
  // Both ends of the overlap range are allowed. The centre only has to be finite, so 7 and -2
  // pass. NaN needs a finiteness check of its own, because comparing it with 0 or 0.9 is false
  // either way.
  const Case cases[] = {{0, 0, 0, nullptr},     {0, 0, 0.9, nullptr},    {7, -2, 0.3, nullptr},
                        {0, 0, 0.95, overlap},  {0, 0, -0.1, overlap},   {0, 0, nan, overlap},
                        {0, 0, inf, overlap},   {inf, 0, 0.3, centre},   {0, nan, 0.3, centre}};
  for (const auto& c : cases) {
    auto make = [&] {
      // The null arguments are accepted by the constructor, which leaves the numbers as the only
      // reason to refuse.
      return PanoramaCaptureRequest(1, nullptr, nullptr, nullptr, PanoramaCoverage::SMALL, PanoramaFov::FAST, c.pan,
                                    c.tilt, c.overlap, false);
    };
    if (!c.error) {
      EXPECT_NO_THROW(make()) << c.pan << " " << c.tilt << " " << c.overlap;
      continue;
    }
    try {
      make();
      // Reached only if nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << c.error;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

TEST(PanoramaInstantTest, WritesAndReadsInstantsInTheirIsoForm) {
  using namespace std::chrono;
  // Whole seconds for 2025-03-14T09:26:53Z plus the row's nanoseconds. The product is about
  // 1.7e18, which fits a signed 64-bit number.
  auto at = [](long long nanos) { return Instant(nanoseconds(1741944413LL * 1'000'000'000 + nanos)); };
  struct Case {
    long long nanos;
    const char* text;
  };
  // The fraction is written in groups of three digits, as few as hold the value: none, .589,
  // .589100 or .589100001.
  const Case cases[] = {{0, "2025-03-14T09:26:53Z"},
                        {589'000'000, "2025-03-14T09:26:53.589Z"},
                        {589'100'000, "2025-03-14T09:26:53.589100Z"},
                        {589'100'001, "2025-03-14T09:26:53.589100001Z"}};
  for (const auto& c : cases) {
    EXPECT_EQ(instantText(at(c.nanos)), c.text);
    EXPECT_EQ(parseInstant(c.text), at(c.nanos)) << c.text;
  }
  // Reading is more lenient than writing: lower-case letters pass, and a single digit is a tenth,
  // so .5 is 500,000,000 ns.
  EXPECT_EQ(parseInstant("2025-03-14t09:26:53.5z"), at(500'000'000));
  // In order: no instant at all, a day February lacks, hour 24, no zone letter, a point without
  // digits, and text after the end.
  for (const char* bad : {"snapshot", "2025-02-30T00:00:00Z", "2025-03-14T24:00:00Z", "2025-03-14T09:26:53",
                          "2025-03-14T09:26:53.Z", "2025-03-14T09:26:53Zx"}) {
    EXPECT_FALSE(parseInstant(bad)) << bad;
  }
}

}  // namespace
}  // namespace tavo::panorama
