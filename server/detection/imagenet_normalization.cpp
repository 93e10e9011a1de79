/*
 * Normalises three colour planes in place, each with its own mean and standard deviation, after
 * checking the length.
 */
#include "detection/imagenet_normalization.h"

#include <array>
#include <stdexcept>

namespace tavo::detection {
namespace {

constexpr std::array<float, 3> kMean = {0.485f, 0.456f, 0.406f};
constexpr std::array<float, 3> kStandardDeviation = {0.229f, 0.224f, 0.225f};

}  // namespace

void ImagenetNormalization::normalizeNchw(std::span<float> data, std::size_t planeSize) {
  // The division comes first so that a huge planeSize is refused before 3 * planeSize could wrap
  // around to a matching length.
  if (planeSize > data.size() / 3 || data.size() != 3 * planeSize) {
    throw std::invalid_argument("Expected exactly 3 channels in NCHW layout");
  }
  for (std::size_t plane = 0; plane < 3; ++plane) {
    for (float& value : data.subspan(plane * planeSize, planeSize)) {
      value = (value - kMean[plane]) / kStandardDeviation[plane];
    }
  }
}

}  // namespace tavo::detection
