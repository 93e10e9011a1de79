/*
 * Places captured pan/tilt frames on a longitude/latitude canvas, with angles in radians.
 * effectiveProjection settles each frame's orientation and field of view, projection derives one
 * canvas from all of them, and projectDecodedFrame then looks up, for each canvas pixel the frame
 * can reach, where it lies in the source image. The result is an image, a validity mask and a
 * feather mask that cover just a rectangle of the canvas and can be expanded to full size later. A
 * process-wide switch can force that rectangle to the whole canvas, and a
 * PanoramaProjectionSources object can carry source masks from one frame to the next.
 */
#include "panorama/capture/panorama_projection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "core/int_conversion.h"
#include "core/java_text.h"
#include "core/logging.h"

namespace tavo::panorama {
namespace {

constexpr double kPi = std::numbers::pi;
// Samples per half edge: includeFrameBounds visits 2 * 16 + 1 = 33 points on each edge, the middle
// one exactly at the edge's centre.
constexpr int kBoundarySamples = 16;

const core::Logger& logger() {
  static const core::Logger instance("tavo.panorama");
  return instance;
}

// Both ends are excluded because tan(fov / 2) is used as a divisor: it is 0 at a zero angle and
// grows without bound towards 180 degrees. NaN is rejected too.
bool usableFov(double fov) {
  return std::isfinite(fov) && fov > 0.0 && fov < kPi;
}

std::atomic<bool> wholeCanvas{false};

}  // namespace

// The setting holds for the whole process until it is set back, so it also affects frames
// projected by other threads.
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

// Takes over the three matrices, which must have the size of `area` because the canvas-sized forms
// copy them to that rectangle. For a frame that misses the canvas, the area and all three matrices
// are empty.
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
  return imageOnCanvas(image_, area_, canvas_, borderFill_);
}

cv::Mat PanoramaProjectedFrame::canvasValidityMask() const {
  cv::Mat full = cv::Mat::zeros(canvas_, CV_8UC1);
  // The view already has the mask's size and type, so copyTo writes through it into `full` instead
  // of allocating.
  if (!area_.empty()) validityMask_.copyTo(full(area_));
  return full;
}

cv::Mat PanoramaProjectedFrame::canvasFeatherMask() const {
  cv::Mat full = cv::Mat::zeros(canvas_, CV_32FC1);
  if (!area_.empty()) featherMask_.copyTo(full(area_));
  return full;
}

// Drops this object's references to the pixels but keeps area and canvas size, so canvasImage
// afterwards yields a plain canvas of the border colour.
void PanoramaProjectedFrame::close() {
  featherMask_.release();
  validityMask_.release();
  image_.release();
}

// The aspect ratio divides the tangents of the half angles, not the angles. For 90 degrees at
// 16:9, tan 45 = 1 becomes 0.5625, which gives about 58.7 degrees rather than 50.6.
double verticalFov(double horizontalFov, double aspectRatio) {
  return 2.0 * std::atan(std::tan(horizontalFov / 2.0) / aspectRatio);
}

// Wraps into [-pi, pi). fmod keeps the sign and stays within one turn, so a single correction is
// enough: 3.5 pi becomes 1.5 pi and then -0.5 pi, while pi itself becomes -pi.
double normalizeLongitude(double angle) {
  double r = std::fmod(angle, 2.0 * kPi);
  if (r < -kPi) r += 2.0 * kPi;
  if (r >= kPi) r -= 2.0 * kPi;
  return r;
}

PanoramaFrameProjection effectiveProjection(const PanoramaCapturedFrame& frame, const PanoramaGrid& grid,
                                            PanoramaStitchProgressListener* listener) {
  const auto& reached = frame.reachedPosition();
  auto cell =
      "Captured frame at grid row " + std::to_string(frame.row()) + ", column " + std::to_string(frame.column());
  // Without a finite direction the frame cannot be placed, so this is fatal, whereas a bad field
  // of view below falls back to the grid's.
  if (!std::isfinite(reached.pan()) || !std::isfinite(reached.tilt())) {
    throw std::invalid_argument(cell + " has an invalid reached pan or tilt");
  }
  double horizontal = grid.horizontalFov();
  double vertical = grid.verticalFov();
  if (usableFov(reached.fov())) {
    horizontal = reached.fov();
    // Just the horizontal angle is reported, so the vertical one is recomputed to match it;
    // keeping the planned value would distort the frame.
    vertical = verticalFov(horizontal, grid.frameAspectRatio());
  } else {
    auto warning =
        cell + " has an invalid reached FOV (" + core::formatDouble(reached.fov()) + "); using the planned grid FOV";
    logger().warn("%s", warning);
    if (listener) listener->progress(1.0, PanoramaStitchStage::PREPARING_FRAMES, warning);
  }
  // The new position carries the field of view actually used, which differs from the frame's own
  // reached position after a fallback.
  return PanoramaFrameProjection{frame, geometry::PTZPosition(reached.pan(), reached.tilt(), horizontal), horizontal,
                                 vertical};
}

// Finds the widest circular gap between neighbouring pans and asks whether the widest field of
// view bridges it. Pans of 0, 90, 180 and 270 degrees become -180, -90, 0 and 90 with a largest
// gap of 90, so a 90 degree view closes the circle; without the 270 one the gap is 180 and it does
// not.
bool coversFullPan(const std::vector<PanoramaFrameProjection>& frames) {
  std::vector<double> pans;
  double widest = 0.0;
  for (const auto& frame : frames) {
    pans.push_back(normalizeLongitude(frame.reachedPosition.pan()));
    widest = std::max(widest, frame.horizontalFov);
  }
  std::sort(pans.begin(), pans.end());
  pans.erase(std::unique(pans.begin(), pans.end()), pans.end());
  // One direction cannot close the circle, and front() and back() below need a non-empty list.
  if (pans.size() < 2) return false;
  double gap = 0.0;
  for (std::size_t i = 1; i < pans.size(); ++i) gap = std::max(gap, pans[i] - pans[i - 1]);
  // The gap that runs across the +-180 degree seam, from the last pan round to the first.
  gap = std::max(gap, pans.front() + 2.0 * kPi - pans.back());
  // The 0.1 percent slack keeps rounding from breaking up a grid whose views meet exactly.
  return 1.001 * widest >= gap;
}

// Widens the bounds by one viewing ray. (x, y) lies on the image plane at distance 1 from the
// camera, x to the right and y up; the ray is tilted first, then panned, and turned into longitude
// and latitude.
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
    // Expresses the longitude within half a turn of the reference, so views across the seam stay
    // contiguous. With a reference of 170 degrees, a ray at -175 counts as 185 instead of
    // stretching the range to almost a full turn.
    longitude = referencePan + normalizeLongitude(longitude - referencePan);
    bounds.minLongitude = std::min(bounds.minLongitude, longitude);
    bounds.maxLongitude = std::max(bounds.maxLongitude, longitude);
  }
  bounds.minLatitude = std::min(bounds.minLatitude, latitude);
  bounds.maxLatitude = std::max(bounds.maxLatitude, latitude);
}

// Samples the outline rather than just the corners, because straight image edges curve on the
// sphere: with the camera tilted up, the middle of the top edge lies higher than its corners.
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
  // With a pole in view the outline passes around it and never touches it, so the limit is set
  // directly. A tilt of 70 degrees with a vertical view of 50 qualifies, as 70 is at least 90 -
  // 25.
  if (reached.tilt() >= kPi / 2.0 - verticalFov / 2.0) bounds.maxLatitude = kPi / 2.0;
  if (reached.tilt() <= -kPi / 2.0 + verticalFov / 2.0) bounds.minLatitude = -kPi / 2.0;
}

PanoramaProjection projection(const std::vector<PanoramaFrameProjection>& frames, int frameWidth, int frameHeight) {
  if (frames.empty()) throw std::invalid_argument("At least one captured PTZ position is required");
  bool full = coversFullPan(frames);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // A full circle fixes the longitudes at one whole turn, which includeRay then leaves alone;
  // otherwise the infinities let the first ray set each limit.
  PanoramaAngularBounds bounds{full ? -kPi : kInfinity, full ? kPi : -kInfinity, kInfinity, -kInfinity};
  double referencePan = frames.front().reachedPosition.pan();
  double native = kInfinity;
  for (const auto& frame : frames) {
    includeFrameBounds(bounds, frame.reachedPosition, frame.horizontalFov, frame.verticalFov, referencePan, full);
    double focalX = frameWidth / (2.0 * std::tan(frame.horizontalFov / 2.0));
    double focalY = frameHeight / (2.0 * std::tan(frame.verticalFov / 2.0));
    // The focal length in pixels is the frame's pixels per radian at its centre. Taking the
    // smallest keeps the canvas from being finer than the coarsest frame: 1920 pixels over 90
    // degrees give 960 per radian, so a full turn would need 6032 columns.
    native = std::min(native, std::min(focalX, focalY));
  }
  // Keeps the spans above zero, since they are divisors here and in every later mapping from
  // canvas to angle.
  double longitudeSpan = std::max(bounds.maxLongitude - bounds.minLongitude, 0.000001);
  double latitudeSpan = std::max(bounds.maxLatitude - bounds.minLatitude, 0.000001);
  // One scale for both axes keeps pixels square in angle; whichever limit is tightest, width,
  // height or native resolution, sets it.
  double scale = std::min({kMaxCanvasWidth / longitudeSpan, kMaxCanvasHeight / latitudeSpan, native});
  // When the width limit set the scale, rounding can push the product just past it and ceil would
  // add a column; the clamp takes it off again.
  auto width = std::clamp(core::saturatingTruncate<std::int32_t>(std::ceil(scale * longitudeSpan)), 1, kMaxCanvasWidth);
  auto height =
      std::clamp(core::saturatingTruncate<std::int32_t>(std::ceil(latitudeSpan * scale)), 1, kMaxCanvasHeight);
  return PanoramaProjection{width, height, bounds.minLongitude, longitudeSpan, bounds.maxLatitude, latitudeSpan};
}

namespace {

// What the maps need of one frame: its orientation and image-plane scales.
struct FrameGeometry {
  double sinT, cosT, sinP, cosP;
  // Full width and height of the view on the image plane at distance 1; a 90 degree view has a
  // scale of 2.
  double scaleU, scaleW;
  int width, height;

  FrameGeometry(const PanoramaFrameProjection& frame, int frameWidth, int frameHeight)
      : sinT(std::sin(frame.reachedPosition.tilt())),
        cosT(std::cos(frame.reachedPosition.tilt())),
        sinP(std::sin(frame.reachedPosition.pan())),
        cosP(std::cos(frame.reachedPosition.pan())),
        scaleU(2.0 * std::tan(frame.horizontalFov / 2.0)),
        scaleW(2.0 * std::tan(frame.verticalFov / 2.0)),
        width(frameWidth),
        height(frameHeight) {
    // Checked in the body, after the tangents are computed, so no geometry with an unusable angle
    // ever reaches the mapping code, which divides by these scales.
    if (!usableFov(frame.horizontalFov) || !usableFov(frame.verticalFov)) {
      throw std::invalid_argument("Panorama FOV must be finite and between 0 and 180 degrees");
    }
  }
};

// Sine and cosine of (longitude - pan) for the canvas columns of `columns`, from each column's own sine and
// cosine, so that no trigonometric function runs per pixel.
void columnAngles(const PanoramaProjection& canvas, const FrameGeometry& g, cv::Range columns,
                  std::vector<double>& sinDelta, std::vector<double>& cosDelta) {
  sinDelta.resize(static_cast<std::size_t>(columns.size()));
  cosDelta.resize(static_cast<std::size_t>(columns.size()));
  for (int i = 0; i < columns.size(); ++i) {
    // The added 0.5 addresses the column's centre; footprint subtracts the same half when it goes
    // from angles back to columns.
    double longitude = canvas.longitudeMin + (columns.start + i + 0.5) * canvas.longitudeSpan / canvas.width;
    double sinL = std::sin(longitude), cosL = std::cos(longitude);
    // Angle difference identities: sin(L - P) and cos(L - P) from the separate sines and cosines.
    sinDelta[i] = sinL * g.cosP - cosL * g.sinP;
    cosDelta[i] = cosL * g.cosP + sinL * g.sinP;
  }
}

// Row 0 is the top of the canvas, so latitude falls as y grows. With a span of 1 radian over 100
// rows, row 0 lies 0.005 below latitudeMax.
double rowLatitude(const PanoramaProjection& canvas, int y) {
  return canvas.latitudeMax - (y + 0.5) * canvas.latitudeSpan / canvas.height;
}

// The normalised image coordinates (u, w) of one canvas direction, and whether the frame sees it. Where it does
// not, (u, w) is the border point the image replicates there: the coordinates clamped to the frame, and for a
// direction behind the camera the border point on the way from the centre towards it.
struct Sample {
  double u, w;
  bool seen;
};

Sample sample(const FrameGeometry& g, double sinF, double cosF, double sinDelta, double cosDelta) {
  // Depth along the optical axis; zero or less means the direction is beside or behind the camera,
  // where the perspective division has no meaning.
  double z = g.sinT * sinF + g.cosT * cosF * cosDelta;
  double right = cosF * sinDelta;                        // along the image's x, in focal lengths times z
  double up = g.cosT * sinF - g.sinT * cosF * cosDelta;  // along its y
  if (z > 0.0) {
    double u = 0.5 + right / (z * g.scaleU);
    // Subtracted because image rows run downwards while `up` points upwards.
    double w = 0.5 - up / (z * g.scaleW);
    // Decided before clamping, as the clamped coordinates would always pass.
    bool seen = u >= 0.0 && u <= 1.0 && w >= 0.0 && w <= 1.0;
    return {std::clamp(u, 0.0, 1.0), std::clamp(w, 0.0, 1.0), seen};
  }
  // Scales the direction so that its larger component just reaches the border: a = 0.2 and b = 0.1
  // give u = 1 and w = 0.25, a point on the right edge.
  double a = right / g.scaleU, b = up / g.scaleW;
  double reach = std::max(std::abs(a), std::abs(b));
  // Exactly opposite the camera no border point is nearer than another, and the division below
  // would be 0 / 0, so the centre is returned.
  if (reach == 0.0) return {0.5, 0.5, false};
  return {0.5 + 0.5 * a / reach, 0.5 - 0.5 * b / reach, false};
}

// The canvas rectangle holding every pixel the frame sees. The frame's footprint is bounded by the images of its
// four edges, except where it holds a pole and so reaches every longitude; the edges are walked at about one
// canvas pixel a step and the rectangle grown by the largest step, so that nothing between two steps is lost.
cv::Rect footprint(const PanoramaProjection& canvas, const PanoramaFrameProjection& frame, const FrameGeometry& g) {
  const double columnsPerRadian = canvas.width / canvas.longitudeSpan;
  const double rowsPerRadian = canvas.height / canvas.latitudeSpan;
  const double tx = g.scaleU / 2.0, ty = g.scaleW / 2.0;
  // About one step per canvas pixel along an edge: 1 radian at 960 pixels per radian gives 961
  // steps. The bounds keep at least 2 steps and cap the work at 65536 per edge.
  const int steps =
      std::clamp(core::saturatingTruncate<int>(std::ceil(std::max(frame.horizontalFov, frame.verticalFov) *
                                                         std::max(columnsPerRadian, rowsPerRadian))) +
                     1,
                 2, 1 << 16);
  // The outline, clockwise from the top-left corner.
  const std::array<std::array<double, 4>, 4> edges{
      {{-tx, ty, tx, ty}, {tx, ty, tx, -ty}, {tx, -ty, -tx, -ty}, {-tx, -ty, -tx, ty}}};
  double minLongitude = std::numeric_limits<double>::infinity(), maxLongitude = -minLongitude;
  double minLatitude = minLongitude, maxLatitude = maxLongitude;
  double previousLongitude = 0.0, previousLatitude = 0.0, unwrapped = 0.0;
  double widestLongitudeStep = 0.0, widestLatitudeStep = 0.0;
  bool first = true;
  for (const auto& edge : edges) {
    for (int i = 0; i < steps; ++i) {
      // s stops short of 1 because the next edge starts at that corner; the padding covers the
      // last step back to the start.
      double s = static_cast<double>(i) / steps;
      double x = edge[0] + s * (edge[2] - edge[0]);
      double y = edge[1] + s * (edge[3] - edge[1]);
      double forward = g.cosT - y * g.sinT;
      double X = x * g.cosP + forward * g.sinP;
      double Y = g.sinT + y * g.cosT;
      double Z = forward * g.cosP - x * g.sinP;
      double longitude = std::atan2(X, Z);
      double latitude = std::atan2(Y, std::hypot(X, Z));
      if (first) {
        unwrapped = longitude;
        first = false;
      } else {
        // Adds up short steps instead of comparing raw longitudes, so going from 179 to -179
        // degrees counts as +2 and the range stays in one piece across the seam.
        double step = normalizeLongitude(longitude - previousLongitude);
        unwrapped += step;
        widestLongitudeStep = std::max(widestLongitudeStep, std::abs(step));
        widestLatitudeStep = std::max(widestLatitudeStep, std::abs(latitude - previousLatitude));
      }
      previousLongitude = longitude;
      previousLatitude = latitude;
      minLongitude = std::min(minLongitude, unwrapped);
      maxLongitude = std::max(maxLongitude, unwrapped);
      minLatitude = std::min(minLatitude, latitude);
      maxLatitude = std::max(maxLatitude, latitude);
    }
  }
  // A pole in view: its camera coordinates are (0, +-cos t, +-sin t).
  const bool north = g.sinT > 0.0 && g.cosT <= ty * g.sinT;
  const bool south = g.sinT < 0.0 && g.cosT <= -ty * g.sinT;
  // The outline circles the pole without reaching it, so the limit is raised by hand. At a tilt of
  // 80 degrees with a vertical view of 40, cos t / sin t = 0.18 is below tan 20 = 0.36, so the
  // pole is in view.
  if (north) maxLatitude = kPi / 2.0;
  if (south) minLatitude = -kPi / 2.0;

  // Two pixels for rounding plus the largest jump between neighbouring outline points, since the
  // true extreme may lie between them.
  const int rowPad = 2 + core::saturatingTruncate<int>(std::ceil(widestLatitudeStep * rowsPerRadian));
  const int columnPad = 2 + core::saturatingTruncate<int>(std::ceil(widestLongitudeStep * columnsPerRadian));
  // Inverse of rowLatitude, giving a fractional row.
  auto row = [&](double latitude) { return (canvas.latitudeMax - latitude) * rowsPerRadian - 0.5; };
  int top = std::max(0, core::saturatingTruncate<int>(std::floor(row(maxLatitude))) - rowPad);
  int bottom = std::min(canvas.height - 1, core::saturatingTruncate<int>(std::ceil(row(minLatitude))) + rowPad);
  if (top > bottom) return {};

  // The full width stands when a pole is in view or the outline spans a whole turn, as no column
  // can then be ruled out.
  int left = 0, right = canvas.width - 1;
  if (!north && !south && maxLongitude - minLongitude < 2.0 * kPi) {
    // The canvas columns repeat once a turn: every turn's copy of the range that lands on the canvas counts.
    const double period = 2.0 * kPi * columnsPerRadian;
    const double from = (minLongitude - canvas.longitudeMin) * columnsPerRadian - 0.5;
    const double to = (maxLongitude - canvas.longitudeMin) * columnsPerRadian - 0.5;
    // First and last whole turn whose padded range still touches the canvas. With 360 columns per
    // turn, a range of 350 to 370 and a pad of 3, these are -1 and 0: turn -1 covers columns 0 to
    // 13 and turn 0 covers 347 to 359.
    const double firstTurn = std::ceil((-columnPad - to) / period);
    const double lastTurn = std::floor((canvas.width - 1 + columnPad - from) / period);
    // Starts inverted, so that left > right after the loop means no copy landed on the canvas.
    // Copies at both ends merge into one rectangle that also holds the columns between them.
    left = canvas.width;
    right = -1;
    for (double turn = firstTurn; turn <= lastTurn; ++turn) {
      int a = std::max(0, core::saturatingTruncate<int>(std::floor(from + turn * period)) - columnPad);
      int b = std::min(canvas.width - 1, core::saturatingTruncate<int>(std::ceil(to + turn * period)) + columnPad);
      if (a > b) continue;
      left = std::min(left, a);
      right = std::max(right, b);
    }
    if (left > right) return {};
  }
  // The second corner of a cv::Rect is exclusive, hence the + 1 on both inclusive limits.
  return cv::Rect(cv::Point(left, top), cv::Point(right + 1, bottom + 1));
}

// Source pixel coordinates for the canvas pixels of `region`, with what the frame does not see marked in `seen`
// (0 there, 255 elsewhere) and pointed at the border colour it replicates, or -1 with `minusOneUnseen`. A large
// region's rows are filled in parallel; each row's values are the same however they are shared out.
void fillMaps(cv::Mat& mapX, cv::Mat& mapY, cv::Mat* seen, const PanoramaProjection& canvas, const FrameGeometry& g,
              cv::Rect region, bool minusOneUnseen) {
  mapX.create(region.height, region.width, CV_32FC1);
  mapY.create(region.height, region.width, CV_32FC1);
  if (seen) seen->create(region.height, region.width, CV_8UC1);
  std::vector<double> sinDelta, cosDelta;
  columnAngles(canvas, g, cv::Range(region.x, region.x + region.width), sinDelta, cosDelta);
  constexpr double kPixelsPerStripe = 1 << 17;  // below that, handing rows out costs more than it saves
  // Rows can be shared out freely because each one writes its own part of the maps and just reads
  // the column tables. The last argument is the number of stripes wanted: a region of 1024 by 512
  // pixels asks for 4.
  cv::parallel_for_(
      cv::Range(0, region.height),
      [&](const cv::Range& rows) {
        for (int j = rows.start; j < rows.end; ++j) {
          double latitude = rowLatitude(canvas, region.y + j);
          double sinF = std::sin(latitude), cosF = std::cos(latitude);
          float* rowX = mapX.ptr<float>(j);
          float* rowY = mapY.ptr<float>(j);
          std::uint8_t* rowSeen = seen ? seen->ptr<std::uint8_t>(j) : nullptr;
          for (int i = 0; i < region.width; ++i) {
            auto s = sample(g, sinF, cosF, sinDelta[i], cosDelta[i]);
            if (!s.seen && minusOneUnseen) {
              rowX[i] = -1.0f;
              rowY[i] = -1.0f;
            } else {
              // From edge-based to centre-based coordinates: pixel 0 has its centre at 0, so u = 0
              // maps to -0.5 and u = 0.5 of 1920 columns maps to 959.5.
              rowX[i] = static_cast<float>(s.u * g.width - 0.5);
              rowY[i] = static_cast<float>(s.w * g.height - 0.5);
            }
            if (rowSeen) rowSeen[i] = s.seen ? 255 : 0;
          }
        }
      },
      static_cast<double>(region.area()) / kPixelsPerStripe);
}

// Points both maps well outside the frame where `seen` is 0: the masks sample 0 there, as from -1, and remap
// settles a pixel with every neighbour outside at once instead of interpolating the border for each.
void markUnseen(cv::Mat& mapX, cv::Mat& mapY, const cv::Mat& seen) {
  constexpr float kOutside = -16.0f;
  for (int y = 0; y < seen.rows; ++y) {
    const std::uint8_t* rowSeen = seen.ptr<std::uint8_t>(y);
    float* rowX = mapX.ptr<float>(y);
    float* rowY = mapY.ptr<float>(y);
    for (int x = 0; x < seen.cols; ++x) {
      if (rowSeen[x] == 0) {
        rowX[x] = kOutside;
        rowY[x] = kOutside;
      }
    }
  }
}

// Fills everything of `m` outside `inner` with the nearest pixel of `inner`'s edge, as BORDER_REPLICATE would.
void replicateOutward(cv::Mat& m, cv::Rect inner) {
  // `inner` must be non-empty and lie within `m`, because its first and last rows and columns are
  // the source of every copy.
  const std::size_t pixel = m.elemSize();
  // Sideways first: the rows copied up and down afterwards are then complete, which fills the
  // corners as well.
  for (int y = inner.y; y < inner.br().y; ++y) {
    std::uint8_t* row = m.ptr<std::uint8_t>(y);
    for (int x = 0; x < inner.x; ++x) std::memcpy(row + x * pixel, row + inner.x * pixel, pixel);
    for (int x = inner.br().x; x < m.cols; ++x) std::memcpy(row + x * pixel, row + (inner.br().x - 1) * pixel, pixel);
  }
  const std::size_t rowBytes = pixel * static_cast<std::size_t>(m.cols);
  for (int y = 0; y < inner.y; ++y) std::memcpy(m.ptr(y), m.ptr(inner.y), rowBytes);
  for (int y = inner.br().y; y < m.rows; ++y) std::memcpy(m.ptr(y), m.ptr(inner.br().y - 1), rowBytes);
}

// The bounding rectangle of the set pixels of `mask`, in the coordinates of `mask`.
cv::Rect boundingBox(const cv::Mat& mask) {
  // Inverted start values let the first set pixel replace all limits, and maxX still at -1 marks
  // an empty mask.
  int minX = mask.cols, maxX = -1, minY = mask.rows, maxY = -1;
  for (int y = 0; y < mask.rows; ++y) {
    const std::uint8_t* row = mask.ptr<std::uint8_t>(y);
    int first = 0;
    while (first < mask.cols && row[first] == 0) ++first;
    if (first == mask.cols) continue;
    // The scan back needs no bounds check, as the row is known to hold a set pixel.
    int last = mask.cols - 1;
    while (row[last] == 0) --last;
    minX = std::min(minX, first);
    maxX = std::max(maxX, last);
    minY = std::min(minY, y);
    maxY = y;
  }
  if (maxX < 0) return {};
  return {minX, minY, maxX - minX + 1, maxY - minY + 1};
}

}  // namespace

// Maps for the whole canvas, with both coordinates at -1 wherever the frame does not see the
// direction.
void populateInverseProjectionMaps(cv::Mat& mapX, cv::Mat& mapY, const PanoramaProjection& canvas,
                                   const PanoramaFrameProjection& frame, int frameWidth, int frameHeight) {
  FrameGeometry geometry(frame, frameWidth, frameHeight);
  fillMaps(mapX, mapY, nullptr, canvas, geometry, cv::Rect(0, 0, canvas.width, canvas.height), true);
}

cv::Mat imageOnCanvas(const cv::Mat& part, cv::Rect area, cv::Size canvas, cv::Vec3b fill) {
  if (area.empty() || part.empty()) return cv::Mat(canvas, CV_8UC3, cv::Scalar(fill[0], fill[1], fill[2]));
  cv::Mat full;
  // The four border widths complete `area` to the canvas, so `part` must be exactly the size of
  // `area` and `area` must lie inside the canvas; a negative width is an error.
  cv::copyMakeBorder(part, full, area.y, canvas.height - area.br().y, area.x, canvas.width - area.br().x,
                     cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);  // a view replicates its own edge
  return full;
}

// Linear ramp from either end, capped at 1. For length 100 and feather 10, index 0 weighs 0.1,
// index 9 reaches 1 and index 99 is back at 0.1; the floor keeps the weight above zero.
double edgeWeight(int index, int length, int feather) {
  double f = feather;
  return std::max(0.000001, std::min({1.0, (index + 1) / f, (length - index) / f}));
}

cv::Mat featherMask(int width, int height, double fraction) {
  // At least 1, as edgeWeight divides by it; a fraction of 0 thus gives weight 1 everywhere.
  int fx = std::max(1, core::roundToInt(fraction * width));
  int fy = std::max(1, core::roundToInt(height * fraction));
  std::vector<double> columns(width);
  for (int x = 0; x < width; ++x) columns[x] = edgeWeight(x, width, fx);
  cv::Mat mask(height, width, CV_32FC1);
  for (int y = 0; y < height; ++y) {
    double rowWeight = edgeWeight(y, height, fy);
    float* row = mask.ptr<float>(y);
    // The product of both ramps, so corners fade fastest: 0.1 by 0.1 gives 0.01.
    for (int x = 0; x < width; ++x) row[x] = static_cast<float>(columns[x] * rowWeight);
  }
  return mask;
}

void keepOnlyFullySampledPixels(cv::Mat& mask) {
  // Only 255 survives. A sample blended with the zero border falls lower, such as 128 when half of
  // it lies outside, and becomes 0.
  cv::threshold(mask, mask, 254, 255, cv::THRESH_BINARY);
}

// Rebuilds the mask only when size or fraction changes, so frames of equal size share one. The
// reference points at the member and its content is replaced by a call with other arguments; there
// is no lock, so concurrent callers need separate objects.
const cv::Mat& PanoramaProjectionSources::featherMask(cv::Size frame, double fraction) {
  if (feather_.size() != frame || featherFraction_ != fraction) {
    feather_ = panorama::featherMask(frame.width, frame.height, fraction);
    featherFraction_ = fraction;
  }
  return feather_;
}

const cv::Mat& PanoramaProjectionSources::fullMask(cv::Size frame) {
  if (full_.size() != frame) full_ = cv::Mat(frame, CV_8UC1, cv::Scalar(255));
  return full_;
}

PanoramaProjectedFrame projectFrame(const PanoramaFrameProjection& frame, const PanoramaProjection& canvas,
                                    double featherFraction, PanoramaProjectionSources* sources) {
  const auto& bytes = frame.frame.encodedFrame();
  // The matrix header wraps the encoded bytes without copying them; the const_cast is there
  // because the constructor takes a mutable pointer, while imdecode just reads.
  cv::Mat decoded = cv::imdecode(
      cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<std::uint8_t*>(bytes.data())), cv::IMREAD_COLOR);
  if (decoded.empty()) throw std::invalid_argument("A captured frame could not be decoded");
  return projectDecodedFrame(frame, decoded, canvas, featherFraction, sources);
}

PanoramaProjectedFrame projectDecodedFrame(const PanoramaFrameProjection& frame, const cv::Mat& decoded,
                                           const PanoramaProjection& canvas, double featherFraction,
                                           PanoramaProjectionSources* sources) {
  FrameGeometry geometry(frame, decoded.cols, decoded.rows);
  const cv::Size canvasSize(canvas.width, canvas.height);
  // Needs a non-empty 8-bit, 3-channel image. The top-left pixel becomes the colour of a canvas on
  // which the frame shows nothing.
  const cv::Vec3b fill = decoded.at<cv::Vec3b>(0, 0);
  // Maps only where the frame can reach; what it sees lies in `seen`, a rectangle within that.
  cv::Rect reach = footprint(canvas, frame, geometry);
  cv::Mat mapX, mapY, seenMask;
  cv::Rect seen;
  if (!reach.empty()) {
    // Unseen pixels get border coordinates instead of -1, because the image remap below should
    // replicate the edge there.
    fillMaps(mapX, mapY, &seenMask, canvas, geometry, reach, false);
    // `seen` is relative to `reach`, not to the canvas, so the offset of `reach` has to be added
    // wherever canvas positions are needed.
    seen = boundingBox(seenMask);
  }
  cv::Rect area;
  if (wholeCanvasAreas()) {
    area = cv::Rect(cv::Point(), canvasSize);
  } else if (!seen.empty()) {
    // The margin is cut off at the canvas edge, so the area may start at the seen rectangle itself
    // on that side.
    area = cv::Rect(seen.x + reach.x - kProjectedFrameMargin, seen.y + reach.y - kProjectedFrameMargin,
                    seen.width + 2 * kProjectedFrameMargin, seen.height + 2 * kProjectedFrameMargin) &
           cv::Rect(cv::Point(), canvasSize);
  }
  if (seen.empty()) {
    if (area.empty()) return PanoramaProjectedFrame(frame.frame, canvasSize, {}, {}, {}, {}, fill);
    // Reached when whole-canvas areas are switched on, since the area is otherwise empty too; the
    // masks are zero, so the frame adds nothing.
    return PanoramaProjectedFrame(frame.frame, canvasSize, area,
                                  cv::Mat(area.size(), CV_8UC3, cv::Scalar(fill[0], fill[1], fill[2])),
                                  cv::Mat::zeros(area.size(), CV_8UC1), cv::Mat::zeros(area.size(), CV_32FC1), fill);
  }
  // Sampled on the seen rectangle only, straight into the area's matrices: beyond that rectangle the image
  // replicates its edge, which the canvas-sized form and every reduction of it do alike, and the masks are 0.
  PanoramaProjectionSources own;
  // `own` lives until the function returns, so references taken from it below stay valid.
  if (!sources) sources = &own;
  // The seen rectangle in the area's coordinates. Its x equals kProjectedFrameMargin when the left
  // margin was not clipped, and 0 when the rectangle starts at the canvas edge.
  const cv::Rect inArea(seen.tl() + reach.tl() - area.tl(), seen.size());
  cv::Mat seenX = mapX(seen), seenY = mapY(seen);
  // Left uninitialised because remap fills the seen part and replicateOutward the rest.
  cv::Mat image(area.size(), CV_8UC3);
  cv::Mat imageSeen = image(inArea);
  // Must run before markUnseen, which overwrites these same maps through their views and would
  // lose the border coordinates. The target view already has the right size and type, so the
  // result lands in `image`.
  cv::remap(decoded, imageSeen, seenX, seenY, cv::INTER_LINEAR, cv::BORDER_REPLICATE, cv::Scalar());
  replicateOutward(image, inArea);
  // The masks sample nothing where the frame sees nothing.
  markUnseen(seenX, seenY, seenMask(seen));
  // Zeroed first, as remap writes only the seen rectangle and the margin must carry no weight.
  cv::Mat feather = cv::Mat::zeros(area.size(), CV_32FC1);
  cv::Mat featherSeen = feather(inArea);
  cv::remap(sources->featherMask(decoded.size(), featherFraction), featherSeen, seenX, seenY, cv::INTER_LINEAR,
            cv::BORDER_CONSTANT, cv::Scalar());
  cv::Mat validity = cv::Mat::zeros(area.size(), CV_8UC1);
  cv::Mat validitySeen = validity(inArea);
  cv::remap(sources->fullMask(decoded.size()), validitySeen, seenX, seenY, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
            cv::Scalar());
  // Linear sampling leaves partial values along the frame's border; this turns the mask into
  // strictly 0 or 255.
  keepOnlyFullySampledPixels(validitySeen);
  return PanoramaProjectedFrame(frame.frame, canvasSize, area, std::move(image), std::move(validity),
                                std::move(feather), fill);
}

}  // namespace tavo::panorama
