#pragma once

#include <cstddef>
#include <span>

namespace tavo::detection {

// The ImageNet input normalisation of the embedding and horse models, applied in place on the tensor buffer.
struct ImagenetNormalization {
  // `data` holds three colour planes of `planeSize` values, red first, already scaled to 0..1; each value becomes
  // (value - mean) / standard deviation of its plane. Throws std::invalid_argument, leaving the data untouched,
  // when its length is not exactly 3 x planeSize.
  static void normalizeNchw(std::span<float> data, std::size_t planeSize);
};

}  // namespace tavo::detection
