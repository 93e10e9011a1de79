#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "panorama/capture/panorama_refinement.h"

namespace tavo::panorama {

// Per channel, the median of ln(second / first) over the samples of two adjacent frames' overlap.
struct PanoramaGainEdge {
  std::int32_t first = 0;
  std::int32_t second = 0;
  std::array<double, 3> logRatio{};

  std::string toString() const;
  bool operator==(const PanoramaGainEdge&) const = default;
};

// One value per frame and channel (blue, green, red).
using PanoramaChannelValues = std::vector<std::array<double, 3>>;

// The gain stage of the advanced blender: one gain per frame and channel from the overlaps of adjacent frames,
// applied to every frame, whose image is then filled beyond its valid area with nearby colours. Images and masks
// live on their inputs' rectangles; samples are taken at canvas coordinates.
namespace blending {

inline constexpr int kGainSampleStep = 4;
inline constexpr std::size_t kMinimumGainSamples = 128;
inline constexpr int kGainSweeps = 80;

// Grid neighbours, or the first and last frame of one row (each row is a ring).
bool adjacent(const std::vector<PanoramaBlendInput>& inputs, std::size_t i, std::size_t j);
PanoramaChannelValues estimateGains(const std::vector<PanoramaBlendInput>& inputs);
std::vector<PanoramaGainEdge> gainEdges(const std::vector<PanoramaBlendInput>& inputs);
std::optional<PanoramaGainEdge> gainEdge(std::int32_t i, std::int32_t j, const PanoramaBlendInput& a,
                                         const PanoramaBlendInput& b);
// The element at index size / 2 once sorted (the upper of the two middle ones for an even size); sorts
// `samples`, which must not be empty.
double medianOf(std::vector<double>& samples);
// At canvas pixel (x, y): one ln(b / a) per channel where both frames cover it, neither is too dark or nearly
// saturated, and the channel is above 12 in both.
void addGainSample(std::array<std::vector<double>, 3>& samples, const PanoramaBlendInput& a,
                   const PanoramaBlendInput& b, int x, int y);
PanoramaChannelValues solveGainOffsets(std::size_t frameCount, const std::vector<PanoramaGainEdge>& edges);
void accumulateGainEdge(const PanoramaGainEdge& edge, const PanoramaChannelValues& offsets, PanoramaChannelValues& sums,
                        std::vector<int>& counts);
PanoramaChannelValues gainsFromOffsets(const PanoramaChannelValues& offsets);
// One compensated image per input, on the input's rectangle.
std::vector<cv::Mat> compensate(const std::vector<PanoramaBlendInput>& inputs, const PanoramaChannelValues& gains);
// Every pixel outside the mask's twice-eroded core takes its nearest core pixel's colour, blurred.
cv::Mat extendIntoInvalid(const cv::Mat& image, const cv::Mat& mask);

}  // namespace blending
}  // namespace tavo::panorama
