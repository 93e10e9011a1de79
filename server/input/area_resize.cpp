#include "input/area_resize.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Frames from 1080p and larger sources are shrunk to 1280 x 720 for every subscriber, and OpenCV's area
// interpolation takes about 35 ms per 1080p frame on one core for the usual non-integer factors. This file does
// the same arithmetic in a cache-friendly order: per-axis spans computed once, each source row filtered
// horizontally once (OpenCV filters a row again for every destination row it touches), the horizontal filter
// working on whole pixels with 4-lane vectors, the vertical one on contiguous rows. The float operations and
// their order per output value are OpenCV's, so the pixels are identical; this file is built with
// -ffp-contract=off so that a fused multiply-add cannot change a rounding.

namespace tavo::input {
namespace {

constexpr int kChannels = 3;

// Four floats: one BGR pixel and one lane that is computed and never read.
using Lanes = float __attribute__((vector_size(16)));

Lanes loadLanes(const float* values) {
  Lanes lanes;
  std::memcpy(&lanes, values, sizeof lanes);
  return lanes;
}

void storeLanes(float* values, Lanes lanes) {
  std::memcpy(values, &lanes, sizeof lanes);
}

// The source pixels that make up each destination pixel along one axis: a run of consecutive source pixels from
// first[d], weighted by weights[d * taps + k]. Runs shorter than taps are padded with zero weights, which add
// exact zeros, so that the horizontal filter has one fixed length.
struct AxisSpans {
  int taps = 0;
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;
};

AxisSpans areaSpans(int sourceSize, int destinationSize, double scale) {
  // A partial cover this small is dropped; OpenCV drops it, and keeping it would change pixels.
  constexpr double kNegligible = 1e-3;
  AxisSpans spans;
  spans.taps = static_cast<int>(std::ceil(scale)) + 1;
  spans.first.resize(destinationSize);
  spans.count.resize(destinationSize);
  spans.weights.assign(static_cast<std::size_t>(destinationSize) * spans.taps, 0.0f);
  for (int d = 0; d < destinationSize; ++d) {
    double start = d * scale;
    double end = start + scale;
    // The last cell may reach past the source; its weights are shares of the part inside.
    double cell = std::min(scale, sourceSize - start);
    int last = std::min(static_cast<int>(std::floor(end)), sourceSize - 1);
    int inner = std::min(static_cast<int>(std::ceil(start)), last);
    float* weights = &spans.weights[static_cast<std::size_t>(d) * spans.taps];
    int n = 0;
    spans.first[d] = inner;
    if (inner - start > kNegligible) {
      spans.first[d] = inner - 1;
      weights[n++] = static_cast<float>((inner - start) / cell);
    }
    for (int s = inner; s < last; ++s) weights[n++] = static_cast<float>(1.0 / cell);
    if (end - last > kNegligible) weights[n++] = static_cast<float>(std::min(std::min(end - last, 1.0), cell) / cell);
    if (n > spans.taps) throw std::logic_error("Area span longer than its scale allows");
    spans.count[d] = n;
  }
  return spans;
}

// Two source rows, widened to four floats a pixel and padded with zero pixels past their end, filtered into two
// destination rows of three floats a pixel; two at a time so that the weights are read once for both. Each
// output pixel is summed tap by tap from zero, as OpenCV sums it; the unused fourth lane spills into the next
// pixel's first value, which the next store overwrites. The weights come broadcast to all lanes.
template <int kTaps>
void filterRows(const float* const rows[2], const std::vector<int>& first, const Lanes* weights, int taps,
                float* const out[2]) {
  if constexpr (kTaps > 0) taps = kTaps;
  auto width = static_cast<int>(first.size());
  for (int d = 0; d < width; ++d, weights += taps) {
    const float* upper = rows[0] + first[d] * 4;
    const float* lower = rows[1] + first[d] * 4;
    Lanes upperSum = loadLanes(upper) * weights[0];
    Lanes lowerSum = loadLanes(lower) * weights[0];
    for (int k = 1; k < taps; ++k) {
      upperSum = upperSum + loadLanes(upper + k * 4) * weights[k];
      lowerSum = lowerSum + loadLanes(lower + k * 4) * weights[k];
    }
    storeLanes(out[0] + d * kChannels, upperSum);
    storeLanes(out[1] + d * kChannels, lowerSum);
  }
}

void filterRowsAnyLength(const float* const rows[2], const std::vector<int>& first, const Lanes* weights, int taps,
                         float* const out[2]) {
  switch (taps) {
    case 2:
      return filterRows<2>(rows, first, weights, taps, out);
    case 3:
      return filterRows<3>(rows, first, weights, taps, out);
    case 4:
      return filterRows<4>(rows, first, weights, taps, out);
    case 5:
      return filterRows<5>(rows, first, weights, taps, out);
    default:
      return filterRows<0>(rows, first, weights, taps, out);
  }
}

// Source bytes to four floats a pixel; the fourth lane holds the next pixel's blue and is never read.
void widenRow(const std::uint8_t* pixels, int width, float* row) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto store = [&](int at, __m128i bytes) {
    _mm_storeu_ps(row + at * 4, _mm_cvtepi32_ps(_mm_unpacklo_epi16(bytes, zero)));
  };
  // Four pixels from one 16-byte load while it stays inside the row.
  for (; x * kChannels + 16 <= width * kChannels; x += 4) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x * kChannels));
    __m128i low = _mm_unpacklo_epi8(bytes, zero);
    __m128i high = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 6), zero);
    store(x, low);
    store(x + 1, _mm_srli_si128(low, 6));
    store(x + 2, high);
    store(x + 3, _mm_srli_si128(high, 6));
  }
#endif
  for (; x < width; ++x) {
    for (int c = 0; c < kChannels; ++c) row[x * 4 + c] = pixels[x * kChannels + c];
    row[x * 4 + 3] = 0.0f;
  }
}

// cvRound's rounding (half to even) done by the float adder, exact below 2^22, then saturated to a byte.
std::uint8_t toByte(float value) {
  constexpr float kRounder = 12582912.0f;  // 1.5 * 2^23
  float rounded = (value + kRounder) - kRounder;
  rounded = std::min(std::max(rounded, 0.0f), 255.0f);
  return static_cast<std::uint8_t>(static_cast<int>(rounded));
}

// The vertical filter over `count` filtered rows, in their order, and its rounding into one destination row.
void blendRows(const float* const* lines, const float* weights, int count, std::size_t values, std::uint8_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen values at a time; the conversion rounds half to even and the packs saturate, as cvRound and
  // saturate_cast do.
  for (; i + 16 <= values && count > 0; i += 16) {
    __m128 weight = _mm_set1_ps(weights[0]);
    const float* line = lines[0] + i;
    __m128 sum0 = _mm_mul_ps(weight, _mm_loadu_ps(line));
    __m128 sum1 = _mm_mul_ps(weight, _mm_loadu_ps(line + 4));
    __m128 sum2 = _mm_mul_ps(weight, _mm_loadu_ps(line + 8));
    __m128 sum3 = _mm_mul_ps(weight, _mm_loadu_ps(line + 12));
    for (int k = 1; k < count; ++k) {
      weight = _mm_set1_ps(weights[k]);
      line = lines[k] + i;
      sum0 = _mm_add_ps(sum0, _mm_mul_ps(weight, _mm_loadu_ps(line)));
      sum1 = _mm_add_ps(sum1, _mm_mul_ps(weight, _mm_loadu_ps(line + 4)));
      sum2 = _mm_add_ps(sum2, _mm_mul_ps(weight, _mm_loadu_ps(line + 8)));
      sum3 = _mm_add_ps(sum3, _mm_mul_ps(weight, _mm_loadu_ps(line + 12)));
    }
    __m128i low = _mm_packs_epi32(_mm_cvtps_epi32(sum0), _mm_cvtps_epi32(sum1));
    __m128i high = _mm_packs_epi32(_mm_cvtps_epi32(sum2), _mm_cvtps_epi32(sum3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < values; ++i) {
    float sum = 0.0f;
    for (int k = 0; k < count; ++k) sum = k == 0 ? weights[k] * lines[k][i] : sum + weights[k] * lines[k][i];
    out[i] = toByte(sum);
  }
}

cv::Mat shrinkBgr(const cv::Mat& source, cv::Size size, double scaleX, double scaleY) {
  AxisSpans columns = areaSpans(source.cols, size.width, scaleX);
  AxisSpans rows = areaSpans(source.rows, size.height, scaleY);
  const std::size_t values = static_cast<std::size_t>(size.width) * kChannels;
  std::vector<Lanes> columnWeights(columns.weights.size());
  for (std::size_t i = 0; i < columnWeights.size(); ++i) columnWeights[i] = Lanes{} + columns.weights[i];

  // Two widened source rows, with zero pixels past the end for the padded taps.
  const std::size_t widened = static_cast<std::size_t>(source.cols + columns.taps) * 4;
  std::vector<float> sourceRows(2 * widened, 0.0f);
  const float* const sourceLines[2] = {sourceRows.data(), sourceRows.data() + widened};
  // The filtered source rows the current destination row needs, and the one filtered with its last, by source
  // row modulo their number; one spare value for the last pixel's fourth lane.
  const int ring = rows.taps + 1;
  const std::size_t stride = values + 1;
  std::vector<float> filtered(stride * ring);
  auto filteredLine = [&](int row) { return &filtered[static_cast<std::size_t>(row % ring) * stride]; };
  std::vector<const float*> lines(rows.taps);
  int nextRow = 0;

  cv::Mat result(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    int first = rows.first[y];
    int count = rows.count[y];
    for (nextRow = std::max(nextRow, first); nextRow < first + count; nextRow += 2) {
      // The last source row pairs with itself.
      int pair = std::min(nextRow + 1, source.rows - 1);
      widenRow(source.ptr<std::uint8_t>(nextRow), source.cols, sourceRows.data());
      widenRow(source.ptr<std::uint8_t>(pair), source.cols, sourceRows.data() + widened);
      float* const out[2] = {filteredLine(nextRow), filteredLine(pair)};
      filterRowsAnyLength(sourceLines, columns.first, columnWeights.data(), columns.taps, out);
    }
    for (int k = 0; k < count; ++k) lines[k] = filteredLine(first + k);
    blendRows(lines.data(), &rows.weights[static_cast<std::size_t>(y) * rows.taps], count, values,
              result.ptr<std::uint8_t>(y));
  }
  return result;
}

// OpenCV takes a separate integer path when both factors are whole numbers; its rounding differs from the
// weighted one, and it is fast already.
bool isWholeFactor(double scaleX, double scaleY) {
  double stepX = 1.0 / scaleX;
  double stepY = 1.0 / scaleY;
  return std::abs(stepX - cv::saturate_cast<int>(stepX)) < DBL_EPSILON &&
         std::abs(stepY - cv::saturate_cast<int>(stepY)) < DBL_EPSILON;
}

}  // namespace

cv::Mat resizeArea(const cv::Mat& source, double scaleX, double scaleY) {
  if (source.type() == CV_8UC3 && scaleX > 0 && scaleY > 0 && scaleX <= 1 && scaleY <= 1 &&
      !isWholeFactor(scaleX, scaleY)) {
    cv::Size size(cv::saturate_cast<int>(source.cols * scaleX), cv::saturate_cast<int>(source.rows * scaleY));
    if (!size.empty() && size != source.size()) return shrinkBgr(source, size, 1.0 / scaleX, 1.0 / scaleY);
  }
  cv::Mat resized;
  cv::resize(source, resized, cv::Size(), scaleX, scaleY, cv::INTER_AREA);
  return resized;
}

}  // namespace tavo::input
