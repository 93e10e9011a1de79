#include "panorama/capture/open_cv_grid_panorama_compositor.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "core/int_conversion.h"
#include "core/java_text.h"
#include "core/logging.h"
#include "panorama/capture/panorama_residual_registration.h"
#include "panorama/capture/panorama_seam_ownership.h"

namespace tavo::panorama {
namespace {

const core::Logger& logger() {
  static const core::Logger instance("tavo.panorama");
  return instance;
}

constexpr int kRegistrationWidth = 960;
constexpr int kRegistrationHeight = 540;

PanoramaStitchFailure failure(PanoramaFailureStatus status, const std::string& message) {
  return PanoramaStitchFailure(PanoramaFailure(status, -1, message));
}

std::string count(std::size_t value) {
  return std::to_string(value);
}

PanoramaFrameView viewOf(const PanoramaProjectedFrame& frame) {
  return PanoramaFrameView{&frame.metadata(), &frame.image(), &frame.validityMask(),
                           frame.area(),      frame.canvas(), frame.borderFill()};
}

// The sampling of warpAffine (its inverse matrix and its fixed-point source positions, INTER_LINEAR) taken at canvas
// coordinates for the pixels of `to` and made relative to `from`, the source's rectangle: the warp then moves a
// frame on its rectangle exactly as it would move the frame's canvas-sized form. Warping the rectangle itself
// would round its positions from another origin.
void canvasWarpMaps(const cv::Mat& forward, cv::Rect from, cv::Rect to, cv::Mat& sources, cv::Mat& weights) {
  constexpr int kBits = 10, kScale = 1 << kBits, kTable = cv::INTER_TAB_SIZE, kTableBits = cv::INTER_BITS;
  constexpr int kRound = kScale / kTable / 2;
  double m[6];
  for (int i = 0; i < 6; ++i) m[i] = forward.at<double>(i / 3, i % 3);
  double d = m[0] * m[4] - m[1] * m[3];
  d = d != 0 ? 1. / d : 0;
  double a11 = m[4] * d, a22 = m[0] * d;
  m[0] = a11;
  m[1] *= -d;
  m[3] *= -d;
  m[4] = a22;
  double b1 = -m[0] * m[2] - m[1] * m[5];
  double b2 = -m[3] * m[2] - m[4] * m[5];
  m[2] = b1;
  m[5] = b2;
  std::vector<int> columnX(to.width), columnY(to.width);
  for (int i = 0; i < to.width; ++i) {
    columnX[i] = cv::saturate_cast<int>(m[0] * (to.x + i) * kScale);
    columnY[i] = cv::saturate_cast<int>(m[3] * (to.x + i) * kScale);
  }
  sources.create(to.size(), CV_16SC2);
  weights.create(to.size(), CV_16UC1);
  for (int row = 0; row < to.height; ++row) {
    int y = to.y + row;
    int x0 = cv::saturate_cast<int>((m[1] * y + m[2]) * kScale) + kRound;
    int y0 = cv::saturate_cast<int>((m[4] * y + m[5]) * kScale) + kRound;
    auto* source = sources.ptr<short>(row);
    auto* weight = weights.ptr<ushort>(row);
    for (int i = 0; i < to.width; ++i) {
      int sx = (x0 + columnX[i]) >> (kBits - kTableBits);
      int sy = (y0 + columnY[i]) >> (kBits - kTableBits);
      source[2 * i] = cv::saturate_cast<short>((sx >> kTableBits) - from.x);
      source[2 * i + 1] = cv::saturate_cast<short>((sy >> kTableBits) - from.y);
      weight[i] = static_cast<ushort>((sy & (kTable - 1)) * kTable + (sx & (kTable - 1)));
    }
  }
}

}  // namespace

OpenCvGridPanoramaCompositor::OpenCvGridPanoramaCompositor(std::shared_ptr<PanoramaRegistrationPrimitives> primitives)
    : OpenCvGridPanoramaCompositor(nullptr, nullptr, std::move(primitives)) {}

OpenCvGridPanoramaCompositor::OpenCvGridPanoramaCompositor(RegistrationFactory registration,
                                                           std::shared_ptr<PanoramaAdvancedBlender> blender,
                                                           std::shared_ptr<PanoramaRegistrationPrimitives> primitives)
    : primitives_(primitives ? std::move(primitives) : std::make_shared<PanoramaRegistrationPrimitives>()),
      registration_(std::move(registration)),
      blender_(blender ? std::move(blender) : std::make_shared<SeamMultibandBlender>()) {
  if (!registration_) {
    registration_ = [primitives = primitives_] {
      return std::make_unique<ConstrainedResidualRegistration>(*primitives);
    };
  }
}

PanoramaStitchResult OpenCvGridPanoramaCompositor::compose(const PanoramaCaptureResult& capture,
                                                           PanoramaStitchProgressListener& listener) {
  if (capture.capturedFrames.empty()) {
    return failure(PanoramaFailureStatus::INVALID_INPUT, "At least one captured frame is required.");
  }
  std::vector<PanoramaFrameProjection> frames;
  try {
    for (const auto& frame : capture.capturedFrames)
      frames.push_back(effectiveProjection(frame, capture.grid, &listener));
  } catch (const std::invalid_argument& error) {
    return failure(PanoramaFailureStatus::INVALID_INPUT, error.what());
  }
  listener.progress(0, PanoramaStitchStage::PREPARING_FRAMES, "Reading captured frame dimensions");
  const auto& bytes = capture.capturedFrames.front().encodedFrame();
  cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_COLOR);
  if (decoded.empty()) return failure(PanoramaFailureStatus::INVALID_INPUT, "Captured frame 1 could not be decoded.");
  try {
    auto full = projection(frames, decoded.cols, decoded.rows);
    decoded.release();
    listener.progress(5, PanoramaStitchStage::COMPOSING_PANORAMA,
                      "Reprojecting " + count(frames.size()) + " frames onto a " + std::to_string(full.width) + "x" +
                          std::to_string(full.height) + " spherical canvas");
    return composeFrames(frames, full, capture.stitchingEnabled, listener, capture.grid.overlap());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::invalid_argument& error) {
    return failure(PanoramaFailureStatus::INVALID_INPUT, error.what());
  } catch (const std::exception& error) {
    return failure(PanoramaFailureStatus::UNKNOWN, "Panorama composition failed: " + failureText(error));
  }
}

PanoramaProjection OpenCvGridPanoramaCompositor::boundedRegistrationProjection(const PanoramaProjection& full) {
  double s = std::min(1.0, std::min(static_cast<double>(kRegistrationWidth) / full.width,
                                    static_cast<double>(kRegistrationHeight) / full.height));
  auto reduced = full;
  reduced.width = std::max(1, core::roundToInt(full.width * s));
  reduced.height = std::max(1, core::roundToInt(full.height * s));
  return reduced;
}

PanoramaResidualTransform OpenCvGridPanoramaCompositor::scaleTransform(const PanoramaResidualTransform& transform,
                                                                       const PanoramaProjection& registration,
                                                                       const PanoramaProjection& full) {
  auto scaled = transform;
  scaled.translationX = full.width * transform.translationX / registration.width;
  scaled.translationY = full.height * transform.translationY / registration.height;
  return scaled;
}

PanoramaStitchResult OpenCvGridPanoramaCompositor::composeFrames(const std::vector<PanoramaFrameProjection>& frames,
                                                                 const PanoramaProjection& full, bool stitching,
                                                                 PanoramaStitchProgressListener& listener,
                                                                 double overlap) {
  cv::Mat accumulator = cv::Mat::zeros(full.height, full.width, CV_32FC3);
  cv::Mat weightSum = cv::Mat::zeros(full.height, full.width, CV_32FC1);
  auto transforms = determineTransforms(frames, full, stitching, listener, overlap);
  auto refined = prepareRefinedFrames(frames, full, transforms, listener, overlap);
  struct CloseAll {
    std::vector<PanoramaProjectedFrame>& frames;
    ~CloseAll() {
      for (auto& frame : frames) frame.close();
    }
  } closeAll{refined};
  if (auto advanced = tryAdvancedBlend(refined, stitching, listener)) return std::move(*advanced);
  reportFeatherFallback(refined.size(), stitching, listener);
  for (const auto& frame : refined) addProjectedFrame(frame, accumulator, weightSum);
  return encodeFeathered(accumulator, weightSum, listener);
}

std::vector<PanoramaResidualTransform> OpenCvGridPanoramaCompositor::determineTransforms(
    const std::vector<PanoramaFrameProjection>& frames, const PanoramaProjection& full, bool stitching,
    PanoramaStitchProgressListener& listener, double overlap) {
  std::vector<PanoramaResidualTransform> identities(frames.size());
  if (!stitching) {
    listener.progress(65, PanoramaStitchStage::ESTIMATING_TRANSFORMS,
                      "Visual stitching disabled; using PTZ-based projection");
    return identities;
  }
  std::vector<PanoramaProjectedFrame> registrationFrames;
  try {
    auto registration = boundedRegistrationProjection(full);
    PanoramaProjectionSources sources;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      registrationFrames.push_back(projectFrame(frames[i], registration, overlap, &sources));
      listener.progress(10 + 35.0 * static_cast<double>(i + 1) / frames.size(), PanoramaStitchStage::COMPOSING_PANORAMA,
                        "Reprojected registration frame " + count(i + 1) + " of " + count(frames.size()));
    }
    auto corrections = registrationTransforms(registrationFrames, coversFullPan(frames), listener);
    std::vector<PanoramaResidualTransform> scaled;
    for (const auto& correction : corrections) scaled.push_back(scaleTransform(correction, registration, full));
    for (auto& frame : registrationFrames) frame.close();
    return scaled;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    for (auto& frame : registrationFrames) frame.close();
    warnRegistrationFallback(error, listener);
    return identities;
  }
}

std::vector<PanoramaResidualTransform> OpenCvGridPanoramaCompositor::registrationTransforms(
    const std::vector<PanoramaProjectedFrame>& frames, bool fullPan, PanoramaStitchProgressListener& listener) {
  listener.progress(62, PanoramaStitchStage::ESTIMATING_TRANSFORMS,
                    "Matching constrained residuals in adjacent overlaps");
  try {
    std::vector<PanoramaResidualProjectedFrame> views;
    for (const auto& frame : frames) views.push_back(viewOf(frame));
    auto result = registration_()->refine(views, fullPan);
    for (const auto& line : result.diagnostics) {
      if (result.transforms.empty() || line.find("telemetry-only") != std::string::npos) logger().warn("%s", line);
      listener.progress(64, PanoramaStitchStage::ESTIMATING_TRANSFORMS, line);
    }
    listener.progress(65, PanoramaStitchStage::ESTIMATING_TRANSFORMS, result.message);
    if (result.transforms.empty()) return std::vector<PanoramaResidualTransform>(frames.size());
    return result.transforms;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    warnRegistrationFallback(error, listener);
    return std::vector<PanoramaResidualTransform>(frames.size());
  }
}

void OpenCvGridPanoramaCompositor::warnRegistrationFallback(const std::exception& error,
                                                            PanoramaStitchProgressListener& listener) {
  auto text = "Residual registration failed; using telemetry-only projection: " + failureText(error);
  logger().warn("%s", text);
  listener.progress(65, PanoramaStitchStage::ESTIMATING_TRANSFORMS, text);
}

std::vector<PanoramaProjectedFrame> OpenCvGridPanoramaCompositor::prepareRefinedFrames(
    const std::vector<PanoramaFrameProjection>& frames, const PanoramaProjection& full,
    const std::vector<PanoramaResidualTransform>& transforms, PanoramaStitchProgressListener& listener,
    double overlap) {
  std::vector<PanoramaProjectedFrame> refined;
  try {
    PanoramaProjectionSources sources;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      auto projected = projectFrame(frames[i], full, overlap, &sources);
      refined.push_back(transformProjectedFrame(projected, transforms[i]));
      projected.close();
      listener.progress(65 + 4.0 * static_cast<double>(i + 1) / frames.size(), PanoramaStitchStage::COMPOSING_PANORAMA,
                        "Prepared refined frame " + count(i + 1) + " of " + count(frames.size()) + " for blending");
    }
  } catch (...) {
    for (auto& frame : refined) frame.close();
    throw;
  }
  return refined;
}

PanoramaProjectedFrame OpenCvGridPanoramaCompositor::transformProjectedFrame(
    const PanoramaProjectedFrame& frame, const PanoramaResidualTransform& transform) {
  if (transform == PanoramaResidualTransform::identity() || frame.area().empty()) {
    return PanoramaProjectedFrame(frame.metadata(), frame.canvas(), frame.area(), frame.image().clone(),
                                  frame.validityMask().clone(), frame.featherMask().clone(), frame.borderFill());
  }
  // The correction is in canvas pixels; the frame lives on its rectangle, so the warp goes from the old
  // rectangle into the rectangle of its moved corners.
  cv::Mat m = transform.affineMatrix();
  auto area = frame.area();
  std::vector<cv::Point2d> corners{{double(area.x), double(area.y)},
                                   {double(area.x + area.width), double(area.y)},
                                   {double(area.x), double(area.y + area.height)},
                                   {double(area.x + area.width), double(area.y + area.height)}};
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (const auto& c : corners) {
    double x = m.at<double>(0, 0) * c.x + m.at<double>(0, 1) * c.y + m.at<double>(0, 2);
    double y = m.at<double>(1, 0) * c.x + m.at<double>(1, 1) * c.y + m.at<double>(1, 2);
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  cv::Rect moved(core::truncateToInt(std::floor(minX)) - kProjectedFrameMargin,
                 core::truncateToInt(std::floor(minY)) - kProjectedFrameMargin, 0, 0);
  moved.width = core::truncateToInt(std::ceil(maxX)) + kProjectedFrameMargin - moved.x;
  moved.height = core::truncateToInt(std::ceil(maxY)) + kProjectedFrameMargin - moved.y;
  moved &= cv::Rect(cv::Point(0, 0), frame.canvas());
  if (wholeCanvasAreas()) moved = cv::Rect(cv::Point(0, 0), frame.canvas());
  if (moved.empty()) {
    return PanoramaProjectedFrame(frame.metadata(), frame.canvas(), {}, cv::Mat(), cv::Mat(), cv::Mat(),
                                  frame.borderFill());
  }
  cv::Mat sources, weights;
  canvasWarpMaps(m, area, moved, sources, weights);
  cv::Mat image, validity, feather;
  cv::remap(frame.image(), image, sources, weights, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  cv::remap(frame.validityMask(), validity, sources, weights, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  cv::remap(frame.featherMask(), feather, sources, weights, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
  keepOnlyFullySampledPixels(validity);
  return PanoramaProjectedFrame(frame.metadata(), frame.canvas(), moved, std::move(image), std::move(validity),
                                std::move(feather), frame.borderFill());
}

std::optional<PanoramaStitchResult> OpenCvGridPanoramaCompositor::tryAdvancedBlend(
    const std::vector<PanoramaProjectedFrame>& frames, bool stitching, PanoramaStitchProgressListener& listener) {
  if (!stitching || frames.size() < 2) return std::nullopt;
  try {
    std::vector<PanoramaBlendInput> inputs;
    for (const auto& frame : frames) inputs.push_back(viewOf(frame));
    cv::Mat blended = blender_->blend(inputs, listener);
    return encode(blended, listener);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    auto text = "Advanced seam/multiband blend unavailable; using feather fallback: " + failureText(error);
    logger().warn("%s", text);
    listener.progress(85, PanoramaStitchStage::FINAL_BLENDING, text);
    return std::nullopt;
  }
}

void OpenCvGridPanoramaCompositor::reportFeatherFallback(std::size_t frames, bool stitching,
                                                         PanoramaStitchProgressListener& listener) {
  std::string message = "Visual stitching disabled; using positional feather composition";
  if (frames == 1) {
    message = stitching ? "Single-frame panorama; using feather blend fallback"
                        : "Single-frame panorama; visual stitching disabled; using positional feather blend fallback";
  }
  listener.progress(85, PanoramaStitchStage::FINAL_BLENDING, message);
}

void OpenCvGridPanoramaCompositor::addProjectedFrame(const PanoramaProjectedFrame& frame, cv::Mat& accumulator,
                                                     cv::Mat& weightSum) {
  if (frame.area().empty()) return;
  cv::Mat colours;
  frame.image().convertTo(colours, CV_32FC3);
  cv::Mat weights;
  cv::merge(std::vector<cv::Mat>{frame.featherMask(), frame.featherMask(), frame.featherMask()}, weights);
  cv::Mat weighted = colours.mul(weights);
  cv::Mat target = accumulator(frame.area());
  target += weighted;
  cv::Mat sum = weightSum(frame.area());
  sum += frame.featherMask();
}

PanoramaStitchResult OpenCvGridPanoramaCompositor::encodeFeathered(cv::Mat& accumulator, cv::Mat& weightSum,
                                                                   PanoramaStitchProgressListener& listener) {
  listener.progress(90, PanoramaStitchStage::ENCODING_OUTPUT, "Normalizing blended frame overlaps");
  cv::Mat safe = cv::max(weightSum, 1e-6);
  std::vector<cv::Mat> channels;
  cv::split(accumulator, channels);
  for (auto& channel : channels) cv::divide(channel, safe, channel);
  cv::Mat merged, image;
  cv::merge(channels, merged);
  merged.convertTo(image, CV_8UC3);
  return encode(image, listener);
}

PanoramaStitchResult OpenCvGridPanoramaCompositor::encode(const cv::Mat& image,
                                                          PanoramaStitchProgressListener& listener) {
  listener.progress(97, PanoramaStitchStage::ENCODING_OUTPUT, "Encoding final panorama");
  std::vector<std::uint8_t> buffer;
  bool encoded = false;
  try {
    encoded = cv::imencode(".jpg", image, buffer);
  } catch (const cv::Exception&) {
    encoded = false;
  }
  if (!encoded || buffer.empty()) {
    return failure(PanoramaFailureStatus::OUTPUT_ENCODING_FAILED, "Could not encode the composed panorama as JPEG.");
  }
  listener.progress(100, PanoramaStitchStage::ENCODING_OUTPUT, "Panorama encoded");
  return PanoramaStitchSuccess(std::move(buffer));
}

}  // namespace tavo::panorama
