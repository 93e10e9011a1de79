#pragma once

#include <opencv2/core.hpp>

namespace tavo::input {

// Area-average scaling as cv::resize(source, result, cv::Size(), scaleX, scaleY, cv::INTER_AREA) gives it, pixel
// for pixel. Used where frames are shrunk on their way to subscribers and to motion images: for 8-bit BGR
// pictures shrunk by a non-integer factor it runs a separable resampler of our own, several times faster than
// OpenCV's on one core, and for whole blocks other than two by two a block summer of our own; every other case
// goes to cv::resize.
// Which vector kernels run: the widest the processor has, at most AVX2, or the SSE2 baseline every x86-64
// processor has (tests check that each gives OpenCV's pixels, whatever the machine they run on).
enum class AreaResizeKernels { kBest, kAvx2, kBaseline };

cv::Mat resizeArea(const cv::Mat& source, double scaleX, double scaleY,
                   AreaResizeKernels kernels = AreaResizeKernels::kBest);

}  // namespace tavo::input
