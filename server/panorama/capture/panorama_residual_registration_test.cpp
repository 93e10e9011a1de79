/*
 * Checks the registration steps first on hand-built constraints with known answers, then through
 * refine on synthetic images. The solver tests use pure x shifts, so expected corrections can be
 * worked out by hand, including the small offsets left by the anchor weight and regularisation.
 * The later tests cover the lock as well: a skipped call must not need it, and a throwing call
 * must give it back.
 */
#include "panorama/capture/panorama_residual_registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>

#include "panorama/capture/testing/panorama_test_frames.h"

namespace tavo::panorama {
namespace {

using R = ConstrainedResidualRegistration;
using testing::FrameSet;
using ::testing::ElementsAre;

// A constraint measuring a shift along x, with point pairs that agree with it.
PanoramaResidualConstraint shiftX(int first, int second, double shift, double weight = 1.0) {
  PanoramaResidualConstraint c;
  c.first = first;
  c.second = second;
  c.transform = {shift, 0, 0, 0};
  c.confidence = weight;
  // Each second point is the first moved by the shift, so the matches vanish exactly when first
  // minus second equals the measurement. The default weight makes one constraint's unmoved error
  // four times the squared shift.
  for (int i = 0; i < 4; ++i) {
    cv::Point2d p(10.0 * i, 5.0 * i);
    c.matches.push_back({p, p + cv::Point2d(shift, 0)});
  }
  return c;
}

TEST(PanoramaResidualRegistrationTest, SolvesChainsAroundTheStrongestAnchor) {
  // Two frames: equal strengths, the anchor is frame 0 and frame 1 takes the measured shift back.
  std::vector<PanoramaResidualConstraint> two{shiftX(0, 1, 10)};
  // Each frame has strength 1, and the middle index (2 - 1) / 2 rounds down to 0.
  EXPECT_EQ(R::bestAnchor(2, two), 0);
  auto solution = R::solve(2, two, 0);
  // The anchor is held by a weight, not fixed exactly. Regularisation pulls on frame 1 with about
  // 1e-6 times 10, and the anchor weight of 1000 turns that into 1e-8.
  EXPECT_NEAR(solution[0].translationX, 1.0e-8, 1e-9);
  EXPECT_NEAR(solution[1].translationX, -9.99999, 1e-5);
  EXPECT_EQ(solution[1].translationY, 0.0);
  EXPECT_TRUE(R::qualityGate(solution, two));

  // Three in a row: the middle frame is strongest and stays put.
  std::vector<PanoramaResidualConstraint> three{shiftX(0, 1, 20), shiftX(1, 2, 20)};
  // The strengths are 1, 2 and 1, because the middle frame takes part in both constraints.
  EXPECT_EQ(R::bestAnchor(3, three), 1);
  solution = R::solve(3, three, 1);
  // The regularisation shrinks the shift to 20 / (1 + 1e-6), which is about 19.99998.
  EXPECT_NEAR(solution[0].translationX, 19.99998, 1e-4);
  EXPECT_NEAR(solution[1].translationX, 0, 1e-6);
  EXPECT_NEAR(solution[2].translationX, -19.99998, 1e-4);
  EXPECT_TRUE(R::qualityGate(solution, three));
  for (const auto& correction : solution) EXPECT_TRUE(R::withinAbsoluteLimits(correction));

  // Four in a row: each measurement is plausible, but the far end needs 40 pixels.
  std::vector<PanoramaResidualConstraint> four{shiftX(0, 1, 20), shiftX(1, 2, 20), shiftX(2, 3, 20)};
  // The strengths are 1, 2, 2 and 1. Frames 1 and 2 tie, and the middle index (4 - 1) / 2 is 1.
  EXPECT_EQ(R::bestAnchor(4, four), 1);
  solution = R::solve(4, four, 1);
  EXPECT_TRUE(R::qualityGate(solution, four));
  // Frame 2 moves by -20 relative to the anchor and frame 3 by another -20. The quality gate
  // passes, so the absolute limit is what rejects this solution.
  EXPECT_NEAR(solution[3].translationX, -40, 1e-3);
  EXPECT_FALSE(R::withinAbsoluteLimits(solution[3]));
}

TEST(PanoramaResidualRegistrationTest, AnchorTiesGoToTheMiddleThenTheLowerIndex) {
  auto strengths = [](std::vector<double> weights) {
    // Each constraint joins frame i to one beyond the count, so frame i's strength is its weight.
    std::vector<PanoramaResidualConstraint> constraints;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      // The second endpoint equals the frame count, so bestAnchor's range check ignores it and
      // just the first endpoint gains strength.
      constraints.push_back(shiftX(static_cast<int>(i), static_cast<int>(weights.size()), 0, weights[i]));
    }
    return constraints;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> weights;
    int anchor;
  };
  // The cases cover odd and even centre ties, a tie that leaves out frame 0, a clear winner away
  // from the centre, zero strengths, a NaN at frame 0, and the early return for a single frame.
  for (const auto& c : {Case{{1, 1, 1, 1, 1}, 2}, Case{{1, 1, 1, 1}, 1}, Case{{1, 2, 2}, 1}, Case{{1, 1, 3, 1}, 2},
                        Case{{0, 0}, 0}, Case{{nan, 1, 1}, 0}, Case{{1}, 0}}) {
    EXPECT_EQ(R::bestAnchor(static_cast<int>(c.weights.size()), strengths(c.weights)), c.anchor)
        << ::testing::PrintToString(c.weights);
  }
}

TEST(PanoramaResidualRegistrationTest, EliminationPivotsAndRefusesASingularSystem) {
  // The zero in the top left corner makes elimination impossible without a row swap.
  std::vector<std::vector<double>> a{{0, 2}, {3, 1}};
  std::vector<double> b{4, 5};
  auto x = R::gaussianSolve(a, b);
  EXPECT_NEAR(x[0], 1, 1e-12);
  EXPECT_NEAR(x[1], 2, 1e-12);
  EXPECT_EQ(a[0][0], 0.0) << "inputs stay unchanged";
  EXPECT_EQ(b[0], 4.0);
  try {
    // The second row is twice the first, so eliminating the first column leaves a pivot of exactly
    // 0.
    R::gaussianSolve({{1, 2}, {2, 4}}, {1, 2});
    FAIL() << "a singular system solved";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Residual registration graph is singular");
  }
}

TEST(PanoramaResidualRegistrationTest, TheGateNeedsMatchedErrorThatFalls) {
  auto c = shiftX(0, 1, 10);
  auto empty = c;
  empty.matches.clear();
  std::vector<PanoramaResidualTransform> none(2);
  // Solving without matches still works, since the solver reads the transform and confidence. The
  // gate then sees an error of 0 before and refuses.
  EXPECT_FALSE(R::qualityGate(R::solve(2, {empty}, 0), {empty})) << "nothing to improve";
  EXPECT_FALSE(R::qualityGate(none, {c})) << "no change is no improvement";
  // The four pairs start at an error of 400 and fall to 4 times 9.95 squared, or 396.01. The limit
  // is 392.
  std::vector<PanoramaResidualTransform> slight{{}, {-0.05, 0, 0, 0}};
  EXPECT_FALSE(R::qualityGate(slight, {c})) << "1 % is not enough";
  // Now 4 times 9 squared gives 324, well below 392.
  std::vector<PanoramaResidualTransform> better{{}, {-1, 0, 0, 0}};
  EXPECT_TRUE(R::qualityGate(better, {c}));
  EXPECT_FALSE(R::withinAbsoluteLimits({std::numeric_limits<double>::infinity(), 0, 0, 0}));
}

TEST(PanoramaResidualRegistrationTest, ReachabilityNamesTheCellsFrameZeroCannotReach) {
  FrameSet set({4, 4});
  cv::Mat blank = cv::Mat::zeros(4, 4, CV_8UC3);
  for (auto [row, column] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}}) set.add(row, column, blank, cv::Rect(0, 0, 1, 1));
  std::vector<PanoramaResidualWorkingFrame> frames;
  for (const auto& view : set.views()) frames.push_back(PanoramaResidualWorkingFrame::from(frames.size(), view, 1));
  // Frame 0 is the second endpoint here, so reaching frame 1 proves that constraints are followed
  // backwards.
  std::vector<PanoramaResidualConstraint> constraints{shiftX(1, 0, 1)};
  EXPECT_EQ(R::reachable(4, constraints), (std::set<std::int32_t>{0, 1}));
  EXPECT_FALSE(R::connected(4, constraints));
  EXPECT_EQ(R::disconnectedCells(frames, constraints), "[(1,0), (1,1)]");
  // Frame 2 is reachable solely by way of 1 and then 3, so the search has to go beyond direct
  // neighbours.
  constraints.push_back(shiftX(3, 1, 1));
  constraints.push_back(shiftX(2, 3, 1));
  EXPECT_TRUE(R::connected(4, constraints));
  EXPECT_EQ(R::disconnectedCells(frames, constraints), "[]");
  EXPECT_TRUE(R::reachable(0, {}).empty());
  EXPECT_EQ(R::cell(frames[1]), "(0,1)");
}

TEST(PanoramaResidualRegistrationTest, ASingleFrameIsSkippedWithoutTheLock) {
  PanoramaRegistrationPrimitives primitives;
  R registration(primitives);
  FrameSet set({4, 4});
  set.add(0, 0, cv::Mat::zeros(4, 4, CV_8UC3), cv::Rect(0, 0, 4, 4));
  // The mutex is held here while refine runs on another thread, so the call can finish only if it
  // returns before locking. The loop tries an empty list and a single frame.
  std::lock_guard held(primitives.mutex());
  for (const auto& frames : {std::vector<PanoramaFrameView>{}, set.views()}) {
    auto result = std::async(std::launch::async, [&] { return registration.refine(frames, false); });
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const std::string skipped = "Residual registration skipped for a single-frame panorama";
    EXPECT_EQ(result.get(), (PanoramaResidualResult{{}, {skipped}, skipped}));
  }
}

TEST(PanoramaResidualRegistrationTest, RegistersAShiftedNeighbourOrDeclines) {
  cv::Size canvas(400, 220);
  cv::Mat scene = testing::texture({420, 240}, 23);
  PanoramaRegistrationPrimitives primitives;
  R registration(primitives);

  FrameSet shifted(canvas);
  // The crops start at scene columns 10 and 7, so a scene point at column s lands at s - 10 in the
  // first frame and s - 7 in the second. Frame 1 must therefore move by -3. The canvas is small
  // enough to be matched at full scale.
  shifted.add(0, 0, scene(cv::Rect(10, 10, 400, 220)).clone(), cv::Rect(0, 0, 260, 220));
  shifted.add(0, 1, scene(cv::Rect(7, 10, 400, 220)).clone(), cv::Rect(140, 0, 260, 220));
  auto result = registration.refine(shifted.views(), false);
  EXPECT_EQ(result.message, "Applied constrained residual registration using 1 of 1 adjacent overlaps (anchor (0,0))");
  EXPECT_TRUE(result.diagnostics.empty());
  ASSERT_EQ(result.transforms.size(), 2u);
  EXPECT_NEAR(result.transforms[0].translationX, 0, 1e-3);
  EXPECT_NEAR(result.transforms[1].translationX, -3, 0.5);

  // A neighbour with nothing in common leaves frame 1 unreached; its edge note gives way to the decline.
  FrameSet apart(canvas);
  apart.add(0, 0, scene(cv::Rect(10, 10, 400, 220)).clone(), cv::Rect(0, 0, 260, 220));
  // A uniform grey image offers no features to match, so the one possible edge fails.
  apart.add(0, 1, cv::Mat(canvas, CV_8UC3, cv::Scalar(80, 80, 80)), cv::Rect(140, 0, 260, 220));
  const std::string unreached =
      "Residual registration could not connect grid cells [(0,1)]; using telemetry-only projection";
  EXPECT_EQ(registration.refine(apart.views(), false), (PanoramaResidualResult{{}, {unreached}, unreached}));

  // A failure while matching leaves the lock free.
  FrameSet mismatched(canvas);
  mismatched.add(0, 0, scene(cv::Rect(10, 10, 400, 220)).clone(), cv::Rect(0, 0, 260, 220));
  // This frame belongs to a canvas 300 pixels wide, while the first uses 400.
  FrameSet other({300, 220});
  other.add(0, 1, scene(cv::Rect(10, 10, 300, 220)).clone(), cv::Rect(0, 0, 300, 220));
  auto views = mismatched.views();
  views.push_back(other.views().front());
  EXPECT_THROW(registration.refine(views, false), std::invalid_argument);
  // A successful try_lock shows that the exception released the guard. The probe itself takes the
  // mutex, so it has to be unlocked afterwards.
  EXPECT_TRUE(primitives.mutex().try_lock());
  primitives.mutex().unlock();
}

}  // namespace
}  // namespace tavo::panorama
