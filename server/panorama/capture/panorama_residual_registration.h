#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "panorama/capture/panorama_refinement.h"
#include "panorama/capture/panorama_residual_constraints.h"

namespace tavo::panorama {

// Residual registration by one weighted least-squares solve over the pairwise constraints: one anchor frame stays
// where telemetry put it, every other frame gets the similarity that best explains the measured overlaps. The
// solution is taken only when it lowers the matched-feature error and every correction stays small; otherwise it
// declines and the compositor keeps the telemetry placement.
class ConstrainedResidualRegistration final : public PanoramaResidualRegistration {
 public:
  explicit ConstrainedResidualRegistration(PanoramaRegistrationPrimitives& primitives) : primitives_(primitives) {}

  // PanoramaResidualRegistration
  PanoramaResidualResult refine(const std::vector<PanoramaResidualProjectedFrame>& frames, bool fullPan) override;

  // With the primitives' lock held: working frames, pairs, matching, solve and its acceptance.
  static PanoramaResidualResult refineLocked(const std::vector<PanoramaResidualProjectedFrame>& frames, bool fullPan,
                                             double workingScale, PanoramaRegistrationPrimitives& primitives);

  // "(row,column)".
  static std::string cell(const PanoramaResidualWorkingFrame& frame);
  static std::set<std::int32_t> reachable(std::int32_t frameCount,
                                          const std::vector<PanoramaResidualConstraint>& constraints);
  static bool connected(std::int32_t frameCount, const std::vector<PanoramaResidualConstraint>& constraints);
  // "[(1,0), (1,1)]": the cells frame 0 cannot reach.
  static std::string disconnectedCells(const std::vector<PanoramaResidualWorkingFrame>& frames,
                                       const std::vector<PanoramaResidualConstraint>& constraints);
  // The frame of the greatest summed confidence; ties go to the index nearest the middle, then the lower.
  static std::int32_t bestAnchor(std::int32_t frameCount, const std::vector<PanoramaResidualConstraint>& constraints);
  static std::vector<PanoramaResidualTransform> solve(std::int32_t frameCount,
                                                      const std::vector<PanoramaResidualConstraint>& constraints,
                                                      std::int32_t anchor);
  // Gaussian elimination with partial pivoting; throws std::runtime_error for a singular system.
  static std::vector<double> gaussianSolve(const std::vector<std::vector<double>>& matrix,
                                           const std::vector<double>& rightHandSide);
  // Whether the solution lowers the weighted matched-feature error by more than 2 %.
  static bool qualityGate(const std::vector<PanoramaResidualTransform>& solution,
                          const std::vector<PanoramaResidualConstraint>& constraints);
  static bool withinAbsoluteLimits(const PanoramaResidualTransform& transform);

 private:
  PanoramaRegistrationPrimitives& primitives_;
};

}  // namespace tavo::panorama
