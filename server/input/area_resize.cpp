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
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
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

// Two source rows, widened to four floats a pixel, interleaved pixel by pixel (upper, lower) and padded with zero
// pixels past their end, filtered into two destination rows of three floats a pixel; two at a time so that the
// weights are read once for both. Each output pixel is summed tap by tap from zero, as OpenCV sums it; the unused
// fourth lane spills into the next pixel's first value, which the next store overwrites. The weights come
// broadcast to all lanes.
template <int kTaps>
void filterRows(const float* pair, const std::vector<int>& first, const Lanes* weights, int taps, float* const out[2]) {
  if constexpr (kTaps > 0) taps = kTaps;
  auto width = static_cast<int>(first.size());
  for (int d = 0; d < width; ++d, weights += taps) {
    const float* upper = pair + first[d] * 8;
    const float* lower = upper + 4;
    Lanes upperSum = loadLanes(upper) * weights[0];
    Lanes lowerSum = loadLanes(lower) * weights[0];
    for (int k = 1; k < taps; ++k) {
      upperSum = upperSum + loadLanes(upper + k * 8) * weights[k];
      lowerSum = lowerSum + loadLanes(lower + k * 8) * weights[k];
    }
    storeLanes(out[0] + d * kChannels, upperSum);
    storeLanes(out[1] + d * kChannels, lowerSum);
  }
}

void filterRowsAnyLength(const float* pair, const std::vector<int>& first, const Lanes* weights, int taps,
                         float* const out[2]) {
  switch (taps) {
    case 2:
      return filterRows<2>(pair, first, weights, taps, out);
    case 3:
      return filterRows<3>(pair, first, weights, taps, out);
    case 4:
      return filterRows<4>(pair, first, weights, taps, out);
    case 5:
      return filterRows<5>(pair, first, weights, taps, out);
    default:
      return filterRows<0>(pair, first, weights, taps, out);
  }
}

// Source bytes to four floats a pixel, every eighth float; the fourth lane holds the next pixel's blue and is never
// read.
void widenRow(const std::uint8_t* pixels, int width, float* row) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto store = [&](int at, __m128i bytes) {
    _mm_storeu_ps(row + at * 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(bytes, zero)));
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
    for (int c = 0; c < kChannels; ++c) row[x * 8 + c] = pixels[x * kChannels + c];
    row[x * 8 + 3] = 0.0f;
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
// Values before `from` are done already.
void blendRows(const float* const* lines, const float* weights, int count, std::size_t from, std::size_t values,
               std::uint8_t* out) {
  std::size_t i = from;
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

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVO_AREA_AVX2 1
// The same operations per value in eight lanes: both rows of a pair in one vector, or twice the values per step.
// Only the lane count changes, never the order of the adds or the rounding, so the pixels stay identical.

// Two source rows to the interleaved pair layout, two pixels (upper, lower) a vector.
__attribute__((target("avx2"))) void widenPairAvx2(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                                                   float* pair) {
  // Each pixel's three bytes and the next one's blue to a 32-bit element of their own.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12);
  int x = 0;
  for (; x * kChannels + 16 <= width * kChannels; x += 4) {
    __m128i up = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x * kChannels)), spread);
    __m128i down = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x * kChannels)), spread);
    __m128i near = _mm_unpacklo_epi32(up, down);
    __m128i far = _mm_unpackhi_epi32(up, down);
    float* at = pair + x * 8;
    _mm256_storeu_ps(at, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(near)));
    _mm256_storeu_ps(at + 8, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(near, 8))));
    _mm256_storeu_ps(at + 16, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(far)));
    _mm256_storeu_ps(at + 24, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(far, 8))));
  }
  for (; x < width; ++x) {
    for (int c = 0; c < kChannels; ++c) {
      pair[x * 8 + c] = upper[x * kChannels + c];
      pair[x * 8 + 4 + c] = lower[x * kChannels + c];
    }
    pair[x * 8 + 3] = 0.0f;
    pair[x * 8 + 7] = 0.0f;
  }
}

template <int kTaps>
__attribute__((target("avx2"))) void filterPairAvx2(const float* pair, const std::vector<int>& first,
                                                    const float* weights, int taps, float* const out[2]) {
  if constexpr (kTaps > 0) taps = kTaps;
  // Locals, so that the stores cannot be taken to change them.
  const int* starts = first.data();
  float* upper = out[0];
  float* lower = out[1];
  auto width = static_cast<int>(first.size());
  for (int d = 0; d < width; ++d, weights += taps) {
    const float* pixels = pair + starts[d] * 8;
    __m256 sum = _mm256_mul_ps(_mm256_loadu_ps(pixels), _mm256_broadcast_ss(weights));
    for (int k = 1; k < taps; ++k) {
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(pixels + k * 8), _mm256_broadcast_ss(weights + k)));
    }
    _mm_storeu_ps(upper + d * kChannels, _mm256_castps256_ps128(sum));
    _mm_storeu_ps(lower + d * kChannels, _mm256_extractf128_ps(sum, 1));
  }
}

__attribute__((target("avx2"))) void filterPairAnyLengthAvx2(const float* pair, const std::vector<int>& first,
                                                             const float* weights, int taps, float* const out[2]) {
  switch (taps) {
    case 2:
      return filterPairAvx2<2>(pair, first, weights, taps, out);
    case 3:
      return filterPairAvx2<3>(pair, first, weights, taps, out);
    case 4:
      return filterPairAvx2<4>(pair, first, weights, taps, out);
    default:
      return filterPairAvx2<0>(pair, first, weights, taps, out);
  }
}

// Thirty-two values a step; the packs work within 128-bit halves, so a final permute puts the bytes in order.
__attribute__((target("avx2"))) void blendRowsAvx2(const float* const* lines, const float* weights, int count,
                                                   std::size_t values, std::uint8_t* out) {
  std::size_t i = 0;
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (; i + 32 <= values && count > 0; i += 32) {
    __m256 weight = _mm256_broadcast_ss(weights);
    const float* line = lines[0] + i;
    __m256 sum0 = _mm256_mul_ps(weight, _mm256_loadu_ps(line));
    __m256 sum1 = _mm256_mul_ps(weight, _mm256_loadu_ps(line + 8));
    __m256 sum2 = _mm256_mul_ps(weight, _mm256_loadu_ps(line + 16));
    __m256 sum3 = _mm256_mul_ps(weight, _mm256_loadu_ps(line + 24));
    for (int k = 1; k < count; ++k) {
      weight = _mm256_broadcast_ss(weights + k);
      line = lines[k] + i;
      sum0 = _mm256_add_ps(sum0, _mm256_mul_ps(weight, _mm256_loadu_ps(line)));
      sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(weight, _mm256_loadu_ps(line + 8)));
      sum2 = _mm256_add_ps(sum2, _mm256_mul_ps(weight, _mm256_loadu_ps(line + 16)));
      sum3 = _mm256_add_ps(sum3, _mm256_mul_ps(weight, _mm256_loadu_ps(line + 24)));
    }
    __m256i low = _mm256_packs_epi32(_mm256_cvtps_epi32(sum0), _mm256_cvtps_epi32(sum1));
    __m256i high = _mm256_packs_epi32(_mm256_cvtps_epi32(sum2), _mm256_cvtps_epi32(sum3));
    __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
  }
  blendRows(lines, weights, count, i, values, out);
}

bool hasAvx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}
#else
bool hasAvx2() {
  return false;
}
#endif

cv::Mat shrinkBgr(const cv::Mat& source, cv::Size size, double scaleX, double scaleY, AreaResizeKernels kernels) {
  AxisSpans columns = areaSpans(source.cols, size.width, scaleX);
  AxisSpans rows = areaSpans(source.rows, size.height, scaleY);
  const std::size_t values = static_cast<std::size_t>(size.width) * kChannels;
  const bool avx2 = kernels == AreaResizeKernels::kBest && hasAvx2();
  std::vector<Lanes> columnWeights(avx2 ? 0 : columns.weights.size());
  for (std::size_t i = 0; i < columnWeights.size(); ++i) columnWeights[i] = Lanes{} + columns.weights[i];

  // Two widened source rows, interleaved, with zero pixels past the end for the padded taps.
  std::vector<float> sourcePair(static_cast<std::size_t>(source.cols + columns.taps) * 8, 0.0f);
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
      const auto* upper = source.ptr<std::uint8_t>(nextRow);
      const auto* lower = source.ptr<std::uint8_t>(pair);
      float* const out[2] = {filteredLine(nextRow), filteredLine(pair)};
#if defined(TAVO_AREA_AVX2)
      if (avx2) {
        widenPairAvx2(upper, lower, source.cols, sourcePair.data());
        filterPairAnyLengthAvx2(sourcePair.data(), columns.first, columns.weights.data(), columns.taps, out);
        continue;
      }
#endif
      widenRow(upper, source.cols, sourcePair.data());
      widenRow(lower, source.cols, sourcePair.data() + 4);
      filterRowsAnyLength(sourcePair.data(), columns.first, columnWeights.data(), columns.taps, out);
    }
    for (int k = 0; k < count; ++k) lines[k] = filteredLine(first + k);
    const float* weights = &rows.weights[static_cast<std::size_t>(y) * rows.taps];
    auto* row = result.ptr<std::uint8_t>(y);
#if defined(TAVO_AREA_AVX2)
    if (avx2) {
      blendRowsAvx2(lines.data(), weights, count, values, row);
      continue;
    }
#endif
    blendRows(lines.data(), weights, count, 0, values, row);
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

cv::Mat resizeArea(const cv::Mat& source, double scaleX, double scaleY, AreaResizeKernels kernels) {
  if (source.type() == CV_8UC3 && scaleX > 0 && scaleY > 0 && scaleX <= 1 && scaleY <= 1 &&
      !isWholeFactor(scaleX, scaleY)) {
    cv::Size size(cv::saturate_cast<int>(source.cols * scaleX), cv::saturate_cast<int>(source.rows * scaleY));
    if (!size.empty() && size != source.size()) return shrinkBgr(source, size, 1.0 / scaleX, 1.0 / scaleY, kernels);
  }
  cv::Mat resized;
  cv::resize(source, resized, cv::Size(), scaleX, scaleY, cv::INTER_AREA);
  return resized;
}

}  // namespace tavo::input
