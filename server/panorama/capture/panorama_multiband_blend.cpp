/*
 * Turns overlapping frame layers into one 8-bit panorama. buildMosaics folds the layers into a
 * winner-takes-all mosaic and a weighted mean, multibandBlend splits both into pyramids and adds
 * the levels back up from coarse to fine. Intermediate sums stay in float, so rounding and
 * clipping happen at the conversions back to bytes.
 */
#include "panorama/capture/panorama_multiband_blend.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "core/java_text.h"

namespace tavo::panorama {

void PanoramaMosaics::close() {
  soft.release();
  hard.release();
}

std::string PanoramaMosaics::toString() const {
  auto size = [](const cv::Mat& m) { return std::to_string(m.cols) + "x" + std::to_string(m.rows); };
  return core::RecordText("PanoramaMosaics").add("hard", size(hard)).add("soft", size(soft)).str();
}

namespace blending {

// Picks the first k whose halving would fall under 13 pixels; the coarsest of k levels is halved k
// - 1 times. A shorter side of 100 gives 50, 25, 12, hence 3 bands with a coarsest side of 25.
int pyramidBands(int width, int height) {
  int shorter = std::max(1, std::min(width, height));
  for (int k = 1; k <= kMaximumBands; ++k) {
    if ((shorter >> k) < 13) return k;
  }
  return kMaximumBands;
}

PanoramaMosaics buildMosaics(const std::vector<PanoramaBlendLayer>& layers, cv::Size canvas) {
  cv::Mat hard = cv::Mat::zeros(canvas, CV_8UC3);
  cv::Mat softSum = cv::Mat::zeros(canvas, CV_32FC3);
  cv::Mat coverage = cv::Mat::zeros(canvas, CV_8UC1);
  cv::Mat weightSum = cv::Mat::zeros(canvas, CV_32FC1);
  // A soft mask is 0 outside its rectangle, where it could neither own a pixel nor add weight.
  for (const auto& layer : layers) {
    if (layer.area.empty()) continue;
    cv::Mat coverageHere = coverage(layer.area);
    cv::Mat owner;
    // Strictly greater, so on equal masks the earlier layer keeps the pixel; layer order decides
    // ties.
    cv::compare(layer.softMask, coverageHere, owner, cv::CMP_GT);
    cv::Mat hardHere = hard(layer.area);
    layer.image.copyTo(hardHere, owner);
    // coverageHere is a view into coverage, so this raises the running maximum that later layers
    // must beat.
    cv::max(coverageHere, layer.softMask, coverageHere);
    cv::Mat weight, weight3, colours, product;
    layer.softMask.convertTo(weight, CV_32F, 1.0 / 255.0);
    cv::merge(std::vector<cv::Mat>{weight, weight, weight}, weight3);
    layer.image.convertTo(colours, CV_32FC3, 1);
    cv::multiply(colours, weight3, product, 1);
    cv::Mat softHere = softSum(layer.area);
    cv::add(softHere, product, softHere);
    cv::Mat weightHere = weightSum(layer.area);
    cv::add(weightHere, weight, weightHere);
  }
  // Avoids dividing by zero where no layer has weight; those pixels stay black. The smallest real
  // weight, 1/255, is far above this floor.
  cv::max(weightSum, cv::Scalar(1e-6), weightSum);
  std::vector<cv::Mat> channels;
  cv::split(softSum, channels);
  for (auto& channel : channels) cv::divide(channel, weightSum, channel, 1);
  cv::merge(channels, softSum);
  return byteMosaics(std::move(hard), softSum);
}

PanoramaMosaics byteMosaics(cv::Mat hard, const cv::Mat& softSum) {
  cv::Mat soft;
  softSum.convertTo(soft, CV_8UC3);
  return PanoramaMosaics{std::move(hard), std::move(soft)};
}

std::vector<cv::Mat> gaussianPyramid(const cv::Mat& image, int levels) {
  std::vector<cv::Mat> pyramid;
  cv::Mat base;
  if (image.channels() == 1) {
    image.convertTo(base, CV_32FC1, 1.0 / 255.0);
  } else {
    image.convertTo(base, CV_32FC3, 1);
  }
  pyramid.push_back(std::move(base));
  for (int level = 1; level < levels; ++level) {
    cv::Mat down;
    cv::pyrDown(pyramid.back(), down);
    pyramid.push_back(std::move(down));
  }
  return pyramid;
}

std::vector<cv::Mat> laplacianPyramid(const cv::Mat& image, int levels) {
  auto gauss = gaussianPyramid(image, levels);
  std::vector<cv::Mat> bands;
  for (int i = 0; i + 1 < levels; ++i) {
    cv::Mat up, band;
    // The target size is given because pyrDown rounds up: 5 columns become 3, and plain doubling
    // would return 6.
    cv::pyrUp(gauss[i + 1], up, gauss[i].size());
    cv::subtract(gauss[i], up, band);
    bands.push_back(std::move(band));
  }
  bands.push_back(gauss.back().clone());
  return bands;
}

cv::Mat multibandBlend(const std::vector<PanoramaBlendLayer>& layers, cv::Size canvas, int bands) {
  auto mosaics = buildMosaics(layers, canvas);
  auto lap = laplacianPyramid(mosaics.hard, bands);
  auto gauss = gaussianPyramid(mosaics.soft, bands);
  cv::Mat result = gauss.back().clone();
  // With one band the loop is skipped and the result is just the soft mosaic.
  for (int level = bands - 2; level >= 0; --level) {
    cv::Mat up;
    cv::pyrUp(result, up, lap[level].size());
    cv::add(up, lap[level], result);
  }
  cv::Mat output;
  // Hard detail added to a soft base can leave 0..255; the conversion saturates it.
  result.convertTo(output, CV_8UC3, 1);
  mosaics.close();
  return output;
}

}  // namespace blending
}  // namespace tavo::panorama
