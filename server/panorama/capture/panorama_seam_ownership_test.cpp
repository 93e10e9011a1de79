/*
 * Checks how canvas pixels are shared out between overlapping frames and how the layers are then
 * blended. The ownership tests add rectangles to a small canvas, prepare() labels each pixel with
 * its nearest frame, and the seam step then runs on those labels, so differences in the result
 * come from geometry alone. Later tests feed hand-written costs to the path search, run the whole
 * blender with a recording listener, and check the mosaics and pyramids on masks with known
 * weights.
 */
#include "panorama/capture/panorama_seam_ownership.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "panorama/capture/testing/panorama_test_frames.h"

namespace tavo::panorama {
namespace {

using testing::FrameSet;
using ::testing::ElementsAre;

// Flat grey frames on a 40x20 canvas, each covering a rectangle; the ownership data over them.
struct Ownership {
  FrameSet set{{40, 20}};
  std::vector<PanoramaBlendInput> inputs;
  std::vector<cv::Mat> images;
  PanoramaBlendOwnershipData data;

  // The pictures share one grey, so neither colour nor gradient favours a place for the seam; the
  // masks alone steer it.
  void add(int row, int column, cv::Rect shown) { set.add(row, column, cv::Mat(20, 40, CV_8UC3, cv::Scalar::all(90)), shown); }
  void prepare() {
    inputs = set.views();
    for (const auto& input : inputs) images.push_back(*input.image);
    data.width = 40;
    data.height = 20;
    data.labels.assign(800, -1);
    // The data points into this object's own members, so an Ownership must not be copied or moved
    // once prepared.
    data.inputs = &inputs;
    data.images = &images;
    data.distances = blending::distanceMasks(inputs);
    // Seam refinement starts from these labels, so distances have to be filled in first.
    blending::assignNearestOwners(data);
  }
  std::vector<int> row(int y) const { return {data.labels.begin() + y * 40, data.labels.begin() + (y + 1) * 40}; }
  std::vector<int> column(int x) const {
    std::vector<int> labels;
    for (int y = 0; y < 20; ++y) labels.push_back(data.labels[y * 40 + x]);
    return labels;
  }
};

std::vector<int> run(int count, int label) {
  return std::vector<int>(count, label);
}
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(PanoramaSeamOwnershipTest, NearestOwnersKeepApartFramesAndTiesGoToTheLowerIndex) {
  Ownership apart;
  // The frames cover x 0..14 and 25..39, which leaves the ten columns between them without an
  // owner (-1).
  apart.add(0, 0, {0, 0, 15, 20});
  apart.add(0, 2, {25, 0, 15, 20});
  apart.prepare();
  blending::refineAdjacentSeams(apart.data);
  EXPECT_EQ(apart.row(7), join({run(15, 0), run(10, -1), run(15, 1)}));

  Ownership same;
  same.add(0, 0, {5, 0, 20, 20});
  same.add(4, 4, {5, 0, 20, 20});  // not adjacent, so only the nearest-owner labelling applies
  same.prepare();
  blending::refineAdjacentSeams(same.data);
  EXPECT_EQ(same.row(3), join({run(5, -1), run(20, 0), run(15, -1)}));

  // An overlap two pixels wide is not refined.
  Ownership narrow;
  // The shared columns are x 20 and 21, so the labels must come out exactly as the nearest-owner
  // step left them.
  narrow.add(0, 0, {0, 0, 22, 20});
  narrow.add(0, 1, {20, 0, 20, 20});
  narrow.prepare();
  auto before = narrow.data.labels;
  blending::refineAdjacentSeams(narrow.data);
  EXPECT_EQ(narrow.data.labels, before);
}

TEST(PanoramaSeamOwnershipTest, EachFrameOfAPairKeepsTheSideOfTheSeamItLiesOn) {
  // Side by side: the left frame keeps the part of the overlap left of the seam, in every row.
  Ownership sideBySide;
  sideBySide.add(0, 0, {0, 0, 26, 20});
  sideBySide.add(0, 1, {14, 0, 26, 20});
  sideBySide.prepare();
  blending::refineAdjacentSeams(sideBySide.data);
  for (int y = 0; y < 20; ++y) {
    auto labels = sideBySide.row(y);
    // The first pixel of frame 1 marks the seam. Were there none, the result would be 40 and fail
    // the upper limit of 25, the last column of the overlap 14..25.
    auto seam = std::find(labels.begin(), labels.end(), 1) - labels.begin();
    EXPECT_GE(seam, 14);
    EXPECT_LE(seam, 25);
    EXPECT_EQ(labels, join({run(static_cast<int>(seam), 0), run(40 - static_cast<int>(seam), 1)})) << y;
  }

  // One above the other: row 1 lies higher on the canvas and keeps the upper part of the overlap (y 8..11).
  Ownership stacked;
  // The line just before the overlap is y 7, which frame 1 covers and frame 0 does not, so frame 1
  // gets the upper side although its grid row is larger. It ends up with y 0..8, frame 0 with y
  // 9..19.
  stacked.add(0, 0, {0, 8, 40, 12});
  stacked.add(1, 0, {0, 0, 40, 12});
  stacked.prepare();
  blending::refineAdjacentSeams(stacked.data);
  for (int x : {0, 17, 39}) EXPECT_EQ(stacked.column(x), join({run(9, 1), run(11, 0)})) << x;

  // The ends of a row meet across the pan seam: column 0 lies right of column 2 there, and keeps the right part.
  Ownership ring;
  // Frames 0 and 2 share x 24..27, and x 23 before it belongs to frame 2 alone. Frame 2 therefore
  // keeps the left part up to x 24, where column order would have given that side to frame 0.
  ring.add(0, 0, {24, 0, 16, 20});
  ring.add(0, 1, {0, 0, 14, 20});
  ring.add(0, 2, {12, 0, 16, 20});
  ring.prepare();
  blending::refineAdjacentSeams(ring.data);
  auto labels = ring.row(10);
  EXPECT_EQ(std::vector<int>(labels.begin() + 23, labels.begin() + 29), (std::vector<int>{2, 2, 0, 0, 0, 0}));
}

TEST(PanoramaSeamOwnershipTest, ASeamStaysInItsRectangleAndLeavesThirdOwnersAlone) {
  Ownership three;
  three.add(0, 0, {0, 0, 26, 20});
  three.add(0, 1, {14, 0, 26, 20});
  // A one-pixel frame in the corner makes 2 a valid owner index without touching the overlap of
  // the other two.
  three.add(5, 5, {0, 0, 1, 1});
  three.prepare();
  // Planted by hand inside the overlap x 14..25, where the seam between 0 and 1 has to pass
  // without relabelling it.
  three.data.label(20, 10) = 2;
  blending::refineAdjacentSeams(three.data);
  EXPECT_EQ(three.data.label(20, 10), 2);

  auto bounds = blending::overlapBounds(three.data, {0, 1});
  // Bounds are inclusive, in the order x then y: the shared columns 14..25 and rows 0..19.
  EXPECT_EQ(bounds, (PanoramaPixelBounds{14, 25, 0, 19}));
  EXPECT_EQ(blending::overlapBounds(three.data, {1, 2}), PanoramaPixelBounds::none(40, 20));
  // Frame 0 ends at x 25, so x 30 is outside the overlap and gets a price that keeps a path away.
  EXPECT_EQ(blending::seamCost(three.data, {0, 1}, 30, 5), 1e9);
  // Equal pictures: only the penalty near either mask's border, 4 * (24 - d)^2 + 1.
  double d = std::min(three.data.distances[0].at<float>(5, 19), three.data.distances[1].at<float>(5, 19));
  EXPECT_GT(d, 4);
  // The cost falls as the distance d to the nearer mask border grows: d = 6, for instance, gives 4
  // * 18^2 + 1 = 1297.
  EXPECT_DOUBLE_EQ(blending::seamCost(three.data, {0, 1}, 19, 5), 4 * (24 - d) * (24 - d) + 1);
}

TEST(PanoramaSeamOwnershipTest, TheCheapestPathPrefersStraightSteps) {
  struct Case {
    PanoramaSeamCosts costs;
    std::vector<int> path;
  };
  // With 8 per sideways position, the third case stays put for 9, since crossing two positions
  // costs 16; starting at 2 also costs 9, and the lower position wins the tie. In the fourth, one
  // sidestep totals 8 and beats staying at position 2 (9) or 1 (18).
  const Case cases[] = {
      {{{5, 1, 5}, {5, 1, 5}, {5, 1, 5}}, {1, 1, 1}},
      {{{1, 1}, {1, 1}}, {0, 0}},
      {{{0, 9, 9}, {9, 9, 0}}, {0, 0}},
      {{{9, 0, 9}, {9, 9, 0}, {9, 9, 0}}, {1, 2, 2}},
      {{{3}}, {0}},
  };
  for (const auto& c : cases) EXPECT_EQ(blending::minimumPath(c.costs), c.path);
}

struct Reports final : PanoramaStitchProgressListener {
  std::vector<double> percentages;
  std::vector<std::string> messages;
  void progress(double percentage, PanoramaStitchStage, const std::string& message) override {
    percentages.push_back(percentage);
    messages.push_back(message);
  }
};

TEST(PanoramaSeamOwnershipTest, TheBlendRunsItsStagesInOrderAndLeavesUncoveredPixelsBlack) {
  FrameSet set({20, 10});
  set.add(0, 0, cv::Mat(10, 20, CV_8UC3, cv::Scalar(50, 100, 150)), cv::Rect(0, 0, 12, 10));
  set.add(0, 1, cv::Mat(10, 20, CV_8UC3, cv::Scalar(50, 100, 150)), cv::Rect(8, 0, 10, 10));
  SeamMultibandBlender blender;
  Reports reports;
  cv::Mat result = blender.blend(set.views(), reports);
  // The overlap is x 8..11, and x 18 and 19 stay uncovered.
  EXPECT_THAT(reports.percentages, ElementsAre(70, 76, 77, 84, 85, 94));
  EXPECT_EQ(reports.messages[4], "Blending narrow seam transitions with 1 Laplacian pyramid bands");
  ASSERT_EQ(result.size(), cv::Size(20, 10));
  EXPECT_EQ(result.at<cv::Vec3b>(5, 19), cv::Vec3b(0, 0, 0));
  // Both frames show this pixel in the same colour, so gains and blending must return it
  // unchanged.
  EXPECT_EQ(result.at<cv::Vec3b>(5, 10), cv::Vec3b(50, 100, 150));

  Reports none;
  try {
    blender.blend({set.views().front()}, none);
    FAIL() << "one frame blended";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Advanced blending requires at least two frames");
  }
  // The input count is checked before the first progress report.
  EXPECT_TRUE(none.percentages.empty());
}

TEST(PanoramaMultibandBlendTest, BandsFollowTheShorterSide) {
  struct Case {
    int width, height, bands;
  };
  // The band count rises at 26, 52 and 104 pixels on the shorter side and stops at 4, even for
  // 1080; an empty size still gets one band.
  for (auto c : {Case{25, 400, 1}, Case{400, 26, 2}, Case{51, 51, 2}, Case{52, 60, 3}, Case{103, 200, 3},
                 Case{104, 104, 4}, Case{1920, 1080, 4}, Case{0, 0, 1}}) {
    EXPECT_EQ(blending::pyramidBands(c.width, c.height), c.bands) << c.width << "x" << c.height;
  }
}

TEST(PanoramaMultibandBlendTest, MosaicsTakeTheStrongestOwnerAndTheWeightedMean) {
  cv::Size canvas(37, 23);  // odd on both sides
  cv::Mat red(canvas, CV_8UC3, cv::Scalar(0, 0, 200)), blue(canvas, CV_8UC3, cv::Scalar(200, 0, 0));
  cv::Mat strong(canvas, CV_8UC1, cv::Scalar(0)), weak(canvas, CV_8UC1, cv::Scalar(0));
  strong(cv::Rect(0, 0, 20, 23)).setTo(255);
  // Along x this leaves red alone on 0..9, both on 10..19, blue alone on 20..29.
  weak(cv::Rect(10, 0, 27, 23)).setTo(128);
  weak(cv::Rect(30, 0, 7, 23)).setTo(0);  // x 30..36: no mask at all
  cv::Mat equal(canvas, CV_8UC1, cv::Scalar(128));
  cv::Rect whole(cv::Point(), canvas);

  auto mosaics = blending::buildMosaics({{whole, red, strong}, {whole, blue, weak}}, canvas);
  EXPECT_EQ(mosaics.hard.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 200));
  EXPECT_EQ(mosaics.soft.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 200));
  EXPECT_EQ(mosaics.hard.at<cv::Vec3b>(5, 15), cv::Vec3b(0, 0, 200));
  auto mixed = mosaics.soft.at<cv::Vec3b>(5, 15);
  // The weights 255 and 128 sum to 383, so blue comes to about 66.8 and red to about 133.2; the
  // tolerance of 1 allows for rounding.
  EXPECT_NEAR(mixed[0], 200.0 * 128 / 383, 1);
  EXPECT_NEAR(mixed[2], 200.0 * 255 / 383, 1);
  EXPECT_EQ(mosaics.hard.at<cv::Vec3b>(5, 25), cv::Vec3b(200, 0, 0));
  EXPECT_EQ(mosaics.hard.at<cv::Vec3b>(5, 33), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(mosaics.soft.at<cv::Vec3b>(5, 33), cv::Vec3b(0, 0, 0));

  auto tie = blending::buildMosaics({{whole, red, equal}, {whole, blue, equal}}, canvas);
  // At equal mask strength the layer listed first wins.
  EXPECT_EQ(tie.hard.at<cv::Vec3b>(3, 3), cv::Vec3b(0, 0, 200));

  // A layer held on its rectangle mosaics as its canvas-sized form.
  cv::Rect part(10, 0, 20, 23);
  // The rectangle spans x 10..29, exactly where the weak mask is set, so cropping loses no weight.
  auto held = blending::buildMosaics({{whole, red, strong}, {part, blue(part).clone(), weak(part).clone()}}, canvas);
  EXPECT_EQ(cv::norm(held.hard, mosaics.hard, cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm(held.soft, mosaics.soft, cv::NORM_INF), 0.0);

  // One band is the soft mosaic itself; more bands fit odd sizes at every level.
  cv::Mat one = blending::multibandBlend({{whole, red, strong}, {whole, blue, weak}}, canvas, 1);
  EXPECT_EQ(cv::norm(one, mosaics.soft, cv::NORM_INF), 0.0);
  cv::Mat three = blending::multibandBlend({{whole, red, strong}, {whole, blue, weak}}, canvas, 3);
  EXPECT_EQ(three.size(), canvas);
  EXPECT_EQ(three.type(), CV_8UC3);
  auto levels = blending::laplacianPyramid(red, 3);
  ASSERT_EQ(levels.size(), 3u);
  // Each level halves the one above and rounds up: 37x23, 19x12, 10x6.
  EXPECT_EQ(levels[1].size(), cv::Size(19, 12));
  EXPECT_EQ(levels[2].size(), cv::Size(10, 6));
}

}  // namespace
}  // namespace tavo::panorama
