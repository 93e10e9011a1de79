/*
 * Decides which frame supplies each canvas pixel and blends the frames along the borders between
 * them. Exposure gains come first, so that seams are chosen on matched brightness, and the
 * resulting masks then drive a multiband blend. The ownership steps share one label map: each
 * covered pixel first goes to the frame whose mask edge is farthest away, then a minimum-cost path
 * redraws the border of each adjacent pair, and finally the labels become blurred masks. These
 * steps must run in that order, because each one works on the labels left by the one before.
 */
#include "panorama/capture/panorama_seam_ownership.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "core/java_text.h"
#include "panorama/capture/panorama_exposure_gains.h"

namespace tavo::panorama {
namespace {

// Far above the cost of any covered pixel, which stays below about 4600: 2304 for the edge, 256
// for colour and 2040 for gradients. A path therefore accepts long detours before it crosses an
// uncovered pixel.
constexpr double kUncoveredCost = 1e9;
// Distance in pixels from a mask edge at which the edge penalty fades to zero.
constexpr double kEdgePenaltyReach = 24.0;
// Price of moving one position sideways between two steps. It keeps a seam straight unless the
// detour saves more than this.
constexpr double kSidewaysCost = 8.0;

std::uint8_t maskAt(const PanoramaBlendInput& input, int x, int y) {
  // The rectangle test protects the matrix access below and makes any point outside read as
  // uncovered. Callers may therefore probe positions beyond an overlap, even column -1.
  if (!input.area.contains({x, y})) return 0;
  return input.mask->at<std::uint8_t>(y - input.area.y, x - input.area.x);
}

float distanceAt(const PanoramaBlendOwnershipData& data, std::int32_t i, int x, int y) {
  const auto& area = (*data.inputs)[i].area;
  if (!area.contains({x, y})) return 0.0f;
  return data.distances[i].at<float>(y - area.y, x - area.x);
}

// The pixel at canvas (x, y), taken at the nearest point of the image's rectangle.
cv::Vec3d pixelAt(const cv::Mat& image, cv::Rect area, int x, int y) {
  // Clamping needs a rectangle of at least one pixel. seamCost ensures this by sampling colours
  // just where both masks cover the point.
  int localX = std::clamp(x - area.x, 0, area.width - 1);
  int localY = std::clamp(y - area.y, 0, area.height - 1);
  const auto& v = image.at<cv::Vec3b>(localY, localX);
  return {double(v[0]), double(v[1]), double(v[2])};
}

}  // namespace

std::string PanoramaBlendFramePair::toString() const {
  return core::RecordText("PanoramaBlendFramePair").add("first", first).add("second", second).str();
}

std::string PanoramaBlendOwnershipData::toString() const {
  return core::RecordText("PanoramaBlendOwnershipData")
      .add("width", width)
      .add("height", height)
      .add("inputs", inputs ? static_cast<std::int32_t>(inputs->size()) : 0)
      .add("distances", static_cast<std::int32_t>(distances.size()))
      .str();
}

cv::Mat SeamMultibandBlender::blend(const std::vector<PanoramaBlendInput>& inputs,
                                    PanoramaStitchProgressListener& listener) {
  if (inputs.size() < 2) throw std::invalid_argument("Advanced blending requires at least two frames");
  listener.progress(70, PanoramaStitchStage::EXPOSURE_COMPENSATION,
                    "Estimating robust exposure compensation across adjacent overlaps");
  // The gains are estimated on the uncorrected inputs. Seam costs later compare the corrected
  // images, so an exposure difference between two frames weighs less in the choice of seam.
  auto compensated = blending::compensate(inputs, blending::estimateGains(inputs));
  listener.progress(76, PanoramaStitchStage::EXPOSURE_COMPENSATION, "Applied graph-consistent, clamped exposure gains");
  listener.progress(77, PanoramaStitchStage::SEAM_FINDING, "Finding minimum-cost color and gradient seams");
  auto softMasks = blending::ownershipMasks(inputs, compensated);
  listener.progress(84, PanoramaStitchStage::SEAM_FINDING,
                    "Selected mutually exclusive full-resolution seam ownership");
  const cv::Size canvas = inputs.front().canvas;
  int bands = blending::pyramidBands(canvas.width, canvas.height);
  listener.progress(85, PanoramaStitchStage::FINAL_BLENDING,
                    "Blending narrow seam transitions with " + std::to_string(bands) + " Laplacian pyramid bands");
  std::vector<PanoramaBlendLayer> layers;
  // Position i means the same frame in the inputs, the compensated images and the masks, which is
  // why frames with an empty rectangle keep a placeholder in those lists.
  for (std::size_t i = 0; i < inputs.size(); ++i) layers.push_back({inputs[i].area, compensated[i], softMasks[i]});
  cv::Mat result = blending::multibandBlend(layers, canvas, bands);
  // Pyramid levels spread colour beyond the mask edges, so pixels covered by no input are reset
  // after the blend.
  blending::clearOutsideValidity(result, inputs);
  listener.progress(94, PanoramaStitchStage::FINAL_BLENDING, "Advanced seam-aware multiband blend complete");
  return result;
}

namespace blending {

std::vector<cv::Mat> ownershipMasks(const std::vector<PanoramaBlendInput>& inputs,
                                    const std::vector<cv::Mat>& compensated) {
  PanoramaBlendOwnershipData data;
  data.width = inputs.front().canvas.width;
  data.height = inputs.front().canvas.height;
  // One label per canvas pixel, with -1 for no owner. The cast comes before the multiplication, so
  // the product is computed in the wider type.
  data.labels.assign(static_cast<std::size_t>(data.width) * data.height, -1);
  // The structure keeps pointers to the caller's vectors, so both must outlive it. Here it is
  // local and ends with this call.
  data.inputs = &inputs;
  data.images = &compensated;
  data.distances = distanceMasks(inputs);
  assignNearestOwners(data);
  refineAdjacentSeams(data);
  return softOwnershipMasks(data);
}

std::vector<cv::Mat> distanceMasks(const std::vector<PanoramaBlendInput>& inputs) {
  std::vector<cv::Mat> maps;
  for (const auto& input : inputs) {
    cv::Mat distances;
    // Gives each covered pixel its approximate distance to the nearest zero pixel of the mask. An
    // empty rectangle adds an empty matrix, so the positions still line up with the inputs.
    if (!input.area.empty()) cv::distanceTransform(*input.mask, distances, cv::DIST_L2, 3);
    maps.push_back(std::move(distances));
  }
  return maps;
}

void assignNearestOwners(PanoramaBlendOwnershipData& data) {
  // Only where an input's mask lies can it own a pixel, so each input visits its own rectangle; visiting the
  // inputs in order with a strict comparison keeps the lower index on equal distances.
  std::vector<float> best(data.labels.size(), -1.0f);
  const auto& inputs = *data.inputs;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& area = inputs[i].area;
    for (int y = area.y; y < area.br().y; ++y) {
      // Masks and distances are stored relative to the frame's rectangle while labels use canvas
      // coordinates, hence the subtraction of the rectangle's origin.
      const auto* mask = inputs[i].mask->ptr<std::uint8_t>(y - area.y);
      const auto* distance = data.distances[i].ptr<float>(y - area.y);
      for (int x = area.x; x < area.br().x; ++x) {
        float d = distance[x - area.x];
        auto& bestHere = best[static_cast<std::size_t>(y) * data.width + x];
        // The mask test is needed because an uncovered pixel has distance 0, which would beat the
        // starting value of -1. A pixel 12 from the edge in frame 0 and 30 in frame 1 goes to
        // frame 1.
        if (d > bestHere && mask[x - area.x] != 0) {
          data.label(x, y) = static_cast<std::int32_t>(i);
          bestHere = d;
        }
      }
    }
  }
}

// Visits each unordered pair once, in ascending order. Where several frames overlap, a later pair
// works on the labels that earlier pairs left, so the order affects the result.
void refineAdjacentSeams(PanoramaBlendOwnershipData& data) {
  const auto& inputs = *data.inputs;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (std::size_t j = i + 1; j < inputs.size(); ++j) {
      if (adjacent(inputs, i, j)) {
        refinePairwiseSeam(data, {static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
      }
    }
  }
}

void refinePairwiseSeam(PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair) {
  auto bounds = overlapBounds(data, pair);
  // An overlap narrower than 3 pixels in either direction keeps its nearest-owner labels. Columns
  // 100 to 101, for example, give a width of 2.
  if (bounds.maxX - bounds.minX + 1 < 3 || bounds.maxY - bounds.minY + 1 < 3) return;
  const auto& inputs = *data.inputs;
  // Frames of one row lie side by side, so their seam runs from top to bottom. Other pairs get a
  // seam from left to right.
  bool sameRow = inputs[pair.first].metadata->row() == inputs[pair.second].metadata->row();
  auto path = minimumPath(seamCosts(data, pair, bounds, sameRow));
  applySeamOwnership(data, pair, bounds, sameRow, path);
}

PanoramaPixelBounds overlapBounds(const PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair) {
  auto bounds = PanoramaPixelBounds::none(data.width, data.height);
  const auto& inputs = *data.inputs;
  // Masks count as zero outside their rectangles, so scanning the intersection misses no shared
  // pixel. The resulting bounds are inclusive on both ends.
  cv::Rect common = inputs[pair.first].area & inputs[pair.second].area;
  for (int y = common.y; y < common.br().y; ++y) {
    for (int x = common.x; x < common.br().x; ++x) {
      if (!overlaps(data, pair, x, y)) continue;
      bounds.minX = std::min(bounds.minX, x);
      bounds.maxX = std::max(bounds.maxX, x);
      bounds.minY = std::min(bounds.minY, y);
      bounds.maxY = std::max(bounds.maxY, y);
    }
  }
  return bounds;
}

bool overlaps(const PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair, int x, int y) {
  const auto& inputs = *data.inputs;
  return maskAt(inputs[pair.first], x, y) != 0 && maskAt(inputs[pair.second], x, y) != 0;
}

// Stores costs as [step along the seam][position across it], transposing when the frames are in
// different rows, so that minimumPath needs one orientation. An overlap 40 wide and 200 high gives
// 200 steps of 40 positions in the same row, and 40 steps of 200 otherwise.
PanoramaSeamCosts seamCosts(const PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair,
                            const PanoramaPixelBounds& bounds, bool sameRow) {
  int width = bounds.maxX - bounds.minX + 1;
  int height = bounds.maxY - bounds.minY + 1;
  PanoramaSeamCosts costs;
  if (sameRow) {
    costs.assign(height, std::vector<double>(width));
    for (int y = bounds.minY; y <= bounds.maxY; ++y) {
      for (int x = bounds.minX; x <= bounds.maxX; ++x)
        costs[y - bounds.minY][x - bounds.minX] = seamCost(data, pair, x, y);
    }
  } else {
    costs.assign(width, std::vector<double>(height));
    for (int y = bounds.minY; y <= bounds.maxY; ++y) {
      for (int x = bounds.minX; x <= bounds.maxX; ++x)
        costs[x - bounds.minX][y - bounds.minY] = seamCost(data, pair, x, y);
    }
  }
  return costs;
}

double seamCost(const PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair, int x, int y) {
  if (!overlaps(data, pair, x, y)) return kUncoveredCost;
  const auto& inputs = *data.inputs;
  const auto& images = *data.images;
  const auto& first = inputs[pair.first];
  const auto& second = inputs[pair.second];
  double c =
      colorDistance(pixelAt(images[pair.first], first.area, x, y), pixelAt(images[pair.second], second.area, x, y));
  // The smaller distance counts, so being close to the edge of either frame is enough to raise the
  // cost.
  double m = std::min(distanceAt(data, pair.first, x, y), distanceAt(data, pair.second, x, y));
  double e = std::max(kEdgePenaltyReach - m, 0.0);
  cv::Size canvas(data.width, data.height);
  double g1 = gradient(images[pair.first], first.area, canvas, x, y);
  double g2 = gradient(images[pair.second], second.area, canvas, x, y);
  // Edges count quadratically and gradients double. With m = 20, c = 5 and gradients of 3 and 2,
  // the cost is 4 * 16 + 6 + 2 * 5 = 80.
  return (4 * e * e + (c + 1)) + 2 * (g2 + g1);
}

double colorDistance(const cv::Vec3d& a, const cv::Vec3d& b) {
  return (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2])) / 3.0;
}

double gradient(const cv::Mat& image, cv::Rect area, cv::Size canvas, int x, int y) {
  // Neighbours are limited to the canvas here and to the frame's rectangle in pixelAt. At such a
  // border the centre pixel stands in for the missing neighbour, so the difference spans one pixel
  // instead of two.
  int left = std::max(x - 1, 0), right = std::min(x + 1, canvas.width - 1);
  int up = std::max(y - 1, 0), down = std::min(y + 1, canvas.height - 1);
  return colorDistance(pixelAt(image, area, left, y), pixelAt(image, area, right, y)) +
         colorDistance(pixelAt(image, area, x, up), pixelAt(image, area, x, down));
}

// Dynamic programming over the steps: accumulated holds the cheapest total for reaching each
// position, and back holds the position it came from. Consecutive path entries differ by at most
// 1, so the seam has no gaps.
std::vector<int> minimumPath(const PanoramaSeamCosts& costs) {
  const auto steps = costs.size();
  if (steps == 0) return {};
  const int positions = static_cast<int>(costs.front().size());
  std::vector<std::vector<double>> accumulated(steps, std::vector<double>(positions));
  std::vector<std::vector<int>> back(steps, std::vector<int>(positions, 0));
  accumulated[0] = costs[0];
  for (std::size_t s = 1; s < steps; ++s) {
    for (int u = 0; u < positions; ++u) {
      // Starting from the straight predecessor and replacing it just for a strictly lower cost
      // makes ties go straight. If straight costs 30, a neighbour at 23 loses with 23 + 8 = 31,
      // while one at 21 wins with 29.
      int best = u;
      auto through = [&](int k) { return accumulated[s - 1][k] + kSidewaysCost * std::abs(k - u); };
      for (int k = std::max(u - 1, 0); k <= std::min(u + 1, positions - 1); ++k) {
        if (through(k) < through(best)) best = k;
      }
      accumulated[s][u] = accumulated[s - 1][best] + costs[s][u] + kSidewaysCost * std::abs(best - u);
      back[s][u] = best;
    }
  }
  std::vector<int> path(steps);
  const auto& last = accumulated[steps - 1];
  // Among equal totals min_element returns the first, so the lowest position wins.
  path[steps - 1] = static_cast<int>(std::min_element(last.begin(), last.end()) - last.begin());
  // Follows the stored predecessors from the last step back to the first. Stopping at 1 keeps the
  // unsigned counter from wrapping, and a path of one step skips the loop.
  for (std::size_t s = steps - 1; s >= 1; --s) path[s - 1] = back[s][path[s]];
  return path;
}

// The frame that covers the pixels just before the overlap comes first; the grid order breaks a tie only (the
// grid order alone puts a frame on the wrong side of a row closed across the pan seam).
bool firstComesBefore(const PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair,
                      const PanoramaPixelBounds& bounds, bool sameRow) {
  const auto& first = (*data.inputs)[pair.first];
  const auto& second = (*data.inputs)[pair.second];
  int firstCovers = 0, secondCovers = 0;
  auto count = [&](int x, int y) {
    firstCovers += maskAt(first, x, y) != 0;
    secondCovers += maskAt(second, x, y) != 0;
  };
  if (sameRow) {
    // Looks at the column just left of the overlap. If the first frame covers columns 0 to 259 and
    // the second 140 to 399, column 139 belongs to the first alone, so it comes before. For an
    // overlap starting at column 0 neither frame scores there, and the grid order decides.
    for (int y = bounds.minY; y <= bounds.maxY; ++y) count(bounds.minX - 1, y);
  } else {
    for (int x = bounds.minX; x <= bounds.maxX; ++x) count(x, bounds.minY - 1);
  }
  if (firstCovers != secondCovers) return firstCovers > secondCovers;
  return sameRow ? first.metadata->column() < second.metadata->column()
                 : first.metadata->row() < second.metadata->row();
}

void applySeamOwnership(PanoramaBlendOwnershipData& data, PanoramaBlendFramePair pair,
                        const PanoramaPixelBounds& bounds, bool sameRow, const std::vector<int>& path) {
  // The side is settled once for the whole overlap and depends on masks, not labels, so the
  // changes made below cannot affect it.
  bool firstBefore = firstComesBefore(data, pair, bounds, sameRow);
  for (int y = bounds.minY; y <= bounds.maxY; ++y) {
    for (int x = bounds.minX; x <= bounds.maxX; ++x) {
      auto& label = data.label(x, y);
      // Pixels owned by a third frame, or by none, are left alone even when they lie inside the
      // bounds.
      if (label != pair.first && label != pair.second) continue;
      int step = sameRow ? y - bounds.minY : x - bounds.minX;
      int position = sameRow ? x - bounds.minX : y - bounds.minY;
      // The pixel on the path itself counts as beyond. With a path value of 17 and the first frame
      // before, positions 0 to 16 go to the first frame and 17 onwards to the second.
      bool beyond = position >= path[step];
      label = beyond == firstBefore ? pair.second : pair.first;
    }
  }
}

std::vector<cv::Mat> softOwnershipMasks(const PanoramaBlendOwnershipData& data) {
  std::vector<cv::Mat> masks;
  const auto& inputs = *data.inputs;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& area = inputs[i].area;
    if (area.empty()) {
      masks.emplace_back();
      continue;
    }
    // An input owns pixels only inside its rectangle, and far enough from its edge that the blur stays inside.
    cv::Mat owned(area.size(), CV_8UC1);
    for (int y = 0; y < area.height; ++y) {
      auto* row = owned.ptr<std::uint8_t>(y);
      // Points at the canvas label under the rectangle's left edge, so x can index labels and mask
      // row alike. This requires the rectangle to lie within the canvas.
      const auto* labels = &data.labels[static_cast<std::size_t>(y + area.y) * data.width + area.x];
      for (int x = 0; x < area.width; ++x) row[x] = labels[x] == static_cast<std::int32_t>(i) ? 255 : 0;
    }
    cv::Mat soft;
    // Turns the hard 0 or 255 border into a ramp reaching 6 pixels to each side. A sigma of 0
    // tells OpenCV to derive it from the kernel size, which gives 2.3 for 13.
    cv::GaussianBlur(owned, soft, cv::Size(13, 13), 0);
    masks.push_back(std::move(soft));
  }
  return masks;
}

void clearOutsideValidity(cv::Mat& result, const std::vector<PanoramaBlendInput>& inputs) {
  cv::Mat validity = cv::Mat::zeros(result.rows, result.cols, CV_8UC1);
  for (const auto& input : inputs) {
    if (input.area.empty()) continue;
    // This is a view into validity, not a copy, so the OR below writes straight into the
    // canvas-sized mask.
    cv::Mat here = validity(input.area);
    cv::bitwise_or(here, *input.mask, here);
  }
  cv::Mat invalid;
  // setTo writes where its mask is nonzero, so the union of the input masks has to be inverted
  // first.
  cv::bitwise_not(validity, invalid);
  result.setTo(cv::Scalar(0, 0, 0, 0), invalid);
}

}  // namespace blending
}  // namespace tavo::panorama
