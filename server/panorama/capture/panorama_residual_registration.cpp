/*
 * Turns feature matches between neighbouring frames into one small correction per frame, so that
 * all overlaps agree as well as possible at once. Control runs from refine, which takes the shared
 * lock, through refineLocked: shrink the frames, match pairs, check connectivity, pick an anchor,
 * solve, then test the solution. Connectivity has to be established before the solve, because a
 * group of frames with no link to the anchor would be held by nothing but the tiny regularisation.
 * Refusals come back as a result without transforms, while exceptions from matching or elimination
 * pass through to the caller.
 */
#include "panorama/capture/panorama_residual_registration.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <stdexcept>

#include "core/logging.h"

namespace tavo::panorama {
namespace {

const core::Logger& logger() {
  static const core::Logger instance("tavo.panorama");
  return instance;
}

constexpr double kWorkingWidth = 960.0;
constexpr double kWorkingHeight = 540.0;
// Multiplies the total constraint weight to hold the anchor near zero without removing its row
// from the system. With one constraint of weight 1 the anchor's diagonal grows by 1000.
constexpr double kAnchorWeightFactor = 1000.0;
// Added to every diagonal entry, which pulls each correction very slightly towards zero: a
// measured shift of 10 with weight 1 solves to about 9.99999.
constexpr double kRegularisation = 1e-6;
constexpr double kSingularPivot = 1e-12;

// The message serves as both the sole diagnostic and the result message, so edge notes gathered
// before a refusal are dropped. The empty transform list marks the refusal.
PanoramaResidualResult declined(const std::string& message) {
  return PanoramaResidualResult{{}, {message}, message};
}

// Closes every working frame on the way out, failures included.
struct WorkingFrames {
  std::vector<PanoramaResidualWorkingFrame> frames;
  ~WorkingFrames() {
    for (auto& frame : frames) frame.close();
  }
};

// The numbering must match the order in which solve rebuilds a transform from its four solution
// vectors. Any k other than 0, 1 or 2 yields the log scale.
double component(const PanoramaResidualTransform& t, int k) {
  switch (k) {
    case 0:
      return t.translationX;
    case 1:
      return t.translationY;
    case 2:
      return t.rotation;
    default:
      return t.logScale;
  }
}

double squaredDistance(cv::Point2d a, cv::Point2d b) {
  double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

PanoramaResidualResult ConstrainedResidualRegistration::refine(
    const std::vector<PanoramaResidualProjectedFrame>& frames, bool fullPan) {
  // This test comes before the first frame is read and before the lock is taken, so an empty list
  // is accepted and a skipped call never waits for another registration.
  if (frames.size() < 2) return declined("Residual registration skipped for a single-frame panorama");
  const auto canvas = frames.front().canvas;
  // The limit of 1.0 means frames are shrunk but never enlarged. A 1920 by 1080 canvas gives 0.5,
  // while 400 by 220 stays at 1.
  double scale = std::min({1.0, kWorkingWidth / canvas.width, kWorkingHeight / canvas.height});
  // The detector and matcher are shared through the primitives, so the lock spans the whole run.
  // The guard also releases it when matching or solving throws.
  std::lock_guard lock(primitives_.mutex());
  return refineLocked(frames, fullPan, scale, primitives_);
}

PanoramaResidualResult ConstrainedResidualRegistration::refineLocked(
    const std::vector<PanoramaResidualProjectedFrame>& frames, bool fullPan, double workingScale,
    PanoramaRegistrationPrimitives& primitives) {
  WorkingFrames working;
  working.frames.reserve(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The index passed on is the position in the input list, which keeps the returned transforms
    // in input order.
    working.frames.push_back(PanoramaResidualWorkingFrame::from(static_cast<std::int32_t>(i), frames[i], workingScale));
  }
  auto pairs = residual::adjacencyPairs(working.frames, fullPan);
  std::vector<PanoramaResidualConstraint> constraints;
  std::vector<std::string> notes;
  for (const auto& pair : pairs) {
    // A pair without a usable match is noted and passed over. The frames it joins can still be
    // linked through other pairs, which the connectivity check decides.
    auto constraint = residual::match(*pair.first, *pair.second, primitives.detector(), primitives.matcher());
    if (!constraint) {
      notes.push_back(cell(*pair.first) + "-" + cell(*pair.second) + " used telemetry-only alignment");
      continue;
    }
    TAVO_LOG_DEBUG(logger(), "Panorama residual edge %s-%s: inliers=%d, ratio=%.3f, error=%.3f, confidence=%.3f",
                   cell(*pair.first), cell(*pair.second), constraint->inlierCount, constraint->inlierRatio,
                   constraint->residualError, constraint->confidence);
    constraints.push_back(std::move(*constraint));
  }
  auto n = static_cast<std::int32_t>(working.frames.size());
  if (!connected(n, constraints)) {
    return declined("Residual registration could not connect grid cells " +
                    disconnectedCells(working.frames, constraints) + "; using telemetry-only projection");
  }
  auto anchor = bestAnchor(n, constraints);
  auto solution = solve(n, constraints, anchor);
  // Both acceptance tests work in working-frame pixels, so they have to run before the
  // translations are scaled back to the canvas.
  if (!qualityGate(solution, constraints)) {
    return declined("Residual registration did not improve its matched-feature error; using telemetry-only projection");
  }
  // One excessive correction rejects the whole solution, since the corrections were solved
  // together and depend on each other. Small pairwise shifts can add up along a chain of frames.
  for (const auto& correction : solution) {
    if (!withinAbsoluteLimits(correction)) {
      return declined(
          "Global residual solution exceeded conservative correction limits; using telemetry-only "
          "projection");
    }
  }
  // Translations are measured in pixels and grow with the canvas: at a working scale of 0.5, a
  // shift of -3 becomes -6. Rotation and log scale do not depend on resolution and stay as solved.
  for (auto& correction : solution) {
    correction.translationX *= 1.0 / workingScale;
    correction.translationY *= 1.0 / workingScale;
  }
  auto message = "Applied constrained residual registration using " + std::to_string(constraints.size()) + " of " +
                 std::to_string(pairs.size()) + " adjacent overlaps (anchor " + cell(working.frames[anchor]) + ")";
  return PanoramaResidualResult{std::move(solution), std::move(notes), std::move(message)};
}

std::string ConstrainedResidualRegistration::cell(const PanoramaResidualWorkingFrame& frame) {
  return "(" + std::to_string(frame.row()) + "," + std::to_string(frame.column()) + ")";
}

// Breadth-first search from frame 0 that follows each constraint in both directions, so which
// frame is named first does not matter.
std::set<std::int32_t> ConstrainedResidualRegistration::reachable(
    std::int32_t frameCount, const std::vector<PanoramaResidualConstraint>& constraints) {
  std::set<std::int32_t> visited;
  if (frameCount <= 0) return visited;
  std::deque<std::int32_t> queue{0};
  visited.insert(0);
  while (!queue.empty()) {
    auto frame = queue.front();
    queue.pop_front();
    for (const auto& constraint : constraints) {
      std::int32_t other;
      if (constraint.first == frame) {
        other = constraint.second;
      } else if (constraint.second == frame) {
        other = constraint.first;
      } else {
        continue;
      }
      // The insertion succeeds once per frame, so cycles and duplicate constraints cannot queue a
      // frame again and the search ends.
      if (other >= 0 && visited.insert(other).second) queue.push_back(other);
    }
  }
  return visited;
}

bool ConstrainedResidualRegistration::connected(std::int32_t frameCount,
                                                const std::vector<PanoramaResidualConstraint>& constraints) {
  // With zero frames the reached set is empty and the sizes agree, so an empty graph counts as
  // connected.
  return static_cast<std::int32_t>(reachable(frameCount, constraints).size()) == frameCount;
}

std::string ConstrainedResidualRegistration::disconnectedCells(
    const std::vector<PanoramaResidualWorkingFrame>& frames,
    const std::vector<PanoramaResidualConstraint>& constraints) {
  auto reached = reachable(static_cast<std::int32_t>(frames.size()), constraints);
  std::string text = "[";
  bool first = true;
  for (const auto& frame : frames) {
    if (reached.contains(frame.index())) continue;
    if (!first) text += ", ";
    first = false;
    text += cell(frame);
  }
  return text + "]";
}

std::int32_t ConstrainedResidualRegistration::bestAnchor(std::int32_t frameCount,
                                                         const std::vector<PanoramaResidualConstraint>& constraints) {
  if (frameCount < 2) return 0;
  std::vector<double> strength(frameCount, 0.0);
  for (const auto& constraint : constraints) {
    // Endpoints outside the frame range add nothing, while the other end of the same constraint
    // still gets its confidence.
    if (constraint.first >= 0 && constraint.first < frameCount) strength[constraint.first] += constraint.confidence;
    if (constraint.second >= 0 && constraint.second < frameCount) strength[constraint.second] += constraint.confidence;
  }
  std::int32_t centre = (frameCount - 1) / 2;
  std::int32_t best = 0;
  for (std::int32_t i = 1; i < frameCount; ++i) {
    // A NaN strength is neither greater than nor equal to another, so it cannot displace the
    // current best. If frame 0 itself is NaN, nothing displaces it.
    if (strength[i] > strength[best]) {
      best = i;
    } else if (strength[i] == strength[best] && std::abs(i - centre) < std::abs(best - centre)) {
      best = i;
    }
  }
  return best;
}

// Minimises the weighted squares of (first - second - measured) separately for translation x,
// translation y, rotation and log scale. The four problems share one matrix, a graph Laplacian
// built from the confidences. Both endpoints of each constraint index that matrix directly, so
// they must lie between 0 and frameCount - 1.
std::vector<PanoramaResidualTransform> ConstrainedResidualRegistration::solve(
    std::int32_t frameCount, const std::vector<PanoramaResidualConstraint>& constraints, std::int32_t anchor) {
  const auto n = static_cast<std::size_t>(frameCount);
  std::vector<std::vector<double>> laplacian(n, std::vector<double>(n, 0.0));
  std::vector<std::vector<double>> rightHandSides(4, std::vector<double>(n, 0.0));
  double totalWeight = 0.0;
  for (const auto& constraint : constraints) {
    auto i = static_cast<std::size_t>(constraint.first);
    auto j = static_cast<std::size_t>(constraint.second);
    double w = constraint.confidence;
    totalWeight += w;
    laplacian[i][i] += w;
    laplacian[j][j] += w;
    laplacian[i][j] -= w;
    laplacian[j][i] -= w;
    for (int k = 0; k < 4; ++k) {
      double measured = component(constraint.transform, k);
      // The opposite signs encode first minus second. A measured x shift of 10 with frame 0 as
      // anchor therefore moves frame 1 by about -10.
      rightHandSides[k][i] += w * measured;
      rightHandSides[k][j] -= w * measured;
    }
  }
  // Without this term, adding the same amount to every frame would cost nothing and the Laplacian
  // would be singular. The floor of 1.0 keeps the hold strong when the confidences are tiny.
  laplacian[anchor][anchor] += std::max(totalWeight, 1.0) * kAnchorWeightFactor;
  for (std::size_t f = 0; f < n; ++f) laplacian[f][f] += kRegularisation;
  std::vector<std::vector<double>> solved;
  for (const auto& rightHandSide : rightHandSides) solved.push_back(gaussianSolve(laplacian, rightHandSide));
  std::vector<PanoramaResidualTransform> transforms;
  for (std::size_t f = 0; f < n; ++f) transforms.push_back({solved[0][f], solved[1][f], solved[2][f], solved[3][f]});
  return transforms;
}

std::vector<double> ConstrainedResidualRegistration::gaussianSolve(const std::vector<std::vector<double>>& matrix,
                                                                   const std::vector<double>& rightHandSide) {
  auto a = matrix;
  auto rhs = rightHandSide;
  const std::size_t n = rhs.size();
  for (std::size_t col = 0; col < n; ++col) {
    // Taking the largest remaining entry avoids dividing by zero or by a tiny number. For {{0, 2},
    // {3, 1}} with right side {4, 5}, the rows swap, giving y = 2 and then x = 1.
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < n; ++row) {
      if (std::abs(a[row][col]) > std::abs(a[pivot][col])) pivot = row;
    }
    std::swap(a[col], a[pivot]);
    std::swap(rhs[col], rhs[pivot]);
    // The threshold is absolute, not relative to the size of the matrix entries.
    if (std::abs(a[col][col]) < kSingularPivot) throw std::runtime_error("Residual registration graph is singular");
    for (std::size_t row = col + 1; row < n; ++row) {
      // The factor is taken before the inner loop, because that loop starts at this column and
      // overwrites the entry it is computed from.
      double factor = a[row][col] / a[col][col];
      for (std::size_t k = col; k < n; ++k) a[row][k] -= factor * a[col][k];
      rhs[row] -= factor * rhs[col];
    }
  }
  std::vector<double> x(n, 0.0);
  // Back substitution from the last row up. The decrement inside the condition lets the unsigned
  // index reach 0 without wrapping, and an empty system returns an empty vector.
  for (std::size_t i = n; i-- > 0;) {
    double sum = rhs[i];
    for (std::size_t k = i + 1; k < n; ++k) sum -= a[i][k] * x[k];
    x[i] = sum / a[i][i];
  }
  return x;
}

bool ConstrainedResidualRegistration::qualityGate(const std::vector<PanoramaResidualTransform>& solution,
                                                  const std::vector<PanoramaResidualConstraint>& constraints) {
  double before = 0.0, after = 0.0;
  for (const auto& constraint : constraints) {
    double w = constraint.confidence;
    const auto& first = solution[static_cast<std::size_t>(constraint.first)];
    const auto& second = solution[static_cast<std::size_t>(constraint.second)];
    for (const auto& pair : constraint.matches) {
      before += w * squaredDistance(pair.first, pair.second);
      // Both ends are moved by their own frame's correction, so the sum measures the disagreement
      // left between the two frames, not the distance from the original placement.
      after += w * squaredDistance(first.apply(pair.first), second.apply(pair.second));
    }
  }
  // The first test refuses a solution when there are no matches or they already coincide. A NaN
  // sum fails the comparison and is refused too.
  return before > 1e-9 && after < 0.98 * before;
}

bool ConstrainedResidualRegistration::withinAbsoluteLimits(const PanoramaResidualTransform& transform) {
  bool finite = std::isfinite(transform.translationX) && std::isfinite(transform.translationY) &&
                std::isfinite(transform.rotation) && std::isfinite(transform.logScale);
  return finite && residual::withinPairLimits(transform);
}

}  // namespace tavo::panorama
