// Any bytes as an uploaded preview picture: the size its header declares is read before anything is decoded, and
// a file that passes the bound must decode to no more pixels than it declared.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <span>
#include <vector>

#include "core/image_header.h"

namespace {

// The bound of preview uploads.
constexpr std::uint64_t kMaxPixels = 4096 * 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto declared = tavo::core::readImageDimensions(std::span<const std::uint8_t>(data, size));
  if (!declared) return 0;
  if (declared->width == 0 || declared->height == 0) std::abort();
  if (declared->pixels() > kMaxPixels) return 0;
  cv::Mat picture;
  try {
    picture = cv::imdecode(std::vector<std::uint8_t>(data, data + size), cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return 0;
  }
  if (!picture.empty() && static_cast<std::uint64_t>(picture.cols) * picture.rows > declared->pixels()) std::abort();
  return 0;
}
