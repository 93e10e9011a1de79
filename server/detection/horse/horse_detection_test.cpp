/*
 * Pins down the horse detection record: which ids map to a class, equality and hashing by value,
 * the exact text and label formats, and the pixels that drawing leaves behind. Each detection is
 * built by hand from normalised coordinates, so no model or runtime takes part.
 */
#include "detection/horse/horse_detection.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tavo::detection::horse {
namespace {

TEST(HorseDetectionClassTest, FromIdTakesOnlyTheThreeOrdinals) {
  EXPECT_EQ(horseDetectionClassFromId(0), HorseDetectionClass::HORSE);
  EXPECT_EQ(horseDetectionClassFromId(1), HorseDetectionClass::HORSE_RIDER);
  EXPECT_EQ(horseDetectionClassFromId(2), HorseDetectionClass::JUMPING_DEFENSE);
  // The two ids are the nearest neighbours of the valid range 0 to 2, so an off-by-one in either
  // bound shows up here.
  for (int id : {-1, 3}) EXPECT_THROW(horseDetectionClassFromId(id), std::out_of_range) << id;
}

TEST(HorseDetectionTest, RecordEqualityHashAndText) {
  const BoundingBox box(0.1f, 0.5f, 0.2f, 0.9f, 0.75f);
  // This record and the next hold separate vectors with equal contents, so they can only be equal
  // if the points are compared by value.
  const HorseDetection horse(HorseDetectionClass::HORSE, box, std::vector<KeyPoint>{{0.5f, 0.25f, 1.0f}});
  const HorseDetection same(HorseDetectionClass::HORSE, box, std::vector<KeyPoint>{{0.5f, 0.25f, 1.0f}});
  const HorseDetection rider(HorseDetectionClass::HORSE_RIDER, box, std::nullopt);
  const HorseDetection noPoints(HorseDetectionClass::HORSE, box, std::vector<KeyPoint>{});

  EXPECT_EQ(horse, same);
  EXPECT_EQ(horse.hashCode(), same.hashCode());
  EXPECT_NE(horse, rider);
  EXPECT_NE(horse, noPoints);
  EXPECT_NE(noPoints, HorseDetection(HorseDetectionClass::HORSE, box, std::nullopt));  // empty is not absent
  EXPECT_FLOAT_EQ(horse.score(), 0.75f);
  EXPECT_EQ(horse.toString(),
            "HorseDetection[clazz=HORSE, box=BoundingBox{xMin=0.1, xMax=0.5, yMin=0.2, yMax=0.9, score=0.75}, "
            "keypoints=[KeyPoint{0.5, 0.25, score=1.0}]]");
  EXPECT_EQ(rider.toString(),
            "HorseDetection[clazz=HORSE_RIDER, box=BoundingBox{xMin=0.1, xMax=0.5, yMin=0.2, yMax=0.9, score=0.75}, "
            "keypoints=null]");
}

TEST(HorseDetectionTest, LabelKeepsTwoDecimalsWithAPointInEveryLocale) {
  const HorseDetection rider(HorseDetectionClass::HORSE_RIDER, BoundingBox(0, 1, 0, 1, 0.5f), std::nullopt);
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // a decimal comma where installed
  const std::string label = rider.label();
  // The locale belongs to the whole process, so it is put back before the assertions and does not
  // reach later tests.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(label, "HORSE_RIDER 0.50");
  EXPECT_EQ(HorseDetection(HorseDetectionClass::HORSE, BoundingBox(0, 1, 0, 1, 0.87f), std::nullopt).label(),
            "HORSE 0.87");
}

TEST(HorseDetectionTest, DrawsBoxAndOnlyFiniteKeyPoints) {
  // At 100 x 100 pixels a normalised coordinate times 100 is the pixel: the point (0.1, 0.9) lands
  // at column 10, row 90. Mat::at takes the row first, and the colours are in BGR order.
  cv::Mat image(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const HorseDetection horse(HorseDetectionClass::HORSE, BoundingBox(0.3f, 0.7f, 0.3f, 0.7f, 0.5f),
                             std::vector<KeyPoint>{{0.1f, 0.9f, 1.0f}, {nan, 0.5f, 1.0f}, {inf, 0.2f, 1.0f}});
  EXPECT_NO_THROW(horse.draw(image));
  EXPECT_EQ(image.at<cv::Vec3b>(90, 10), cv::Vec3b(53, 57, 229));  // the finite key point, radius 3
  EXPECT_EQ(image.at<cv::Vec3b>(50, 30), cv::Vec3b(47, 139, 85));  // the box's left edge in the horse colour
}

}  // namespace
}  // namespace tavo::detection::horse
