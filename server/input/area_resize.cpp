#include "input/area_resize.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <optional>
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
// working on whole pixels with 4-lane vectors (or, with AVX2 or AVX-512 and factors down to one half, on eight or
// sixteen consecutive values straight from the source bytes), the vertical one on contiguous rows. The float
// operations and their order per output value are OpenCV's, so the pixels are identical; this file is built
// with -ffp-contract=off so that a fused multiply-add cannot change a rounding.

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

// The horizontal filter of two source rows straight from their bytes, eight consecutive filtered values a vector,
// for spans of at most three pixels (factors down to one half). Each half vector holds four values, which belong
// to at most two destination pixels whose spans lie within five source pixels: sixteen bytes of the row from the
// first span's start, so one in-lane shuffle per tap takes every lane's source byte. Which byte depends only on
// where the four values start in a pixel (one of three places) and how far apart the two spans start (0 to 2
// pixels); that gives 27 kinds of vector, whose shuffles are tabled. Nothing is widened into memory, the lanes
// carry no unused value, and the weights, read once per pair of rows, are spread to the lanes by a permute.
// Every lane sums its taps from the first, as OpenCV does; taps past a span weigh zero and add exact zeros.
constexpr int kDenseTaps = 3;
constexpr int kDenseKinds = 27;

// Shuffles per kind and tap: for each 32-bit lane, the byte that tap reads, zero-extended.
struct alignas(32) DenseMasks {
  std::uint8_t bytes[kDenseKinds][kDenseTaps][32];
};

// A vector's kind: its start's place in a pixel (phase) and the distances between the spans of its halves.
constexpr int denseKind(int phase, int upperDistance, int lowerDistance) {
  return phase * 9 + upperDistance * 3 + lowerDistance;
}

constexpr DenseMasks denseMasks() {
  DenseMasks masks{};
  for (int phase = 0; phase < 3; ++phase) {
    for (int near = 0; near < 3; ++near) {
      for (int far = 0; far < 3; ++far) {
        for (int k = 0; k < kDenseTaps; ++k) {
          auto& mask = masks.bytes[denseKind(phase, near, far)][k];
          for (int i = 0; i < 32; ++i) {
            int half = i / 16;
            int distance = half == 0 ? near : far;
            // Vector v starts at value 8v, its halves at 8v and 8v + 4: their places in a pixel follow from v mod 3.
            int start = (2 * phase + half) % 3 + (i % 16) / 4;
            int pixel = start / 3 * distance + k;
            mask[i] = i % 4 == 0 ? static_cast<std::uint8_t>(pixel * kChannels + start % 3) : 0x80;
          }
        }
      }
    }
  }
  return masks;
}

constexpr DenseMasks kDenseMasks = denseMasks();

// Per phase, the destination pixel of each lane, counted from the vector's first.
struct alignas(32) DensePermutes {
  std::int32_t lanes[3][8];
};

constexpr DensePermutes densePermutes() {
  DensePermutes permutes{};
  for (int phase = 0; phase < 3; ++phase) {
    for (int j = 0; j < 8; ++j) permutes.lanes[phase][j] = ((2 * phase) % 3 + j) / 3;
  }
  return permutes;
}

constexpr DensePermutes kDensePermutes = densePermutes();

struct alignas(64) WideMask {
  std::uint8_t bytes[64];
};

struct DenseColumns {
  int vectors = 0;
  std::vector<int> windows;         // per half vector, the byte its sixteen bytes start at
  std::vector<std::uint8_t> kinds;  // per vector
  std::vector<float> weights;       // tap by tap, one weight per destination pixel, zero past the last
  std::size_t weightStride = 0;
  int tailVector = 0;  // the first vector read from the padded copy of the row's end
  int tailOrigin = 0;  // the byte the copy starts at
  // For sixteen-value vectors: the distinct joined shuffles, tap by tap, and which each vector uses.
  std::vector<WideMask> wideMasks;
  std::vector<std::uint16_t> wideKinds;
};

// Empty when the spans do not fit the dense kernel.
std::optional<DenseColumns> denseColumns(const AxisSpans& columns, int sourceWidth) {
  if (columns.taps > kDenseTaps) return std::nullopt;
  auto width = static_cast<int>(columns.first.size());
  DenseColumns dense;
  dense.vectors = (width * kChannels + 7) / 8;
  // Lanes past the last value belong to pixels past the last destination pixel: their spans repeat the last
  // one's start and weigh nothing.
  auto pixels = static_cast<int>(dense.vectors * 8 / kChannels + 9);
  auto firstOf = [&](int d) { return columns.first[std::min(d, width - 1)]; };
  dense.weightStride = static_cast<std::size_t>(pixels);
  dense.weights.assign(dense.weightStride * kDenseTaps, 0.0f);
  for (int d = 0; d < width; ++d) {
    for (int k = 0; k < columns.taps; ++k) {
      dense.weights[k * dense.weightStride + d] = columns.weights[static_cast<std::size_t>(d) * columns.taps + k];
    }
  }
  dense.windows.resize(static_cast<std::size_t>(dense.vectors) * 2);
  dense.kinds.resize(dense.vectors);
  dense.tailVector = dense.vectors;
  for (int i = 0; i < dense.vectors; ++i) {
    int distances[2];
    for (int half = 0; half < 2; ++half) {
      int value = i * 8 + half * 4;
      int first = firstOf(value / kChannels);
      distances[half] = firstOf((value + 3) / kChannels) - first;
      if (distances[half] < 0 || distances[half] > 2) return std::nullopt;
      dense.windows[static_cast<std::size_t>(i) * 2 + half] = first * kChannels;
      if (dense.tailVector == dense.vectors && first * kChannels + 16 > sourceWidth * kChannels) dense.tailVector = i;
    }
    dense.kinds[i] = static_cast<std::uint8_t>(denseKind(i % 3, distances[0], distances[1]));
  }
  if (dense.tailVector < dense.vectors) {
    dense.tailOrigin = *std::min_element(dense.windows.begin() + dense.tailVector * 2, dense.windows.end());
  }
  std::vector<int> seen(kDenseKinds * kDenseKinds, -1);
  for (int v = 0; v < dense.vectors / 2; ++v) {
    int pair = dense.kinds[2 * v] * kDenseKinds + dense.kinds[2 * v + 1];
    if (seen[pair] < 0) {
      seen[pair] = static_cast<int>(dense.wideMasks.size() / kDenseTaps);
      for (int k = 0; k < kDenseTaps; ++k) {
        WideMask& mask = dense.wideMasks.emplace_back();
        std::memcpy(mask.bytes, kDenseMasks.bytes[dense.kinds[2 * v]][k], 32);
        std::memcpy(mask.bytes + 32, kDenseMasks.bytes[dense.kinds[2 * v + 1]][k], 32);
      }
    }
    dense.wideKinds.push_back(static_cast<std::uint16_t>(seen[pair]));
  }
  return dense;
}

template <int kTaps>
__attribute__((target("avx2"))) inline void denseVector(const std::uint8_t* upper, const std::uint8_t* lower, int near,
                                                        int far, const __m256i* masks, __m256i permute,
                                                        const float* weights, std::size_t stride, float* upperOut,
                                                        float* lowerOut) {
  __m256i up =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + near))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + far)), 1);
  __m256i down =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + near))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + far)), 1);
  __m256 weight = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(weights)), permute);
  __m256i mask = _mm256_load_si256(masks);
  __m256 upperSum = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(up, mask)), weight);
  __m256 lowerSum = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(down, mask)), weight);
  for (int k = 1; k < kTaps; ++k) {
    weight = _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(weights + k * stride)), permute);
    mask = _mm256_load_si256(masks + k);
    upperSum = _mm256_add_ps(upperSum, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(up, mask)), weight));
    lowerSum = _mm256_add_ps(lowerSum, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(down, mask)), weight));
  }
  _mm256_storeu_ps(upperOut, upperSum);
  _mm256_storeu_ps(lowerOut, lowerSum);
}

// Vectors [from, to), whose windows are read at upper/lower + (window - origin).
template <int kTaps>
__attribute__((target("avx2"))) void filterPairDense(const std::uint8_t* upper, const std::uint8_t* lower, int origin,
                                                     const DenseColumns& dense, int from, int to, float* const out[2]) {
  const int* windows = dense.windows.data();
  const std::uint8_t* kinds = dense.kinds.data();
  const float* weights = dense.weights.data();
  const std::size_t stride = dense.weightStride;
  float* const upperOut = out[0];
  float* const lowerOut = out[1];
  const auto* permutes = reinterpret_cast<const __m256i*>(kDensePermutes.lanes);
  const auto* masks = reinterpret_cast<const __m256i*>(kDenseMasks.bytes);
  auto step = [&](int i, __m256i permute) __attribute__((always_inline)) {
    denseVector<kTaps>(upper, lower, windows[2 * i] - origin, windows[2 * i + 1] - origin,
                       masks + kinds[i] * kDenseTaps, permute, weights + i * 8 / kChannels, stride, upperOut + i * 8,
                       lowerOut + i * 8);
  };
  int i = from;
  for (; i < to && i % 3 != 0; ++i) step(i, _mm256_load_si256(permutes + i % 3));
  // Three vectors are eight destination pixels; their lanes' pixels repeat, so the permutes stay in registers.
  const __m256i permute0 = _mm256_load_si256(permutes);
  const __m256i permute1 = _mm256_load_si256(permutes + 1);
  const __m256i permute2 = _mm256_load_si256(permutes + 2);
  for (; i + 3 <= to; i += 3) {
    step(i, permute0);
    step(i + 1, permute1);
    step(i + 2, permute2);
  }
  for (; i < to; ++i) step(i, _mm256_load_si256(permutes + i % 3));
}

// The same per lane with sixteen values a vector: two of the eight-value vectors side by side, their shuffles
// joined, so that one instruction does the work of two. Only the lane count changes.
__attribute__((target("avx512f,avx512bw"))) inline __m512i loadQuarters(const std::uint8_t* row, const int* windows,
                                                                        int origin) {
  auto quarter = [&](int q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (windows[q] - origin))); };
  __m512i vector = _mm512_castsi128_si512(quarter(0));
  vector = _mm512_inserti32x4(vector, quarter(1), 1);
  vector = _mm512_inserti32x4(vector, quarter(2), 2);
  return _mm512_inserti32x4(vector, quarter(3), 3);
}

// Sixteen-value vectors [from, to), that is eight-value vectors [2 from, 2 to).
template <int kTaps>
__attribute__((target("avx512f,avx512bw"))) void filterPairDenseWide(const std::uint8_t* upper,
                                                                     const std::uint8_t* lower, int origin,
                                                                     const DenseColumns& dense, int from, int to,
                                                                     float* const out[2]) {
  const auto* masks = reinterpret_cast<const __m512i*>(dense.wideMasks.data());
  const std::uint16_t* kinds = dense.wideKinds.data();
  const int* windows = dense.windows.data();
  const float* weights = dense.weights.data();
  const std::size_t stride = dense.weightStride;
  float* const upperOut = out[0];
  float* const lowerOut = out[1];
  // Per phase (the vector's index modulo 3), the destination pixel of each lane, counted from the vector's first.
  __m512i permutes[3];
  for (int phase = 0; phase < 3; ++phase) {
    alignas(64) std::int32_t lanes[16];
    for (int j = 0; j < 16; ++j) lanes[j] = (phase + j) / 3;
    permutes[phase] = _mm512_load_si512(lanes);
  }
  for (int v = from; v < to; ++v) {
    const int* quarters = windows + 4 * v;
    __m512i up = loadQuarters(upper, quarters, origin);
    __m512i down = loadQuarters(lower, quarters, origin);
    const __m512i permute = permutes[v % 3];
    const float* w = weights + v * 16 / kChannels;
    const __m512i* mask = masks + kinds[v] * kDenseTaps;
    __m512 weight = _mm512_permutexvar_ps(permute, _mm512_castps256_ps512(_mm256_loadu_ps(w)));
    __m512 upperSum = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_shuffle_epi8(up, mask[0])), weight);
    __m512 lowerSum = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_shuffle_epi8(down, mask[0])), weight);
    for (int k = 1; k < kTaps; ++k) {
      weight = _mm512_permutexvar_ps(permute, _mm512_castps256_ps512(_mm256_loadu_ps(w + k * stride)));
      upperSum = _mm512_add_ps(upperSum, _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_shuffle_epi8(up, mask[k])), weight));
      lowerSum = _mm512_add_ps(lowerSum, _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_shuffle_epi8(down, mask[k])), weight));
    }
    _mm512_storeu_ps(upperOut + v * 16, upperSum);
    _mm512_storeu_ps(lowerOut + v * 16, lowerSum);
  }
}

// `out` rows hold at least dense.vectors * 8 values; `tail` is scratch space for the copy of the rows' ends.
__attribute__((target("avx2"))) void filterPairDenseAvx2(const std::uint8_t* upper, const std::uint8_t* lower,
                                                         int sourceWidth, int taps, bool wide,
                                                         const DenseColumns& dense, std::vector<std::uint8_t>& tail,
                                                         float* const out[2]) {
  auto run = taps == 2 ? filterPairDense<2> : filterPairDense<kDenseTaps>;
  int from = 0;
  if (wide) {
    int vectors = dense.tailVector / 2;
    (taps == 2 ? filterPairDenseWide<2> : filterPairDenseWide<kDenseTaps>)(upper, lower, 0, dense, 0, vectors, out);
    from = vectors * 2;
  }
  run(upper, lower, 0, dense, from, dense.tailVector, out);
  if (dense.tailVector == dense.vectors) return;
  // The tail's windows start a few pixels before the row's end; its copy is zero past the end.
  auto bytes = static_cast<std::size_t>(sourceWidth * kChannels - dense.tailOrigin);
  tail.assign(2 * (bytes + 16), 0);
  std::memcpy(tail.data(), upper + dense.tailOrigin, bytes);
  std::memcpy(tail.data() + bytes + 16, lower + dense.tailOrigin, bytes);
  run(tail.data(), tail.data() + bytes + 16, dense.tailOrigin, dense, dense.tailVector, dense.vectors, out);
}

// Two source rows to the interleaved pair layout, two pixels (upper, lower) a vector; for spans too long for the
// direct kernel.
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
                                                   std::size_t from, std::size_t values, std::uint8_t* out) {
  std::size_t i = from;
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

// Sixty-four values a step, the same way.
__attribute__((target("avx512f,avx512bw"))) void blendRowsAvx512(const float* const* lines, const float* weights,
                                                                 int count, std::size_t values, std::uint8_t* out) {
  std::size_t i = 0;
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  for (; i + 64 <= values && count > 0; i += 64) {
    __m512 weight = _mm512_set1_ps(weights[0]);
    const float* line = lines[0] + i;
    __m512 sum0 = _mm512_mul_ps(weight, _mm512_loadu_ps(line));
    __m512 sum1 = _mm512_mul_ps(weight, _mm512_loadu_ps(line + 16));
    __m512 sum2 = _mm512_mul_ps(weight, _mm512_loadu_ps(line + 32));
    __m512 sum3 = _mm512_mul_ps(weight, _mm512_loadu_ps(line + 48));
    for (int k = 1; k < count; ++k) {
      weight = _mm512_set1_ps(weights[k]);
      line = lines[k] + i;
      sum0 = _mm512_add_ps(sum0, _mm512_mul_ps(weight, _mm512_loadu_ps(line)));
      sum1 = _mm512_add_ps(sum1, _mm512_mul_ps(weight, _mm512_loadu_ps(line + 16)));
      sum2 = _mm512_add_ps(sum2, _mm512_mul_ps(weight, _mm512_loadu_ps(line + 32)));
      sum3 = _mm512_add_ps(sum3, _mm512_mul_ps(weight, _mm512_loadu_ps(line + 48)));
    }
    __m512i low = _mm512_packs_epi32(_mm512_cvtps_epi32(sum0), _mm512_cvtps_epi32(sum1));
    __m512i high = _mm512_packs_epi32(_mm512_cvtps_epi32(sum2), _mm512_cvtps_epi32(sum3));
    __m512i bytes = _mm512_permutexvar_epi32(order, _mm512_packus_epi16(low, high));
    _mm512_storeu_si512(out + i, bytes);
  }
  blendRowsAvx2(lines, weights, count, i, values, out);
}

bool hasAvx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

bool hasAvx512() {
  static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return supported;
}
#else
bool hasAvx2() {
  return false;
}

bool hasAvx512() {
  return false;
}
#endif

cv::Mat shrinkBgr(const cv::Mat& source, cv::Size size, double scaleX, double scaleY, AreaResizeKernels kernels) {
  AxisSpans columns = areaSpans(source.cols, size.width, scaleX);
  AxisSpans rows = areaSpans(source.rows, size.height, scaleY);
  const std::size_t values = static_cast<std::size_t>(size.width) * kChannels;
  const bool avx2 = kernels != AreaResizeKernels::kBaseline && hasAvx2();
  const bool avx512 = kernels == AreaResizeKernels::kBest && hasAvx512();
#if defined(TAVO_AREA_AVX2)
  const std::optional<DenseColumns> dense = avx2 ? denseColumns(columns, source.cols) : std::nullopt;
  std::vector<std::uint8_t> tail;
#endif
  std::vector<Lanes> columnWeights(avx2 ? 0 : columns.weights.size());
  for (std::size_t i = 0; i < columnWeights.size(); ++i) columnWeights[i] = Lanes{} + columns.weights[i];

  // Two widened source rows, interleaved, with zero pixels past the end for the padded taps.
  std::vector<float> sourcePair(static_cast<std::size_t>(source.cols + columns.taps) * 8, 0.0f);
  // The filtered source rows the current destination row needs, and the one filtered with its last, by source
  // row modulo their number; one spare value for the last pixel's fourth lane, or the dense kernel's last vector.
  const int ring = rows.taps + 1;
  std::size_t stride = values + 1;
#if defined(TAVO_AREA_AVX2)
  if (dense) stride = std::max(stride, static_cast<std::size_t>(dense->vectors) * 8);
#endif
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
      if (dense) {
        filterPairDenseAvx2(upper, lower, source.cols, columns.taps, avx512, *dense, tail, out);
        continue;
      }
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
    if (avx512) {
      blendRowsAvx512(lines.data(), weights, count, values, row);
      continue;
    }
    if (avx2) {
      blendRowsAvx2(lines.data(), weights, count, 0, values, row);
      continue;
    }
#endif
    blendRows(lines.data(), weights, count, 0, values, row);
  }
  return result;
}

// OpenCV takes a separate integer path when both factors are whole numbers (its test, to the letter); its
// rounding differs from the weighted one.
bool isWholeFactor(double scaleX, double scaleY) {
  double stepX = 1.0 / scaleX;
  double stepY = 1.0 / scaleY;
  return std::abs(stepX - cv::saturate_cast<int>(stepX)) < DBL_EPSILON &&
         std::abs(stepY - cv::saturate_cast<int>(stepY)) < DBL_EPSILON;
}

// That integer path for a picture that is a whole number of blocks (a 3840x2160 camera to 1280x720, about three
// times faster than OpenCV's on one core): each destination value is the sum of its block times 1 / area in
// float, rounded half to even, as OpenCV computes it. Two by two blocks stay with OpenCV, whose own kernel for
// them is faster and rounds differently. Sums are kept in 16 bits, so blocks hold at most 256 pixels. The rows
// of a block are summed with vectors, the columns per destination pixel.
constexpr int kLargestWholeBlock = 256;

cv::Mat shrinkWholeBgr(const cv::Mat& source, int stepX, int stepY) {
  cv::Size size(source.cols / stepX, source.rows / stepY);
  const std::size_t sourceValues = static_cast<std::size_t>(source.cols) * kChannels;
  const std::size_t values = static_cast<std::size_t>(size.width) * kChannels;
  const float scale = 1.f / static_cast<float>(stepX * stepY);
  std::vector<std::uint16_t> rowSums(sourceValues);
  std::vector<std::uint16_t> sums(values);
  cv::Mat result(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    std::size_t i = 0;
    const auto* first = source.ptr<std::uint8_t>(y * stepY);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= sourceValues; i += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i));
      __m128i low = _mm_unpacklo_epi8(bytes, zero);
      __m128i high = _mm_unpackhi_epi8(bytes, zero);
      for (int r = 1; r < stepY; ++r) {
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.ptr<std::uint8_t>(y * stepY + r) + i));
        low = _mm_add_epi16(low, _mm_unpacklo_epi8(bytes, zero));
        high = _mm_add_epi16(high, _mm_unpackhi_epi8(bytes, zero));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rowSums.data() + i), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rowSums.data() + i + 8), high);
    }
#endif
    for (; i < sourceValues; ++i) {
      int sum = 0;
      for (int r = 0; r < stepY; ++r) sum += source.ptr<std::uint8_t>(y * stepY + r)[i];
      rowSums[i] = static_cast<std::uint16_t>(sum);
    }
    for (int d = 0; d < size.width; ++d) {
      const std::uint16_t* block = rowSums.data() + static_cast<std::size_t>(d) * stepX * kChannels;
      unsigned blue = 0, green = 0, red = 0;
      for (int m = 0; m < stepX; ++m, block += kChannels) {
        blue += block[0];
        green += block[1];
        red += block[2];
      }
      std::uint16_t* out = sums.data() + static_cast<std::size_t>(d) * kChannels;
      out[0] = static_cast<std::uint16_t>(blue);
      out[1] = static_cast<std::uint16_t>(green);
      out[2] = static_cast<std::uint16_t>(red);
    }
    auto* row = result.ptr<std::uint8_t>(y);
    i = 0;
#if defined(__SSE2__)
    const __m128 factor = _mm_set1_ps(scale);
    for (; i + 16 <= values; i += 16) {
      __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums.data() + i));
      __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums.data() + i + 8));
      auto rounded = [&](__m128i words, bool upper) {
        __m128i ints = upper ? _mm_unpackhi_epi16(words, zero) : _mm_unpacklo_epi16(words, zero);
        return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(ints), factor));
      };
      low = _mm_packs_epi32(rounded(low, false), rounded(low, true));
      high = _mm_packs_epi32(rounded(high, false), rounded(high, true));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < values; ++i) {
      row[i] = toByte(static_cast<float>(sums[i]) * scale);
    }
  }
  return result;
}

}  // namespace

cv::Mat resizeArea(const cv::Mat& source, double scaleX, double scaleY, AreaResizeKernels kernels) {
  if (source.type() == CV_8UC3 && scaleX > 0 && scaleY > 0 && scaleX <= 1 && scaleY <= 1) {
    cv::Size size(cv::saturate_cast<int>(source.cols * scaleX), cv::saturate_cast<int>(source.rows * scaleY));
    if (!size.empty() && size != source.size()) {
      if (!isWholeFactor(scaleX, scaleY)) return shrinkBgr(source, size, 1.0 / scaleX, 1.0 / scaleY, kernels);
      int stepX = cv::saturate_cast<int>(1.0 / scaleX);
      int stepY = cv::saturate_cast<int>(1.0 / scaleY);
      // Partial blocks at the edges are OpenCV's to weigh.
      if (size.width * stepX == source.cols && size.height * stepY == source.rows && (stepX != 2 || stepY != 2) &&
          stepX * stepY <= kLargestWholeBlock) {
        return shrinkWholeBgr(source, stepX, stepY);
      }
    }
  }
  cv::Mat resized;
  cv::resize(source, resized, cv::Size(), scaleX, scaleY, cv::INTER_AREA);
  return resized;
}

}  // namespace tavo::input
