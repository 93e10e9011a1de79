#include "tracking/sort/box_kalman_filter.h"

#include <array>
#include <cmath>
#include <utility>

namespace tavo::tracking::sort {
namespace {

constexpr int kStates = BoxKalmanFilter::kStates;
constexpr int kMeasurements = BoxKalmanFilter::kMeasurements;

// The transition matrix by rows, only where it is not zero: centre and aspect ratio stay, the centre moves by its
// full rate and the area by a tenth of its rate per step; the rates decay by 1 % (centre) and 4 % (area).
struct Entry {
  int column;
  float value;
};
struct TransitionRow {
  std::array<Entry, 2> entries;
  int count;
};
constexpr std::array<TransitionRow, kStates> kTransition = {{
    {{{{0, 1.0f}, {4, 1.0f}}}, 2},
    {{{{1, 1.0f}, {5, 1.0f}}}, 2},
    {{{{2, 1.0f}, {6, 0.1f}}}, 2},
    {{{{3, 1.0f}, {0, 0.0f}}}, 1},
    {{{{4, 0.99f}, {0, 0.0f}}}, 1},
    {{{{5, 0.99f}, {0, 0.0f}}}, 1},
    {{{{6, 0.96f}, {0, 0.0f}}}, 1},
}};

// Row `row` of the transition matrix times the column vector `column(k)`, summed in double.
template <typename Column>
double transitionTimes(int row, Column column) {
  const TransitionRow& transition = kTransition[row];
  double sum = 0.0;
  for (int e = 0; e < transition.count; ++e) {
    sum += static_cast<double>(transition.entries[e].value) * static_cast<double>(column(transition.entries[e].column));
  }
  return sum;
}

// Solves S X = B in double by Gaussian elimination with partial pivoting; S is the innovation covariance
// (symmetric, positive definite: the error covariance plus 5 on the diagonal), B has one column per state.
using Innovation = cv::Matx<double, kMeasurements, kMeasurements>;
using Rows = cv::Matx<double, kMeasurements, kStates>;

Rows solve(Innovation s, Rows b) {
  for (int pivot = 0; pivot < kMeasurements; ++pivot) {
    int best = pivot;
    for (int r = pivot + 1; r < kMeasurements; ++r) {
      if (std::abs(s(r, pivot)) > std::abs(s(best, pivot))) best = r;
    }
    if (best != pivot) {
      for (int c = 0; c < kMeasurements; ++c) std::swap(s(pivot, c), s(best, c));
      for (int c = 0; c < kStates; ++c) std::swap(b(pivot, c), b(best, c));
    }
    for (int r = pivot + 1; r < kMeasurements; ++r) {
      const double factor = s(r, pivot) / s(pivot, pivot);
      for (int c = pivot; c < kMeasurements; ++c) s(r, c) -= factor * s(pivot, c);
      for (int c = 0; c < kStates; ++c) b(r, c) -= factor * b(pivot, c);
    }
  }
  for (int r = kMeasurements - 1; r >= 0; --r) {
    for (int c = 0; c < kStates; ++c) {
      double value = b(r, c);
      for (int k = r + 1; k < kMeasurements; ++k) value -= s(r, k) * b(k, c);
      b(r, c) = value / s(r, r);
    }
  }
  return b;
}

}  // namespace

BoxKalmanFilter::BoxKalmanFilter(const State& state) : state_(state) {}

BoxKalmanFilter::Covariance BoxKalmanFilter::transitionMatrix() {
  Covariance matrix = Covariance::zeros();
  for (int row = 0; row < kStates; ++row) {
    for (int e = 0; e < kTransition[row].count; ++e) {
      matrix(row, kTransition[row].entries[e].column) = kTransition[row].entries[e].value;
    }
  }
  return matrix;
}

const BoxKalmanFilter::State& BoxKalmanFilter::predict() {
  // x = F x; P = (F P) F^T + Q, each product rounded to single precision as the filter stores it.
  const State previous = state_;
  for (int i = 0; i < kStates; ++i) {
    state_[i] = static_cast<float>(transitionTimes(i, [&](int k) { return previous[k]; }));
  }
  Covariance transitioned;
  for (int i = 0; i < kStates; ++i) {
    for (int j = 0; j < kStates; ++j) {
      transitioned(i, j) = static_cast<float>(transitionTimes(i, [&](int k) { return errorCovariance_(k, j); }));
    }
  }
  for (int i = 0; i < kStates; ++i) {
    for (int j = 0; j < kStates; ++j) {
      const double noise = i == j ? static_cast<double>(kProcessNoise) : 0.0;
      errorCovariance_(i, j) =
          static_cast<float>(transitionTimes(j, [&](int k) { return transitioned(i, k); }) + noise);
    }
  }
  return state_;
}

const BoxKalmanFilter::State& BoxKalmanFilter::correct(const Measurement& measurement) {
  // The measurement matrix picks the first four states, so H P is the first four rows of P and H P H^T + R
  // their first four columns plus the noise.
  Innovation innovationCovariance;
  Rows measuredRows;
  for (int r = 0; r < kMeasurements; ++r) {
    for (int c = 0; c < kMeasurements; ++c) {
      const float noise = r == c ? kMeasurementNoise : 0.0f;
      innovationCovariance(r, c) = static_cast<double>(errorCovariance_(r, c) + noise);
    }
    for (int c = 0; c < kStates; ++c) measuredRows(r, c) = static_cast<double>(errorCovariance_(r, c));
  }
  // Gain K = (S^-1 H P)^T, kept in single precision like the filter's own.
  const Rows solved = solve(innovationCovariance, measuredRows);
  cv::Matx<float, kStates, kMeasurements> gain;
  for (int r = 0; r < kMeasurements; ++r) {
    for (int c = 0; c < kStates; ++c) gain(c, r) = static_cast<float>(solved(r, c));
  }
  std::array<double, kMeasurements> residual{};
  for (int r = 0; r < kMeasurements; ++r) {
    residual[r] = static_cast<double>(static_cast<float>(static_cast<double>(measurement[r]) - state_[r]));
  }
  for (int i = 0; i < kStates; ++i) {
    double correction = 0.0;
    for (int r = 0; r < kMeasurements; ++r) correction += static_cast<double>(gain(i, r)) * residual[r];
    state_[i] = static_cast<float>(correction + static_cast<double>(state_[i]));
  }
  // P = P - K H P, from the prediction's P.
  const Covariance predicted = errorCovariance_;
  for (int i = 0; i < kStates; ++i) {
    for (int c = 0; c < kStates; ++c) {
      double reduction = 0.0;
      for (int r = 0; r < kMeasurements; ++r) reduction += static_cast<double>(gain(i, r)) * predicted(r, c);
      errorCovariance_(i, c) = static_cast<float>(static_cast<double>(predicted(i, c)) - reduction);
    }
  }
  return state_;
}

}  // namespace tavo::tracking::sort
