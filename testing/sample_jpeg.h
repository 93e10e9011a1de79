#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace tavo::testing_support {

// A picture with a diagonal gradient and a bright square, so encodes and scaled copies differ from a flat fill.
cv::Mat samplePicture(int width, int height, int seed = 0);

// samplePicture() as a complete JPEG file; `grey` stores it with one channel.
std::string sampleJpeg(int width, int height, bool grey = false, int seed = 0, int quality = 80);

}  // namespace tavo::testing_support
