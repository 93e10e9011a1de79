#include "panorama/capture/panorama_projection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/int_conversion.h"
#include "core/java_text.h"
#include "core/logging.h"

namespace tavo::panorama {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kBoundarySamples = 16;

const core::Logger& logger() {
  static const core::Logger instance("tavo.panorama");
  return instance;
}

bool usableFov(double fov) {
  return std::isfinite(fov) && fov > 0.0 && fov < kPi;
}

std::atomic<bool> wholeCanvas{false};

// The bounding rectangle of the canvas pixels that sample the frame, grown by the margin and clipped.
cv::Rect reachedArea(const cv::Mat& mapX) {
  if (wholeCanvasAreas()) return {0, 0, mapX.cols, mapX.rows};
  int minX = mapX.cols, maxX = -1, minY = mapX.rows, maxY = -1;
  for (int y = 0; y < mapX.rows; ++y) {
    const float* row = mapX.ptr<float>(y);
    int first = -1, last = -1;
    for (int x = 0; x < mapX.cols; ++x) {
      if (row[x] >= 0.0f) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    minX = std::min(minX, first);
    maxX = std::max(maxX, last);
    minY = std::min(minY, y);
    maxY = y;
  }
  if (maxX < 0) return {};
  cv::Rect grown(minX - kProjectedFrameMargin, minY - kProjectedFrameMargin,
                 maxX - minX + 1 + 2 * kProjectedFrameMargin, maxY - minY + 1 + 2 * kProjectedFrameMargin);
  return grown & cv::Rect(0, 0, mapX.cols, mapX.rows);
}

}  // namespace

void setWholeCanvasAreasForTesting(bool whole) {
  wholeCanvas = whole;
}

bool wholeCanvasAreas() {
  return wholeCanvas.load();
}

std::string PanoramaProjection::toString() const {
  return core::RecordText("PanoramaProjection")
      .add("width", width)
      .add("height", height)
      .add("longitudeMin", longitudeMin)
      .add("longitudeSpan", longitudeSpan)
      .add("latitudeMax", latitudeMax)
      .add("latitudeSpan", latitudeSpan)
      .str();
}

std::string PanoramaFrameProjection::toString() const {
  return core::RecordText("PanoramaFrameProjection")
      .add("frame", frame)
      .add("reachedPosition", reachedPosition)
      .add("horizontalFov", horizontalFov)
      .add("verticalFov", verticalFov)
      .str();
}

std::string PanoramaPixelBounds::toString() const {
  return core::RecordText("PanoramaPixelBounds")
      .add("minX", minX)
      .add("maxX", maxX)
      .add("minY", minY)
      .add("maxY", maxY)
      .str();
}

PanoramaProjectedFrame::PanoramaProjectedFrame(PanoramaCapturedFrame metadata, cv::Size canvas, cv::Rect area,
                                               cv::Mat image, cv::Mat validityMask, cv::Mat featherMask,
                                               cv::Vec3b borderFill)
    : metadata_(std::move(metadata)),
      canvas_(canvas),
      area_(area),
      image_(std::move(image)),
      validityMask_(std::move(validityMask)),
      featherMask_(std::move(featherMask)),
      borderFill_(borderFill) {}

cv::Mat PanoramaProjectedFrame::canvasImage() const {
  cv::Mat full(canvas_, CV_8UC3, cv::Scalar(borderFill_[0], borderFill_[1], borderFill_[2]));
  if (!area_.empty()) image_.copyTo(full(area_));
  return full;
}

cv::Mat PanoramaProjectedFrame::canvasValidityMask() const {
  cv::Mat full = cv::Mat::zeros(canvas_, CV_8UC1);
  if (!area_.empty()) validityMask_.copyTo(full(area_));
  return full;
}

cv::Mat PanoramaProjectedFrame::canvasFeatherMask() const {
  cv::Mat full = cv::Mat::zeros(canvas_, CV_32FC1);
  if (!area_.empty()) featherMask_.copyTo(full(area_));
  return full;
}

void PanoramaProjectedFrame::close() {
  featherMask_.release();
  validityMask_.release();
  image_.release();
}

double verticalFov(double horizontalFov, double aspectRatio) {
  return 2.0 * std::atan(std::tan(horizontalFov / 2.0) / aspectRatio);
}

double normalizeLongitude(double angle) {
  double r = std::fmod(angle, 2.0 * kPi);
  if (r < -kPi) r += 2.0 * kPi;
  if (r >= kPi) r -= 2.0 * kPi;
  return r;
}

PanoramaFrameProjection effectiveProjection(const PanoramaCapturedFrame& frame, const PanoramaGrid& grid,
                                            PanoramaStitchProgressListener* listener) {
  const auto& reached = frame.reachedPosition();
  auto cell = "Captured frame at grid row " + std::to_string(frame.row()) + ", column " + std::to_string(frame.column());
  if (!std::isfinite(reached.pan()) || !std::isfinite(reached.tilt())) {
    throw std::invalid_argument(cell + " has an invalid reached pan or tilt");
  }
  double horizontal = grid.horizontalFov();
  double vertical = grid.verticalFov();
  if (usableFov(reached.fov())) {
    horizontal = reached.fov();
    vertical = verticalFov(horizontal, grid.frameAspectRatio());
  } else {
    auto warning = cell + " has an invalid reached FOV (" + core::formatDouble(reached.fov()) +
                   "); using the planned grid FOV";
    logger().warn("%s", warning);
    if (listener) listener->progress(1.0, PanoramaStitchStage::PREPARING_FRAMES, warning);
  }
  return PanoramaFrameProjection{frame, geometry::PTZPosition(reached.pan(), reached.tilt(), horizontal), horizontal,
                                 vertical};
}

bool coversFullPan(const std::vector<PanoramaFrameProjection>& frames) {
  std::vector<double> pans;
  double widest = 0.0;
  for (const auto& frame : frames) {
    pans.push_back(normalizeLongitude(frame.reachedPosition.pan()));
    widest = std::max(widest, frame.horizontalFov);
  }
  std::sort(pans.begin(), pans.end());
  pans.erase(std::unique(pans.begin(), pans.end()), pans.end());
  if (pans.size() < 2) return false;
  double gap = 0.0;
  for (std::size_t i = 1; i < pans.size(); ++i) gap = std::max(gap, pans[i] - pans[i - 1]);
  gap = std::max(gap, pans.front() + 2.0 * kPi - pans.back());
  return 1.001 * widest >= gap;
}

void includeRay(PanoramaAngularBounds& bounds, const geometry::PTZPosition& reached, double x, double y,
                double referencePan, bool fullPan) {
  double p = reached.pan();
  double t = reached.tilt();
  double forward = std::cos(t) - y * std::sin(t);
  double X = x * std::cos(p) + forward * std::sin(p);
  double Y = std::sin(t) + y * std::cos(t);
  double Z = forward * std::cos(p) - x * std::sin(p);
  double longitude = std::atan2(X, Z);
  double latitude = std::atan2(Y, std::hypot(X, Z));
  if (!fullPan) {
    longitude = referencePan + normalizeLongitude(longitude - referencePan);
    bounds.minLongitude = std::min(bounds.minLongitude, longitude);
    bounds.maxLongitude = std::max(bounds.maxLongitude, longitude);
  }
  bounds.minLatitude = std::min(bounds.minLatitude, latitude);
  bounds.maxLatitude = std::max(bounds.maxLatitude, latitude);
}

void includeFrameBounds(PanoramaAngularBounds& bounds, const geometry::PTZPosition& reached, double horizontalFov,
                        double verticalFov, double referencePan, bool fullPan) {
  double tx = std::tan(horizontalFov / 2.0);
  double ty = std::tan(verticalFov / 2.0);
  includeRay(bounds, reached, 0.0, 0.0, referencePan, fullPan);
  for (int i = 0; i <= 2 * kBoundarySamples; ++i) {
    double s = -1.0 + static_cast<double>(i) / kBoundarySamples;
    includeRay(bounds, reached, -tx, s * ty, referencePan, fullPan);
    includeRay(bounds, reached, tx, s * ty, referencePan, fullPan);
    includeRay(bounds, reached, s * tx, -ty, referencePan, fullPan);
    includeRay(bounds, reached, s * tx, ty, referencePan, fullPan);
  }
  if (reached.tilt() >= kPi / 2.0 - verticalFov / 2.0) bounds.maxLatitude = kPi / 2.0;
  if (reached.tilt() <= -kPi / 2.0 + verticalFov / 2.0) bounds.minLatitude = -kPi / 2.0;
}

PanoramaProjection projection(const std::vector<PanoramaFrameProjection>& frames, int frameWidth, int frameHeight) {
  if (frames.empty()) throw std::invalid_argument("At least one captured PTZ position is required");
  bool full = coversFullPan(frames);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  PanoramaAngularBounds bounds{full ? -kPi : kInfinity, full ? kPi : -kInfinity, kInfinity, -kInfinity};
  double referencePan = frames.front().reachedPosition.pan();
  double native = kInfinity;
  for (const auto& frame : frames) {
    includeFrameBounds(bounds, frame.reachedPosition, frame.horizontalFov, frame.verticalFov, referencePan, full);
    double focalX = frameWidth / (2.0 * std::tan(frame.horizontalFov / 2.0));
    double focalY = frameHeight / (2.0 * std::tan(frame.verticalFov / 2.0));
    native = std::min(native, std::min(focalX, focalY));
  }
  double longitudeSpan = std::max(bounds.maxLongitude - bounds.minLongitude, 0.000001);
  double latitudeSpan = std::max(bounds.maxLatitude - bounds.minLatitude, 0.000001);
  double scale = std::min({kMaxCanvasWidth / longitudeSpan, kMaxCanvasHeight / latitudeSpan, native});
  auto width = std::clamp(core::saturatingTruncate<std::int32_t>(std::ceil(scale * longitudeSpan)), 1, kMaxCanvasWidth);
  auto height =
      std::clamp(core::saturatingTruncate<std::int32_t>(std::ceil(latitudeSpan * scale)), 1, kMaxCanvasHeight);
  return PanoramaProjection{width, height, bounds.minLongitude, longitudeSpan, bounds.maxLatitude, latitudeSpan};
}

void populateInverseProjectionMaps(cv::Mat& mapX, cv::Mat& mapY, const PanoramaProjection& canvas,
                                   const PanoramaFrameProjection& frame, int frameWidth, int frameHeight) {
  if (!usableFov(frame.horizontalFov) || !usableFov(frame.verticalFov)) {
    throw std::invalid_argument("Panorama FOV must be finite and between 0 and 180 degrees");
  }
  mapX.create(canvas.height, canvas.width, CV_32FC1);
  mapY.create(canvas.height, canvas.width, CV_32FC1);
  const double p = frame.reachedPosition.pan();
  const double t = frame.reachedPosition.tilt();
  const double sinT = std::sin(t), cosT = std::cos(t);
  const double sinP = std::sin(p), cosP = std::cos(p);
  const double scaleU = 2.0 * std::tan(frame.horizontalFov / 2.0);
  const double scaleW = 2.0 * std::tan(frame.verticalFov / 2.0);

  // Per column: sin and cos of (longitude - pan), from the column's own sine and cosine.
  std::vector<double> sinDelta(canvas.width), cosDelta(canvas.width);
  for (int x = 0; x < canvas.width; ++x) {
    double longitude = canvas.longitudeMin + (x + 0.5) * canvas.longitudeSpan / canvas.width;
    double sinL = std::sin(longitude), cosL = std::cos(longitude);
    sinDelta[x] = sinL * cosP - cosL * sinP;
    cosDelta[x] = cosL * cosP + sinL * sinP;
  }
  for (int y = 0; y < canvas.height; ++y) {
    double latitude = canvas.latitudeMax - (y + 0.5) * canvas.latitudeSpan / canvas.height;
    double sinF = std::sin(latitude), cosF = std::cos(latitude);
    float* rowX = mapX.ptr<float>(y);
    float* rowY = mapY.ptr<float>(y);
    for (int x = 0; x < canvas.width; ++x) {
      double z = sinT * sinF + cosT * cosF * cosDelta[x];
      float u = -1.0f, w = -1.0f;
      if (z > 0.0) {
        double nu = 0.5 + cosF * sinDelta[x] / (z * scaleU);
        double nw = 0.5 - (cosT * sinF - sinT * cosF * cosDelta[x]) / (z * scaleW);
        if (nu >= 0.0 && nu <= 1.0 && nw >= 0.0 && nw <= 1.0) {
          u = static_cast<float>(nu * frameWidth - 0.5);
          w = static_cast<float>(nw * frameHeight - 0.5);
        }
      }
      rowX[x] = u;
      rowY[x] = w;
    }
  }
}

double edgeWeight(int index, int length, int feather) {
  double f = feather;
  return std::max(0.000001, std::min({1.0, (index + 1) / f, (length - index) / f}));
}

cv::Mat featherMask(int width, int height, double fraction) {
  int fx = std::max(1, core::roundToInt(fraction * width));
  int fy = std::max(1, core::roundToInt(height * fraction));
  std::vector<double> columns(width);
  for (int x = 0; x < width; ++x) columns[x] = edgeWeight(x, width, fx);
  cv::Mat mask(height, width, CV_32FC1);
  for (int y = 0; y < height; ++y) {
    double rowWeight = edgeWeight(y, height, fy);
    float* row = mask.ptr<float>(y);
    for (int x = 0; x < width; ++x) row[x] = static_cast<float>(columns[x] * rowWeight);
  }
  return mask;
}

void keepOnlyFullySampledPixels(cv::Mat& mask) {
  cv::threshold(mask, mask, 254, 255, cv::THRESH_BINARY);
}

PanoramaProjectedFrame projectFrame(const PanoramaFrameProjection& frame, const PanoramaProjection& canvas,
                                    double featherFraction) {
  const auto& bytes = frame.frame.encodedFrame();
  cv::Mat decoded = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<std::uint8_t*>(bytes.data())),
                                 cv::IMREAD_COLOR);
  if (decoded.empty()) throw std::invalid_argument("A captured frame could not be decoded");
  cv::Mat mapX, mapY;
  populateInverseProjectionMaps(mapX, mapY, canvas, frame, decoded.cols, decoded.rows);
  cv::Rect area = reachedArea(mapX);
  cv::Vec3b fill = decoded.at<cv::Vec3b>(0, 0);
  cv::Mat image, validity, feather;
  if (!area.empty()) {
    cv::Mat areaX = mapX(area), areaY = mapY(area);
    cv::remap(decoded, image, areaX, areaY, cv::INTER_LINEAR, cv::BORDER_REPLICATE, cv::Scalar());
    cv::remap(featherMask(decoded.cols, decoded.rows, featherFraction), feather, areaX, areaY, cv::INTER_LINEAR,
              cv::BORDER_CONSTANT, cv::Scalar());
    cv::Mat full(decoded.size(), CV_8UC1, cv::Scalar(255));
    cv::remap(full, validity, areaX, areaY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    keepOnlyFullySampledPixels(validity);
  }
  return PanoramaProjectedFrame(frame.frame, cv::Size(canvas.width, canvas.height), area, std::move(image),
                                std::move(validity), std::move(feather), fill);
}

}  // namespace tavo::panorama
