#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "panorama/capture/panorama_capture_engine.h"
#include "panorama/capture/panorama_grid.h"
#include "panorama/panorama_stitch_result.h"

namespace tavo::panorama {

// The equirectangular canvas: columns run with longitude from `longitudeMin`, rows down from `latitudeMax`.
// Longitudes may reach beyond +-pi; only their sine and cosine are used.
struct PanoramaProjection {
  std::int32_t width = 1;
  std::int32_t height = 1;
  double longitudeMin = 0.0;
  double longitudeSpan = 1.0;
  double latitudeMax = 0.0;
  double latitudeSpan = 1.0;

  std::string toString() const;
  bool operator==(const PanoramaProjection&) const = default;
};

// The angles a frame is placed with: the reached pan and tilt, and the usable fields of view.
struct PanoramaFrameProjection {
  PanoramaCapturedFrame frame;
  geometry::PTZPosition reachedPosition;
  double horizontalFov = 0.0;
  double verticalFov = 0.0;

  std::string toString() const;
  bool operator==(const PanoramaFrameProjection&) const = default;
};

// An inclusive rectangle of canvas pixels; one that found no pixel keeps its maxima below its minima.
struct PanoramaPixelBounds {
  std::int32_t minX = 0;
  std::int32_t maxX = -1;
  std::int32_t minY = 0;
  std::int32_t maxY = -1;

  static PanoramaPixelBounds none(std::int32_t width, std::int32_t height) { return {width, -1, height, -1}; }
  std::string toString() const;
  bool operator==(const PanoramaPixelBounds&) const = default;
};

// A frame on a canvas. Its image (CV_8UC3), validity mask (CV_8UC1, 255 where fully sampled from the frame) and
// feather weights (CV_32FC1) cover only `area()`, the part of the canvas the frame reaches grown by a margin;
// everywhere else the canvas-sized form holds validity 0, weight 0 and the area's edge replicated. Where the frame
// sees nothing the image holds the frame's border colours: inside the rectangle of what it sees, the border pixel
// nearest in the frame; beyond that rectangle, the rectangle's edge replicated, so the rectangle form, its
// canvas-sized form and the frame projected on the whole canvas agree. `borderFill()`, the frame's top-left colour,
// fills only a frame that sees nothing. A FULL sweep's frames would need gigabytes as canvas-sized matrices.
class PanoramaProjectedFrame {
 public:
  PanoramaProjectedFrame(PanoramaCapturedFrame metadata, cv::Size canvas, cv::Rect area, cv::Mat image,
                         cv::Mat validityMask, cv::Mat featherMask, cv::Vec3b borderFill);

  const PanoramaCapturedFrame& metadata() const { return metadata_; }
  cv::Size canvas() const { return canvas_; }
  cv::Rect area() const { return area_; }
  const cv::Mat& image() const { return image_; }
  const cv::Mat& validityMask() const { return validityMask_; }
  const cv::Mat& featherMask() const { return featherMask_; }
  cv::Vec3b borderFill() const { return borderFill_; }

  // The canvas-sized forms, made on request.
  cv::Mat canvasImage() const;
  cv::Mat canvasValidityMask() const;
  cv::Mat canvasFeatherMask() const;

  // Releases the feather mask, the validity mask, then the image.
  void close();

 private:
  PanoramaCapturedFrame metadata_;
  cv::Size canvas_;
  cv::Rect area_;
  cv::Mat image_;
  cv::Mat validityMask_;
  cv::Mat featherMask_;
  cv::Vec3b borderFill_;
};

// The angular extent that the canvas is sized from; lives only while it is measured.
struct PanoramaAngularBounds {
  double minLongitude;
  double maxLongitude;
  double minLatitude;
  double maxLatitude;
};

// How many canvas pixels a projected frame keeps around what it reaches.
constexpr int kProjectedFrameMargin = 16;

// Tests only: projected and moved frames keep the whole canvas as their area, the canvas-sized form that the
// rectangles stand for.
void setWholeCanvasAreasForTesting(bool whole);
bool wholeCanvasAreas();

// The largest canvas in pixels.
constexpr int kMaxCanvasWidth = 1920;
constexpr int kMaxCanvasHeight = 1080;

// 2 * atan(tan(horizontalFov / 2) / aspectRatio).
double verticalFov(double horizontalFov, double aspectRatio);
// The angle brought into [-pi, pi) by a floating-point remainder.
double normalizeLongitude(double angle);
// The frame's angles: its reached field of view when usable, else the grid's, with a warning reported to
// `listener` (may be null). Throws std::invalid_argument for a reached pan or tilt that is not finite.
PanoramaFrameProjection effectiveProjection(const PanoramaCapturedFrame& frame, const PanoramaGrid& grid,
                                            PanoramaStitchProgressListener* listener);
// Whether the frames' pans close the circle, wrap-around gap included.
bool coversFullPan(const std::vector<PanoramaFrameProjection>& frames);
void includeFrameBounds(PanoramaAngularBounds& bounds, const geometry::PTZPosition& reached, double horizontalFov,
                        double verticalFov, double referencePan, bool fullPan);
void includeRay(PanoramaAngularBounds& bounds, const geometry::PTZPosition& reached, double x, double y,
                double referencePan, bool fullPan);
// The canvas over every frame, at most 1920x1080 and no finer than the coarsest frame. Throws
// std::invalid_argument without frames.
PanoramaProjection projection(const std::vector<PanoramaFrameProjection>& frames, int frameWidth, int frameHeight);
// Fills canvas-sized CV_32FC1 maps with the frame pixel each canvas pixel samples, -1 where it sees none.
// Throws std::invalid_argument for fields of view outside (0, pi).
void populateInverseProjectionMaps(cv::Mat& mapX, cv::Mat& mapY, const PanoramaProjection& canvas,
                                   const PanoramaFrameProjection& frame, int frameWidth, int frameHeight);
// Blending weights of a width x height frame, ramping up over `fraction` of each side.
cv::Mat featherMask(int width, int height, double fraction);
double edgeWeight(int index, int length, int feather);
// A remapped 255 mask keeps only the pixels sampled wholly inside the frame.
void keepOnlyFullySampledPixels(cv::Mat& mask);
// A frame's image on `area` placed on the whole canvas, its edge replicated outwards; all `fill` without an area.
cv::Mat imageOnCanvas(const cv::Mat& part, cv::Rect area, cv::Size canvas, cv::Vec3b fill);
// The frame-sized matrices that projecting a frame remaps besides its image: the feather weights and a 255 mask.
// Frames of one size share them, so a caller projecting many frames keeps one of these for all of them.
class PanoramaProjectionSources {
 public:
  const cv::Mat& featherMask(cv::Size frame, double fraction);
  const cv::Mat& fullMask(cv::Size frame);

 private:
  cv::Mat feather_;
  double featherFraction_ = 0.0;
  cv::Mat full_;
};

// Decodes the frame and places it on the canvas. Throws std::invalid_argument when it does not decode.
PanoramaProjectedFrame projectFrame(const PanoramaFrameProjection& frame, const PanoramaProjection& canvas,
                                    double featherFraction, PanoramaProjectionSources* sources = nullptr);
// Places a decoded frame (CV_8UC3) on the canvas. The maps cover only the canvas rectangle that the frame's outline
// bounds, not the whole canvas.
PanoramaProjectedFrame projectDecodedFrame(const PanoramaFrameProjection& frame, const cv::Mat& decoded,
                                           const PanoramaProjection& canvas, double featherFraction,
                                           PanoramaProjectionSources* sources = nullptr);

}  // namespace tavo::panorama
