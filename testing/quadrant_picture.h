#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace tavo::testing_support {

// The fakes' test picture: quadrants blue, green (top), red, white (bottom), as BGR.
cv::Mat quadrantPicture(int width, int height);

// The same picture as a capture buffer: `bytesPerPixel` 4 puts an X byte of 0xEE after each pixel, 3 packs
// BGR; rows `rowBytes` apart, the padding 0xEE; `length` bytes in all (at least what the rows need).
std::vector<std::uint8_t> quadrantBuffer(int width, int height, int bytesPerPixel, std::int64_t rowBytes,
                                         std::int64_t length);

}  // namespace tavo::testing_support
