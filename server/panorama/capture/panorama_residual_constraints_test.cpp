/*
 * Checks each stage of the pairwise registration by itself and then match as a whole. Frames are
 * built in a FrameSet and turned into working frames, while the ratio test, estimate, limits and
 * confidence are called directly with hand-made numbers. Synthetic textures with a known shift
 * test the real detector and matcher. Two scripted replacements for them pin the exact feature and
 * match counts at which match stops. The random outliers come from a fixed seed, so the borderline
 * ratios are the same on every run.
 */
#include "panorama/capture/panorama_residual_constraints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "panorama/capture/panorama_projection.h"
#include "panorama/capture/testing/panorama_test_frames.h"

namespace tavo::panorama {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FrameSet;

// The frame index is its position in the set's views. At the default scale the canvas size is
// unchanged, so the frames are plain clones.
std::vector<PanoramaResidualWorkingFrame> workingFrames(const FrameSet& set, double scale = 1.0) {
  std::vector<PanoramaResidualWorkingFrame> frames;
  auto views = set.views();
  for (std::size_t i = 0; i < views.size(); ++i) {
    frames.push_back(PanoramaResidualWorkingFrame::from(static_cast<int>(i), views[i], scale));
  }
  return frames;
}

// Writes pairs as text such as "(0,0)-(0,1)", in their given order, so the expectations below
// check direction and sequence as well as membership.
std::vector<std::string> cells(const std::vector<PanoramaResidualFramePair>& pairs) {
  std::vector<std::string> texts;
  auto cell = [](const PanoramaResidualWorkingFrame* f) {
    return "(" + std::to_string(f->row()) + "," + std::to_string(f->column()) + ")";
  };
  for (const auto& pair : pairs) texts.push_back(cell(pair.first) + "-" + cell(pair.second));
  return texts;
}

TEST(PanoramaResidualConstraintsTest, WorkingFramesAreTheCanvasReducedAndKeepOnlyWhatTheFrameReaches) {
  struct Case {
    cv::Size canvas;
    double scale;
    cv::Size working;
  };
  // The second case keeps its size and takes the cloning branch; the other two go through the
  // reduction.
  for (auto c :
       {Case{{1920, 1080}, 0.5, {960, 540}}, Case{{800, 400}, 1.0, {800, 400}}, Case{{3840, 1000}, 0.25, {960, 250}}}) {
    FrameSet set(c.canvas);
    cv::Mat image = testing::texture(c.canvas, 3);
    const auto& view = set.add(0, 0, image, cv::Rect(cv::Point(), c.canvas));
    auto working = PanoramaResidualWorkingFrame::from(4, view, c.scale);
    EXPECT_EQ(working.canvas(), c.working);
    EXPECT_EQ(working.index(), 4);
    EXPECT_NE(working.image().data, view.image->data) << "a working frame owns fresh matrices";
  }

  // A frame held on a rectangle reduces to exactly what its canvas-sized form reduces to.
  cv::Size canvas(403, 211);
  // Neither 403 nor 211 gives a whole number at 0.5 or 0.37, so the true size ratio differs from
  // the scale and the area's rounding is exercised.
  FrameSet set(canvas);
  cv::Mat image = testing::texture(canvas, 5);
  cv::Mat mask = cv::Mat::zeros(canvas, CV_8UC1);
  cv::circle(mask, {200, 100}, 60, cv::Scalar(255), cv::FILLED);
  cv::Vec3b fill(7, 8, 9);
  // Encloses the whole circle, which spans x 140 to 260 and y 40 to 160. Mask pixels outside the
  // rectangle would be lost when the frame is stored on it, and the comparison would fail.
  cv::Rect area(120, 24, 162, 154);
  // The canvas-sized form of a frame on a rectangle holds the rectangle's edge replicated outwards.
  cv::Mat canvasImage = imageOnCanvas(image(area), area, canvas, fill);
  const auto& view = set.add(1, 2, canvasImage, mask, area, fill);
  for (double scale : {1.0, 0.5, 0.37}) {
    auto working = PanoramaResidualWorkingFrame::from(0, view, scale);
    cv::Mat expectedImage, expectedMask;
    // The reference reduces the complete canvas in one go, with the same interpolation as the code
    // under test.
    cv::resize(canvasImage, expectedImage, working.canvas(), 0, 0, cv::INTER_AREA);
    cv::resize(mask, expectedMask, working.canvas(), 0, 0, cv::INTER_NEAREST);
    // A maximum norm of 0 means that no channel of any pixel differs. This would break if the kept
    // rectangle missed a pixel in which the reduction mixed area and surroundings.
    EXPECT_EQ(cv::norm(working.canvasImage(), expectedImage, cv::NORM_INF), 0.0) << scale;
    EXPECT_EQ(cv::norm(working.canvasMask(), expectedMask, cv::NORM_INF), 0.0) << scale;
    // Keeping the full canvas would also pass the two checks above, so this one makes sure that
    // only a part is stored.
    EXPECT_LT(working.area().area(), working.canvas().area()) << scale;
  }
}

TEST(PanoramaResidualConstraintsTest, PairsAreRightAndLowerNeighboursThenRowsClosedAcrossThePanSeam) {
  cv::Size canvas(8, 8);
  // Pairing reads nothing but row and column, so black images with a one-pixel rectangle are
  // enough.
  cv::Mat blank = cv::Mat::zeros(canvas, CV_8UC3);
  auto grid = [&](std::vector<std::pair<int, int>> at) {
    auto set = std::make_unique<FrameSet>(canvas);
    for (auto [row, column] : at) set->add(row, column, blank, cv::Rect(0, 0, 1, 1));
    return set;
  };
  auto twoByThree = grid({{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}});
  auto frames = workingFrames(*twoByThree);
  // Each frame gives its right neighbour, then its lower one: four horizontal and three vertical
  // pairs.
  const std::vector<std::string> seven{"(0,0)-(0,1)", "(0,0)-(1,0)", "(0,1)-(0,2)", "(0,1)-(1,1)",
                                       "(0,2)-(1,2)", "(1,0)-(1,1)", "(1,1)-(1,2)"};
  EXPECT_THAT(cells(residual::adjacencyPairs(frames, false)), ElementsAreArray(seven));
  auto nine = seven;
  // The closing pairs run from the leftmost to the rightmost column and follow after all neighbour
  // pairs.
  nine.push_back("(0,0)-(0,2)");
  nine.push_back("(1,0)-(1,2)");
  EXPECT_THAT(cells(residual::adjacencyPairs(frames, true)), ElementsAreArray(nine));

  // With (0,1) absent, (0,0) does not reach across to (0,2). The temporary set ends with this
  // statement, but the working frames own their pixels and stay valid.
  auto gap = workingFrames(*grid({{0, 0}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
  EXPECT_THAT(cells(residual::adjacencyPairs(gap, false)),
              ElementsAre("(0,0)-(1,0)", "(0,2)-(1,2)", "(1,0)-(1,1)", "(1,1)-(1,2)"));

  // Row 0 has only two frames and is not closed. Row 1 lists column 5 first, which shows that the
  // ends are found by column and not by order of insertion.
  auto rows = workingFrames(*grid({{0, 0}, {0, 1}, {1, 5}, {1, 0}, {1, 1}}));
  EXPECT_THAT(cells(residual::adjacencyPairs(rows, true)),
              ElementsAre("(0,0)-(0,1)", "(0,0)-(1,0)", "(0,1)-(1,1)", "(1,0)-(1,1)", "(1,0)-(1,5)"));
  EXPECT_TRUE(residual::adjacencyPairs({}, true).empty());
}

TEST(PanoramaResidualConstraintsTest, TheRatioTestKeepsOnlyClearlyBestCandidates) {
  std::vector<std::vector<cv::DMatch>> candidates{
      {cv::DMatch(0, 5, 10.0f), cv::DMatch(0, 6, 20.0f)},  // 0.5: kept
      {cv::DMatch(1, 7, 15.0f), cv::DMatch(1, 8, 20.0f)},  // exactly 0.75: dropped
      {cv::DMatch(2, 9, 14.0f)},                           // a single candidate: skipped
      {},
      {cv::DMatch(4, 1, 14.9f), cv::DMatch(4, 2, 20.0f)},  // just under: kept
  };
  // The keys are query indices, not positions in the kept list. For query 4 the bound is 0.75 * 20
  // = 15, which 14.9 just meets.
  auto kept = residual::ratioMatches(candidates);
  EXPECT_EQ(kept, (std::map<int, int>{{0, 5}, {4, 1}}));
}

// Twelve correspondences moved by (3, -2) among outliers that agree with nothing.
struct Correspondences {
  // Entries with the same index belong together.
  std::vector<cv::Point2d> first, second;
};
Correspondences withOutliers(int outliers) {
  Correspondences c;
  cv::RNG rng(11);
  for (int i = 0; i < 12; ++i) {
    // A grid of four columns and three rows from (20, 15) to (131, 97), spread out enough to fix
    // rotation and scale as well as the shift.
    cv::Point2d p(20 + 37 * (i % 4), 15 + 41 * (i / 4));
    c.first.push_back(p);
    c.second.push_back(p + cv::Point2d(3, -2));
  }
  for (int i = 0; i < outliers; ++i) {
    cv::Point2d p(rng.uniform(0.0, 200.0), rng.uniform(0.0, 150.0));
    double angle = rng.uniform(0.0, 2 * CV_PI);
    // The common shift is about 3.6 pixels long, so an outlier moved by at least 15 misses it by
    // more than 11, far over the 2.5 pixel threshold.
    double reach = rng.uniform(15.0, 60.0);
    c.first.push_back(p);
    c.second.push_back(p + cv::Point2d(reach * std::cos(angle), reach * std::sin(angle)));
  }
  return c;
}

TEST(PanoramaResidualConstraintsTest, EstimationNeedsEnoughInliersOfTheMutualMatches) {
  // 12 / 26 is about 0.462, just over the required 0.45, and 12 is also the smallest inlier count
  // allowed.
  auto passing = withOutliers(14);  // 12 of 26
  auto constraint = residual::estimate(2, 3, passing.first, passing.second);
  ASSERT_TRUE(constraint.has_value());
  EXPECT_EQ(constraint->first, 2);
  EXPECT_EQ(constraint->second, 3);
  EXPECT_EQ(constraint->inlierCount, 12);
  EXPECT_NEAR(constraint->inlierRatio, 12.0 / 26, 1e-12);
  EXPECT_NEAR(constraint->transform.translationX, 3, 1e-3);
  EXPECT_NEAR(constraint->transform.translationY, -2, 1e-3);
  EXPECT_NEAR(constraint->residualError, 0, 1e-3);
  EXPECT_EQ(constraint->matches.size(), 12u);
  // The true correspondences were added first and inliers keep their input order, so the first
  // match is the first grid point.
  EXPECT_EQ(constraint->matches.front(), (PanoramaResidualPointPair{passing.first[0], passing.second[0]}));
  // With an error near 0 only ratio and count weigh in: 0.462 * 0.3 is about 0.138.
  EXPECT_NEAR(constraint->confidence, 12.0 / 26 * 12 / 40, 1e-3);

  // One more outlier lowers the ratio to about 0.444. The inlier count is still sufficient, so the
  // ratio alone causes the refusal.
  auto failing = withOutliers(15);  // 12 of 27
  EXPECT_FALSE(residual::estimate(0, 1, failing.first, failing.second).has_value());

  // A shift beyond 24 working pixels is implausible however well it fits.
  Correspondences far;
  // All 26 points move by exactly (25, 0), a perfect fit with ratio 1, which leaves the
  // translation limit as the only reason to refuse.
  for (const auto& p : passing.first) {
    far.first.push_back(p);
    far.second.push_back(p + cv::Point2d(25, 0));
  }
  EXPECT_FALSE(residual::estimate(0, 1, far.first, far.second).has_value());
}

TEST(PanoramaResidualConstraintsTest, PairLimitsHoldAtTheirBoundsAndRefuseNaN) {
  struct Case {
    PanoramaResidualTransform transform;
    bool within;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The values are translation x, translation y, rotation and log scale. Scales are tried slightly
  // inside and outside the limits, since exp(log(1.02)) need not return exactly 1.02.
  const Case cases[] = {
      {{24, 0, 0, 0}, true},
      {{0, -24, 0, 0}, true},
      {{24.001, 0, 0, 0}, false},
      {{0, 0, 0.026179938779914945, 0}, true},
      {{0, 0, -0.026179938779914945, 0}, true},
      {{0, 0, 0.0262, 0}, false},
      {{0, 0, 0, std::log(1.0199999)}, true},
      {{0, 0, 0, std::log(0.9800001)}, true},
      {{0, 0, 0, std::log(1.021)}, false},
      {{0, 0, 0, std::log(0.979)}, false},
      {{nan, 0, 0, 0}, false},
      {{0, 0, nan, 0}, false},
      {{0, 0, 0, nan}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(residual::withinPairLimits(c.transform), c.within) << c.transform.toString();
}

TEST(PanoramaResidualConstraintsTest, ConfidenceAndReprojectionError) {
  EXPECT_NEAR(residual::confidence(40, 0.8, 1.0), 0.64, 1e-12);
  EXPECT_NEAR(residual::confidence(30, 0.6, 0.5), 0.405, 1e-12);
  EXPECT_EQ(residual::confidence(12, 0.45, 2.5), std::min(std::max(0.45 * 0.3 * 0.5, 0.01), 1.0));
  // 400 inliers count no more than 40 would, so the weight is exactly 1.
  EXPECT_EQ(residual::confidence(400, 1.0, 0.0), 1.0);
  // The raw weight, 0.45 * 0.3 * 0.002 = 0.00027, is raised to the floor.
  EXPECT_EQ(residual::confidence(12, 0.45, 4.99), 0.01);

  std::vector<cv::Point2d> first{{0, 0}, {10, 0}, {0, 10}};
  std::vector<cv::Point2d> second{{1, 0}, {11, 3}, {100, 100}};
  // Moving by (1, 0) puts the first point on its partner and the second 3 pixels away, a mean of
  // 1.5. The third is flagged as an outlier and must not count.
  PanoramaResidualTransform shift{1, 0, 0, 0};
  EXPECT_DOUBLE_EQ(residual::reprojectionError(first, second, {1, 1, 0}, shift), 1.5);
  // No inliers and no points at all both give infinity, not a division by zero.
  EXPECT_EQ(residual::reprojectionError(first, second, {0, 0, 0}, shift), std::numeric_limits<double>::infinity());
  EXPECT_EQ(residual::reprojectionError({}, {}, {}, shift), std::numeric_limits<double>::infinity());
}

TEST(PanoramaResidualConstraintsTest, AMatchedOverlapMeasuresTheShiftAndRepeatsItself) {
  cv::Size canvas(400, 220);
  cv::Mat scene = testing::texture({420, 240}, 17);
  FrameSet set(canvas);
  // A scene point at (X, Y) lies at (X - 10, Y - 10) here and at (X - 6, Y - 12) in the right
  // frame, hence the expected shift of (4, -2).
  cv::Mat left = scene(cv::Rect(10, 10, 400, 220)).clone();
  cv::Mat right = scene(cv::Rect(6, 12, 400, 220)).clone();  // the scene seen 4 px further right, 2 px higher
  // The two rectangles share x from 140 up to 260, a strip of 120 x 220 pixels in which both
  // frames show the same texture.
  set.add(0, 0, left, cv::Rect(0, 0, 260, 220));
  set.add(0, 1, right, cv::Rect(140, 0, 260, 220));
  auto frames = workingFrames(set);
  PanoramaRegistrationPrimitives primitives;
  auto once = residual::match(frames[0], frames[1], primitives.detector(), primitives.matcher());
  ASSERT_TRUE(once.has_value());
  // Half a pixel of tolerance, because detected keypoints do not land exactly on the true shift.
  EXPECT_NEAR(once->transform.translationX, 4, 0.5);
  EXPECT_NEAR(once->transform.translationY, -2, 0.5);
  EXPECT_GE(once->inlierCount, 12);
  auto twice = residual::match(frames[0], frames[1], primitives.detector(), primitives.matcher());
  // Equality covers the transform bit by bit and every stored match, so the smallest difference
  // between the runs would show.
  EXPECT_EQ(once, twice);

  // Masks that overlap in 399 pixels yield nothing; flat frames offer no features.
  FrameSet thin(canvas);
  // The rectangle ends at x = 200 and the next begins at 197. The shared 399 pixels are one short
  // of the minimum of 400.
  thin.add(0, 0, left, cv::Rect(0, 0, 200, 133));
  thin.add(0, 1, right, cv::Rect(197, 0, 203, 220));  // 3 x 133
  auto thinFrames = workingFrames(thin);
  EXPECT_FALSE(residual::match(thinFrames[0], thinFrames[1], primitives.detector(), primitives.matcher()));
  FrameSet flat(canvas);
  cv::Mat grey(canvas, CV_8UC3, cv::Scalar(90, 90, 90));
  flat.add(0, 0, grey, cv::Rect(0, 0, 260, 220));
  flat.add(0, 1, grey, cv::Rect(140, 0, 260, 220));
  auto flatFrames = workingFrames(flat);
  EXPECT_FALSE(residual::match(flatFrames[0], flatFrames[1], primitives.detector(), primitives.matcher()));
}

// A detector that finds a set number of features in each call, on a grid, the second call's moved by (3, -2).
class CountedFeatures final : public cv::ORB {
 public:
  // One count per expected call; `at` throws if match detects more often than the case provides
  // for.
  explicit CountedFeatures(std::vector<int> counts) : counts_(std::move(counts)) {}
  // Ignores image and mask, so the number of features depends on the script alone.
  void detectAndCompute(cv::InputArray, cv::InputArray, std::vector<cv::KeyPoint>& keypoints,
                        cv::OutputArray descriptors, bool) override {
    const int count = counts_.at(calls_);
    const cv::Point2f shift = calls_++ == 0 ? cv::Point2f() : cv::Point2f(3, -2);
    keypoints.clear();
    for (int i = 0; i < count; ++i) {
      // Twelve points lie on a 4 by 3 grid with x from 150 to 213 and y from 20 to 94. The
      // constant offset of the second call is the shift estimate should recover.
      keypoints.emplace_back(cv::Point2f(150 + 21 * (i % 4), 20 + 37 * (i / 4)) + shift, 7.0f);
    }
    // 32 bytes per row is the width of an ORB descriptor. match looks at the row count; the
    // scripted matcher ignores the contents.
    cv::Mat rows(count, 32, CV_8U);
    for (int i = 0; i < count; ++i) rows.row(i).setTo(i);
    rows.copyTo(descriptors);
  }
  int calls() const { return calls_; }

  // The settings below only fulfil the ORB interface; match never calls them.
  void setMaxFeatures(int) override {}
  int getMaxFeatures() const override { return 1500; }
  void setScaleFactor(double) override {}
  double getScaleFactor() const override { return 1.2; }
  void setNLevels(int) override {}
  int getNLevels() const override { return 8; }
  void setEdgeThreshold(int) override {}
  int getEdgeThreshold() const override { return 31; }
  void setFirstLevel(int) override {}
  int getFirstLevel() const override { return 0; }
  void setWTA_K(int) override {}
  int getWTA_K() const override { return 2; }
  void setScoreType(ScoreType) override {}
  ScoreType getScoreType() const override { return HARRIS_SCORE; }
  void setPatchSize(int) override {}
  int getPatchSize() const override { return 31; }
  void setFastThreshold(int) override {}
  int getFastThreshold() const override { return 20; }

 private:
  std::vector<int> counts_;
  int calls_ = 0;
};

// A matcher whose first `mutual` query rows find their own index clearly best, in both directions; the other
// rows fail the ratio test.
class MutualMatches final : public cv::DescriptorMatcher {
 public:
  MutualMatches(int mutual, std::shared_ptr<int> calls) : mutual_(mutual), calls_(std::move(calls)) {}
  bool isMaskSupported() const override { return false; }
  // OpenCV's two-set knnMatch runs on a clone of the matcher, so a plain member counter would miss
  // the calls. Sharing the pointer lets every clone count into the same integer.
  cv::Ptr<cv::DescriptorMatcher> clone(bool) const override { return cv::makePtr<MutualMatches>(mutual_, calls_); }

 protected:
  void knnMatchImpl(cv::InputArray query, std::vector<std::vector<cv::DMatch>>& matches, int, cv::InputArrayOfArrays,
                    bool) override {
    ++*calls_;
    matches.clear();
    for (int i = 0; i < query.rows(); ++i) {
      const bool clear = i < mutual_;
      // A clear row has 1 against 51 and passes the ratio test; the others have 50 against a bound
      // of 0.75 * 51 = 38.25. The second candidate's index may lie past the last row, which is
      // harmless as only its distance is read.
      matches.push_back({cv::DMatch(i, i, 0, clear ? 1.0f : 50.0f), cv::DMatch(i, i + 1, 0, 51.0f)});
    }
  }
  void radiusMatchImpl(cv::InputArray, std::vector<std::vector<cv::DMatch>>&, float, cv::InputArrayOfArrays,
                       bool) override {}

 private:
  int mutual_;
  std::shared_ptr<int> calls_;
};

// The call counts show where match gave up: a shortage in the first frame prevents the second
// detection, and a shortage in either prevents matching.
TEST(PanoramaResidualConstraintsTest, TwelveDescriptorsAndTwelveMutualMatchesGoOnElevenStop) {
  cv::Size canvas(400, 220);
  FrameSet set(canvas);
  cv::Mat scene = testing::texture(canvas, 5);
  set.add(0, 0, scene, cv::Rect(0, 0, 260, 220));
  set.add(0, 1, scene, cv::Rect(140, 0, 260, 220));
  auto frames = workingFrames(set);
  struct Case {
    const char* name;
    int firstFeatures, secondFeatures, mutual;
    int detections, matchings;  // how far it got
    bool constraint;
  };
  const Case cases[] = {
      {"12, 12 and 12 mutual", 12, 12, 12, 2, 2, true},
      {"11 in the first frame", 11, 12, 12, 1, 0, false},
      {"11 in the second frame", 12, 11, 12, 2, 0, false},
      {"11 mutual", 12, 12, 11, 2, 2, false},
  };
  for (const auto& c : cases) {
    // The detector tracks which call it is on, so each case needs a new one.
    CountedFeatures detector({c.firstFeatures, c.secondFeatures});
    auto matchings = std::make_shared<int>(0);
    MutualMatches matcher(c.mutual, matchings);
    auto constraint = residual::match(frames[0], frames[1], detector, matcher);
    EXPECT_EQ(constraint.has_value(), c.constraint) << c.name;
    EXPECT_EQ(detector.calls(), c.detections) << c.name;
    EXPECT_EQ(*matchings, c.matchings) << c.name;
    if (constraint) {
      // All twelve pairs share the same exact shift, so each of them is an inlier.
      EXPECT_EQ(constraint->inlierCount, 12) << c.name;
      EXPECT_NEAR(constraint->transform.translationX, 3, 1e-3) << c.name;
      EXPECT_NEAR(constraint->transform.translationY, -2, 1e-3) << c.name;
    }
  }
}

TEST(PanoramaResidualConstraintsTest, TransformsMapPointsAndCompareBitwise) {
  PanoramaResidualTransform identity;
  cv::Mat m = identity.affineMatrix();
  cv::Mat expected = (cv::Mat_<double>(2, 3) << 1, 0, 0, 0, 1, 0);
  EXPECT_EQ(cv::norm(m, expected, cv::NORM_INF), 0.0);
  EXPECT_EQ(identity.apply({3.5, -2}), cv::Point2d(3.5, -2));
  // The quarter turn takes (1, 0) to (0, 1), the scale doubles it to (0, 2), and the translation
  // by (1, 2) gives (1, 4).
  PanoramaResidualTransform turn{1, 2, CV_PI / 2, std::log(2.0)};
  auto moved = turn.apply({1, 0});
  EXPECT_NEAR(moved.x, 1, 1e-12);
  EXPECT_NEAR(moved.y, 4, 1e-12);
  // -0.0 == 0.0 holds for plain doubles, so this passes only because the bits are compared.
  EXPECT_FALSE((PanoramaResidualTransform{-0.0, 0, 0, 0}) == identity);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Plain double comparison would call these unequal; here a transform with NaN equals its copy.
  EXPECT_TRUE((PanoramaResidualTransform{nan, 0, 0, 0}) == (PanoramaResidualTransform{nan, 0, 0, 0}));
}

}  // namespace
}  // namespace tavo::panorama
