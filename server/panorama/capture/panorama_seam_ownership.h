#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "panorama/capture/panorama_multiband_blend.h"
#include "panorama/capture/panorama_projection.h"
#include "panorama/capture/panorama_refinement.h"

namespace tavo::panorama {

// Two inputs by their index, `first` < `second`.
struct PanoramaBlendFramePair {
  std::int32_t first = 0;
  std::int32_t second = 0;

  std::string toString() const;
  bool operator==(const PanoramaBlendFramePair&) const = default;
};

// The working data of the ownership stage: the owner of every canvas pixel (-1 for none), and per input its
// compensated image and distance map on the input's rectangle. It owns nothing.
struct PanoramaBlendOwnershipData {
  std::vector<std::int32_t> labels;
  std::int32_t width = 0;
  std::int32_t height = 0;
  const std::vector<PanoramaBlendInput>* inputs = nullptr;
  const std::vector<cv::Mat>* images = nullptr;
  std::vector<cv::Mat> distances;

  std::int32_t& label(int x, int y) { return labels[static_cast<std::size_t>(y) * width + x]; }
  std::string toString() const;
};

// A cost grid indexed [step][position].
using PanoramaSeamCosts = std::vector<std::vector<double>>;

// The advanced blender: exposure gains, then every canvas pixel owned by one frame along minimum-cost seams
// through adjacent overlaps, then a multiband blend of the compensated frames under their soft ownership masks.
// Stateless; the compositor calls it when visual stitching is on.
//
// Which side of a seam goes to which frame is decided by the pixels just before the overlap (left of it for
// frames in one row, above it otherwise): the frame that covers more of them gets the near side, and the grid
// order (smaller column, smaller row) only breaks a tie. Grid order alone hands a frame the side it does not
// cover where a row closes across the pan seam or a corrected frame lies on the other side of its neighbour.
class SeamMultibandBlender final : public PanoramaAdvancedBlender {
 public:
  // PanoramaAdvancedBlender
  cv::Mat blend(const std::vector<PanoramaBlendInput>& inputs, PanoramaStitchProgressListener& listener) override;
};

namespace blending {

// One soft ownership mask per input on its rectangle (CV_8UC1).
std::vector<cv::Mat> ownershipMasks(const std::vector<PanoramaBlendInput>& inputs,
                                    const std::vector<cv::Mat>& compensated);
std::vector<cv::Mat> distanceMasks(const std::vector<PanoramaBlendInput>& inputs);
void assignNearestOwners(PanoramaBlendOwnershipData& data);
void refineAdjacentSeams(PanoramaBlendOwnershipData& data);
void refinePairwiseSeam(PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair);
PanoramaPixelBounds overlapBounds(const PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair);
bool overlaps(const PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair, int x, int y);
PanoramaSeamCosts seamCosts(const PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair,
                            const PanoramaPixelBounds& bounds, bool sameRow);
double seamCost(const PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair, int x, int y);
double colorDistance(const cv::Vec3d& a, const cv::Vec3d& b);
// At canvas pixel (x, y) of an image covering `area`.
double gradient(const cv::Mat& image, cv::Rect area, cv::Size canvas, int x, int y);
// One position per step; sideways steps cost 8 per position.
std::vector<int> minimumPath(const PanoramaSeamCosts& costs);
// Whether the first input takes the part before the seam: the one whose mask covers more of the line just before
// the overlap rectangle, else the one with the smaller column (same row) or row.
bool firstComesBefore(const PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair,
                      const PanoramaPixelBounds& bounds, bool sameRow);
void applySeamOwnership(PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair,
                        const PanoramaPixelBounds& bounds, bool sameRow, const std::vector<int>& path);
std::vector<cv::Mat> softOwnershipMasks(const PanoramaBlendOwnershipData& data);
void clearOutsideValidity(cv::Mat& result, const std::vector<PanoramaBlendInput>& inputs);

}  // namespace blending
}  // namespace tavo::panorama
