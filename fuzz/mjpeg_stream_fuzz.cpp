// Any multipart body a camera may send, handed over in small pieces as a network would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "input/mjpeg/mjpeg_errors.h"
#include "input/mjpeg/mjpeg_stream.h"

namespace {

class PiecewiseSource final : public tavo::input::ByteSource {
 public:
  PiecewiseSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    auto take = std::min({size, size_ - offset_, static_cast<std::size_t>(1 + offset_ % 61)});
    std::memcpy(buffer, data_ + offset_, take);
    offset_ += take;
    return take;
  }
  void close() override {}

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavo::input::MJPEGStream stream(std::make_unique<PiecewiseSource>(data, size));
  for (int frame = 0; frame < 16; ++frame) {
    try {
      stream.readFrame();
    } catch (const tavo::input::MjpegEndOfStreamError&) {
      break;
    } catch (const std::exception&) {
      // A part without a decodable image: the reader goes on with the next one.
    }
  }
  return 0;
}
