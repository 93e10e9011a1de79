#include "panorama/capture/panorama_exposure_gains.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "core/java_text.h"

namespace tavo::panorama {

std::string PanoramaGainEdge::toString() const {
  std::vector<double> ratios(logRatio.begin(), logRatio.end());
  return core::RecordText("PanoramaGainEdge").add("first", first).add("second", second).add("logRatio", ratios).str();
}

namespace blending {
namespace {

constexpr int kDark = 12;
constexpr int kSaturated = 243;

double clamp(double value, double low, double high) {
  return std::min(high, std::max(value, low));
}

}  // namespace

bool adjacent(const std::vector<PanoramaBlendInput>& inputs, std::size_t i, std::size_t j) {
  const auto& a = *inputs[i].metadata;
  const auto& b = *inputs[j].metadata;
  if (std::abs(a.row() - b.row()) + std::abs(a.column() - b.column()) == 1) return true;
  if (a.row() != b.row()) return false;
  std::int32_t lowest = a.column(), highest = a.column();
  for (const auto& input : inputs) {
    if (input.metadata->row() != a.row()) continue;
    lowest = std::min(lowest, input.metadata->column());
    highest = std::max(highest, input.metadata->column());
  }
  return std::min(a.column(), b.column()) == lowest && std::max(a.column(), b.column()) == highest;
}

PanoramaChannelValues estimateGains(const std::vector<PanoramaBlendInput>& inputs) {
  return gainsFromOffsets(solveGainOffsets(inputs.size(), gainEdges(inputs)));
}

std::vector<PanoramaGainEdge> gainEdges(const std::vector<PanoramaBlendInput>& inputs) {
  std::vector<PanoramaGainEdge> edges;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (std::size_t j = i + 1; j < inputs.size(); ++j) {
      if (!adjacent(inputs, i, j)) continue;
      if (auto edge = gainEdge(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j), inputs[i], inputs[j])) {
        edges.push_back(*edge);
      }
    }
  }
  return edges;
}

double medianOf(std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

std::optional<PanoramaGainEdge> gainEdge(std::int32_t i, std::int32_t j, const PanoramaBlendInput& a,
                                         const PanoramaBlendInput& b) {
  std::array<std::vector<double>, 3> samples;
  // Only where both rectangles lie can both masks cover; the sampling grid stays that of the whole canvas.
  cv::Rect common = a.area & b.area;
  if (!common.empty()) {
    int firstX = (common.x + kGainSampleStep - 1) / kGainSampleStep * kGainSampleStep;
    int firstY = (common.y + kGainSampleStep - 1) / kGainSampleStep * kGainSampleStep;
    for (int y = firstY; y < common.br().y; y += kGainSampleStep) {
      for (int x = firstX; x < common.br().x; x += kGainSampleStep) addGainSample(samples, a, b, x, y);
    }
  }
  PanoramaGainEdge edge{i, j, {}};
  for (int c = 0; c < 3; ++c) {
    auto& list = samples[c];
    if (list.size() < kMinimumGainSamples) return std::nullopt;
    edge.logRatio[c] = medianOf(list);
  }
  return edge;
}

void addGainSample(std::array<std::vector<double>, 3>& samples, const PanoramaBlendInput& a,
                   const PanoramaBlendInput& b, int x, int y) {
  cv::Point p(x, y);
  if (!a.area.contains(p) || !b.area.contains(p)) return;
  cv::Point pa = p - a.area.tl(), pb = p - b.area.tl();
  if (a.mask->at<std::uint8_t>(pa) == 0 || b.mask->at<std::uint8_t>(pb) == 0) return;
  const auto& va = a.image->at<cv::Vec3b>(pa);
  const auto& vb = b.image->at<cv::Vec3b>(pb);
  double meanA = (va[0] + va[1] + va[2]) / 3.0;
  double meanB = (vb[0] + vb[1] + vb[2]) / 3.0;
  if (!(meanA > kDark && meanA < kSaturated && meanB > kDark && meanB < kSaturated)) return;
  for (int c = 0; c < 3; ++c) {
    if (va[c] > kDark && vb[c] > kDark) samples[c].push_back(std::log(static_cast<double>(vb[c]) / va[c]));
  }
}

PanoramaChannelValues solveGainOffsets(std::size_t frameCount, const std::vector<PanoramaGainEdge>& edges) {
  PanoramaChannelValues offsets(frameCount, {0.0, 0.0, 0.0});
  for (int sweep = 0; sweep < kGainSweeps; ++sweep) {
    PanoramaChannelValues sums(frameCount, {0.0, 0.0, 0.0});
    std::vector<int> counts(frameCount, 0);
    for (const auto& edge : edges) accumulateGainEdge(edge, offsets, sums, counts);
    for (std::size_t k = 1; k < frameCount; ++k) {
      if (counts[k] < 1) continue;
      for (int c = 0; c < 3; ++c) offsets[k][c] = sums[k][c] / counts[k];
    }
  }
  return offsets;
}

void accumulateGainEdge(const PanoramaGainEdge& edge, const PanoramaChannelValues& offsets, PanoramaChannelValues& sums,
                        std::vector<int>& counts) {
  auto i = static_cast<std::size_t>(edge.first);
  auto j = static_cast<std::size_t>(edge.second);
  for (int c = 0; c < 3; ++c) {
    sums[i][c] += offsets[j][c] + edge.logRatio[c];
    sums[j][c] += offsets[i][c] - edge.logRatio[c];
  }
  counts[i] += 1;
  counts[j] += 1;
}

PanoramaChannelValues gainsFromOffsets(const PanoramaChannelValues& offsets) {
  PanoramaChannelValues gains;
  for (const auto& o : offsets) {
    double overall = std::exp((o[0] + o[1] + o[2]) / 3.0);
    double divisor = std::max(overall, 1e-9);
    std::array<double, 3> gain{};
    for (int c = 0; c < 3; ++c) gain[c] = clamp(clamp(std::exp(o[c]) / divisor, 0.85, 1.18) * overall, 0.67, 1.5);
    gains.push_back(gain);
  }
  return gains;
}

std::vector<cv::Mat> compensate(const std::vector<PanoramaBlendInput>& inputs, const PanoramaChannelValues& gains) {
  std::vector<cv::Mat> compensated;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].area.empty()) {
      compensated.emplace_back();
      continue;
    }
    cv::Mat copy;
    inputs[i].image->convertTo(copy, CV_8UC3, 1, 0);
    cv::multiply(copy, cv::Scalar(gains[i][0], gains[i][1], gains[i][2], 0), copy, 1);
    compensated.push_back(extendIntoInvalid(copy, *inputs[i].mask));
  }
  return compensated;
}

cv::Mat extendIntoInvalid(const cv::Mat& image, const cv::Mat& mask) {
  cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
  cv::Mat core;
  cv::erode(mask, core, element);
  cv::erode(core, core, element);
  if (cv::countNonZero(core) == 0) core = mask.clone();
  cv::Mat inverse;
  cv::bitwise_not(core, inverse);
  cv::Mat distances, labels;
  cv::distanceTransform(inverse, distances, labels, cv::DIST_L2, 3, cv::DIST_LABEL_PIXEL);

  const int pixels = image.rows * image.cols;
  cv::Mat filled = image.clone();
  const auto* label = labels.ptr<std::int32_t>();
  const auto* inCore = core.ptr<std::uint8_t>();
  auto* bytes = filled.ptr<std::uint8_t>();
  int largest = 0;
  for (int p = 0; p < pixels; ++p) largest = std::max(largest, label[p]);
  std::vector<cv::Vec3b> colours(static_cast<std::size_t>(largest) + 1);
  std::vector<bool> known(static_cast<std::size_t>(largest) + 1, false);
  for (int p = 0; p < pixels; ++p) {
    int l = label[p];
    if (inCore[p] == 0 || l < 1 || known[l]) continue;
    colours[l] = {bytes[3 * p], bytes[3 * p + 1], bytes[3 * p + 2]};
    known[l] = true;
  }
  for (int p = 0; p < pixels; ++p) {
    int l = label[p];
    if (inCore[p] != 0 || l < 1 || !known[l]) continue;
    bytes[3 * p] = colours[l][0];
    bytes[3 * p + 1] = colours[l][1];
    bytes[3 * p + 2] = colours[l][2];
  }
  cv::Mat blurred;
  cv::GaussianBlur(filled, blurred, cv::Size(15, 15), 0);
  blurred.copyTo(filled, inverse);
  return filled;
}

}  // namespace blending
}  // namespace tavo::panorama
