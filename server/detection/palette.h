#pragma once

#include <opencv2/core/types.hpp>

namespace tavo::detection {

// The named colours that every debug and preview drawing shares, in BGR order; the fourth component is ignored on
// three-channel images.
struct Palette {
  static inline const cv::Scalar RED{53, 57, 229, 255};
  static inline const cv::Scalar GREY{231, 231, 231, 255};
  static inline const cv::Scalar WHITE{255, 255, 255, 255};
  static inline const cv::Scalar WHITE_TRANSPARENT{255, 255, 255, 127.5};
  static inline const cv::Scalar BLUE{147, 53, 40, 255};
  static inline const cv::Scalar GREEN{47, 139, 85, 255};
  static inline const cv::Scalar DARK_GREEN{0, 128, 0, 255};
  static inline const cv::Scalar ORANGE{0, 165, 255, 255};
  static inline const cv::Scalar YELLOW{0, 255, 255, 255};
  static inline const cv::Scalar PURPLE{255, 0, 255, 255};
};

}  // namespace tavo::detection
