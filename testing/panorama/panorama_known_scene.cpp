/*
 * Builds a picture of a whole sphere from a seed and derives both sides of a stitching test from
 * it: the frames a camera would take and the panorama they should give. render() and reference()
 * turn their pixels into longitudes and latitudes in radians and leave the lookup to sample(), so
 * both show the same scene. capture() renders one shot for each grid position and can report a
 * slightly wrong position with it. canvasOf() yields a canvas for reference(), and maskedPsnr()
 * scores two pictures against each other.
 */
#include "testing/panorama/panorama_known_scene.h"

#include <cmath>
#include <numbers>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace tavo::panorama::testing {
namespace {

constexpr double kPi = std::numbers::pi;

// The draw in the constructor has 16 as its excluded upper bound, so that number must follow the
// count of words here.
const char* const kWords[] = {"STAGE", "LECTERN", "EXIT", "ROW", "GATE", "ARENA", "SEAT", "NORTH", "CAM", "DOOR",
                              "PODIUM", "LIGHT", "SOUTH", "AISLE", "BOX", "RING"};

cv::Scalar colour(cv::RNG& rng) {
  // Mid-range colours, so shot gains neither clip nor fall below what exposure samples accept.
  return {rng.uniform(30.0, 210.0), rng.uniform(30.0, 210.0), rng.uniform(30.0, 210.0)};
}

}  // namespace

// Shapes and words scale with the area: 2000 x 1000 gives 4000 shapes and 250 words. An rng call
// added or moved changes everything drawn after it for the same seed.
PanoramaKnownScene::PanoramaKnownScene(std::uint64_t seed, cv::Size size) : picture_(size, CV_8UC3) {
  for (int y = 0; y < size.height; ++y) {
    auto* row = picture_.ptr<cv::Vec3b>(y);
    double v = static_cast<double>(y) / size.height;
    for (int x = 0; x < size.width; ++x) {
      double u = static_cast<double>(x) / size.width;
      // The waves fit a whole number of times into the width, so the background has no step where
      // the left and right edges meet.
      row[x] = cv::Vec3b(cv::saturate_cast<std::uint8_t>(70 + 60 * std::sin(2 * kPi * u)),
                         cv::saturate_cast<std::uint8_t>(60 + 110 * v),
                         cv::saturate_cast<std::uint8_t>(120 + 50 * std::cos(4 * kPi * u + 3 * v)));
    }
  }
  cv::RNG rng(seed);
  const int shapes = size.area() / 500;
  for (int i = 0; i < shapes; ++i) {
    cv::Point at(rng.uniform(0, size.width), rng.uniform(0, size.height));
    int reach = rng.uniform(3, 24);
    switch (i % 4) {
      case 0:
        cv::rectangle(picture_, at, at + cv::Point(reach, rng.uniform(3, 24)), colour(rng), cv::FILLED);
        break;
      case 1: cv::circle(picture_, at, reach / 2 + 1, colour(rng), cv::FILLED); break;
      case 2:
        cv::line(picture_, at, at + cv::Point(rng.uniform(-30, 30), rng.uniform(-30, 30)), colour(rng),
                 rng.uniform(1, 4));
        break;
      default: {
        std::vector<cv::Point> corners{at, at + cv::Point(reach, rng.uniform(-8, 8)),
                                       at + cv::Point(rng.uniform(-8, 8), reach)};
        cv::fillConvexPoly(picture_, corners, colour(rng));
      }
    }
  }
  const int words = size.area() / 8000;
  for (int i = 0; i < words; ++i) {
    std::string text = std::string(kWords[rng.uniform(0, 16)]) + " " + std::to_string(rng.uniform(0, 100));
    cv::Point at(rng.uniform(0, size.width), rng.uniform(10, size.height));
    cv::putText(picture_, text, at, cv::FONT_HERSHEY_SIMPLEX, rng.uniform(0.4, 1.2), colour(rng), rng.uniform(1, 3));
  }
}

// Both inputs must be CV_64FC1 and equal in size, since their rows are read as double.
cv::Mat PanoramaKnownScene::sample(const cv::Mat& longitudes, const cv::Mat& latitudes) const {
  cv::Mat mapX(longitudes.size(), CV_32FC1), mapY(longitudes.size(), CV_32FC1);
  const double width = picture_.cols, height = picture_.rows;
  for (int y = 0; y < longitudes.rows; ++y) {
    const auto* lon = longitudes.ptr<double>(y);
    const auto* lat = latitudes.ptr<double>(y);
    auto* mx = mapX.ptr<float>(y);
    auto* my = mapY.ptr<float>(y);
    for (int x = 0; x < longitudes.cols; ++x) {
      double wrapped = std::remainder(lon[x], 2 * kPi);  // -pi .. pi
      // remap() puts pixel centres at whole numbers, hence the -0.5: in a picture 3600 wide,
      // longitude 0 lands at 1799.5, halfway between the two middle columns.
      mx[x] = static_cast<float>((wrapped + kPi) / (2 * kPi) * width - 0.5);
      my[x] = static_cast<float>((kPi / 2 - lat[x]) / kPi * height - 0.5);
    }
  }
  cv::Mat sampled;
  // Wrapping lets the interpolation at longitude pi blend the last column with the first.
  cv::remap(picture_, sampled, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_WRAP);
  return sampled;
}

cv::Mat PanoramaKnownScene::render(const geometry::PTZPosition& position, cv::Size frameSize, double gain) const {
  const double h = position.fov();
  const double v = verticalFov(h, static_cast<double>(frameSize.width) / frameSize.height);
  const double p = position.pan(), t = position.tilt();
  cv::Mat longitudes(frameSize, CV_64FC1), latitudes(frameSize, CV_64FC1);
  for (int row = 0; row < frameSize.height; ++row) {
    double w = (row + 0.5) / frameSize.height;
    // Rows count downwards but y grows upwards, hence 0.5 - w.
    double y = (0.5 - w) * 2 * std::tan(v / 2);
    for (int column = 0; column < frameSize.width; ++column) {
      double u = (column + 0.5) / frameSize.width;
      double x = (u - 0.5) * 2 * std::tan(h / 2);
      // The ray (x, y, 1) is tilted first, then panned. At the frame's centre x and y are 0, so
      // forward is cos(t) and the angles come back as p and t. With a 90 degree field of view and
      // no pan or tilt, x is 1 at the right edge and the longitude there is 45 degrees.
      double forward = std::cos(t) - y * std::sin(t);
      double X = x * std::cos(p) + forward * std::sin(p);
      double Y = std::sin(t) + y * std::cos(t);
      double Z = forward * std::cos(p) - x * std::sin(p);
      longitudes.at<double>(row, column) = std::atan2(X, Z);
      latitudes.at<double>(row, column) = std::atan2(Y, std::hypot(X, Z));
    }
  }
  cv::Mat frame = sample(longitudes, latitudes);
  if (gain != 1.0) frame.convertTo(frame, CV_8UC3, gain);
  return frame;
}

PanoramaCaptureResult PanoramaKnownScene::capture(const PanoramaGrid& grid, cv::Size frameSize, bool stitching,
                                                  const ShotPlan& plan) const {
  std::vector<PanoramaCapturedFrame> frames;
  const auto& positions = grid.positions();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto& planned = positions[i];
    // An empty plan is allowed and leaves each shot at its defaults.
    Shot shot = plan ? plan(planned, i) : Shot{};
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    cv::imencode(".png", render(planned.position, frameSize, shot.gain), *bytes);
    // The picture is taken at the planned position and only the report is off, as with a camera
    // whose position feedback is inexact. PNG is lossless, so encoding adds no error of its own.
    geometry::PTZPosition reported(planned.position.pan() + shot.panError, planned.position.tilt() + shot.tiltError,
                                   planned.position.fov());
    frames.emplace_back(bytes, planned.row, planned.column, planned.position, reported, static_cast<std::int64_t>(i));
  }
  geometry::PTZPosition centre(grid.centerPan(), grid.centerTilt(), grid.horizontalFov());
  return PanoramaCaptureResult{std::move(frames), grid, grid.exceedsValidBounds(), centre, {}, stitching};
}

cv::Mat PanoramaKnownScene::reference(const PanoramaProjection& canvas) const {
  cv::Mat longitudes(canvas.height, canvas.width, CV_64FC1), latitudes(canvas.height, canvas.width, CV_64FC1);
  for (int y = 0; y < canvas.height; ++y) {
    // Rows run down from latitudeMax and are sampled at their centres: with 100 rows, row 0 lies
    // 0.005 of the span below the top.
    double latitude = canvas.latitudeMax - (y + 0.5) * canvas.latitudeSpan / canvas.height;
    for (int x = 0; x < canvas.width; ++x) {
      longitudes.at<double>(y, x) = canvas.longitudeMin + (x + 0.5) * canvas.longitudeSpan / canvas.width;
      latitudes.at<double>(y, x) = latitude;
    }
  }
  return sample(longitudes, latitudes);
}

PanoramaKnownScene::ShotPlan PanoramaKnownScene::randomShots(std::uint64_t seed, double maximumError, double lowGain,
                                                             double highGain) {
  return [=](const PanoramaGridPosition&, std::size_t index) {
    // A generator for each index makes a shot independent of the calls before it. Neighbouring
    // seeds are 7919 apart, so seed 1 repeats the shots of seed 2 only from index 7919 on.
    cv::RNG rng(seed * 7919 + index + 1);
    Shot shot;
    shot.panError = rng.uniform(-maximumError, maximumError);
    shot.tiltError = rng.uniform(-maximumError, maximumError);
    // Drawn last, so another gain range leaves a seed's position errors as they were.
    shot.gain = lowGain == highGain ? lowGain : rng.uniform(lowGain, highGain);
    return shot;
  };
}

// Needs at least one captured frame, and takes the first one's size for all of them.
PanoramaProjection canvasOf(const PanoramaCaptureResult& capture) {
  std::vector<PanoramaFrameProjection> frames;
  for (const auto& frame : capture.capturedFrames) frames.push_back(effectiveProjection(frame, capture.grid, nullptr));
  cv::Mat first = cv::imdecode(capture.capturedFrames.front().encodedFrame(), cv::IMREAD_COLOR);
  return projection(frames, first.cols, first.rows);
}

// The mean covers the masked pixels and three channels: a difference of 10 throughout gives a mean
// square of 100 and about 28.1 dB. Identical pictures get 99 instead of a division by zero. An
// empty mask gives 0, the lowest score there is, so it cannot pass for a match.
double maskedPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  cv::Mat difference;
  cv::absdiff(a, b, difference);
  // Widened before squaring, since 8-bit values saturate at 255 and a difference of 20 already
  // gives 400.
  difference.convertTo(difference, CV_64FC3);
  difference = difference.mul(difference);
  auto sums = cv::sum(difference.setTo(cv::Scalar::all(0), mask == 0));
  double pixels = cv::countNonZero(mask);
  if (pixels == 0) return 0.0;
  double mse = (sums[0] + sums[1] + sums[2]) / (3 * pixels);
  return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tavo::panorama::testing
