#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace tavo::testing {

// Pearson's correlation of two equally long series: how closely a camera's course follows what it should follow.
// 0 when either series does not vary.
inline double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const auto n = static_cast<double>(a.size());
  double meanA = 0;
  double meanB = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    meanA += a[i] / n;
    meanB += b[i] / n;
  }
  double covariance = 0;
  double varianceA = 0;
  double varianceB = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    covariance += (a[i] - meanA) * (b[i] - meanB);
    varianceA += (a[i] - meanA) * (a[i] - meanA);
    varianceB += (b[i] - meanB) * (b[i] - meanB);
  }
  return varianceA > 0 && varianceB > 0 ? covariance / std::sqrt(varianceA * varianceB) : 0.0;
}

}  // namespace tavo::testing
