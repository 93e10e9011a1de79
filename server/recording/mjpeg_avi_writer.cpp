#include "recording/mjpeg_avi_writer.h"

#include <array>
#include <limits>

namespace tavo::recording {
namespace {

constexpr std::uint32_t kAvihSize = 56;
constexpr std::uint32_t kStrhSize = 56;
constexpr std::uint32_t kStrfSize = 40;
constexpr std::uint32_t kStrlSize = 4 + (8 + kStrhSize) + (8 + kStrfSize);
constexpr std::uint32_t kHdrlSize = 4 + (8 + kAvihSize) + (8 + kStrlSize);
constexpr std::uint32_t kAviHasIndex = 0x10;
constexpr std::uint32_t kKeyFrame = 0x10;
// The whole file, its last index entry included, must stay countable in the RIFF size.
constexpr std::uint64_t kLargestFile = std::numeric_limits<std::uint32_t>::max();

// Little-endian fields into a byte buffer.
class Bytes {
 public:
  Bytes& fourcc(const char (&code)[5]) {
    bytes_.insert(bytes_.end(), code, code + 4);
    return *this;
  }
  Bytes& u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  Bytes& u16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    return *this;
  }
  const std::vector<std::uint8_t>& data() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

bool writeAt(std::FILE* file, std::uint64_t position, const Bytes& bytes) {
  return std::fseek(file, static_cast<long>(position), SEEK_SET) == 0 &&
         std::fwrite(bytes.data().data(), 1, bytes.data().size(), file) == bytes.data().size();
}

}  // namespace

MjpegAviWriter::~MjpegAviWriter() {
  release();
}

bool MjpegAviWriter::open(const std::filesystem::path& file, int width, int height, int framesPerSecond) {
  release();
  file_ = std::fopen(file.c_str(), "wb");
  if (file_ == nullptr) return false;
  width_ = width;
  height_ = height;
  framesPerSecond_ = framesPerSecond;
  index_.clear();
  largestChunk_ = 0;
  failed_ = false;
  if (!writeHeader()) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

bool MjpegAviWriter::writeHeader() {
  const auto frames = static_cast<std::uint32_t>(index_.size());
  const auto w = static_cast<std::uint32_t>(width_);
  const auto h = static_cast<std::uint32_t>(height_);
  const std::uint64_t indexBytes = 8 + 16 * std::uint64_t{frames};
  const auto riffSize = end_ == 0 ? 0u : static_cast<std::uint32_t>(end_ - 8 + indexBytes);
  const auto moviSize = end_ == 0 ? 4u : static_cast<std::uint32_t>(end_ - moviStart_);
  Bytes header;
  header.fourcc("RIFF").u32(riffSize).fourcc("AVI ");
  header.fourcc("LIST").u32(kHdrlSize).fourcc("hdrl");
  header.fourcc("avih").u32(kAvihSize);
  header
      .u32(static_cast<std::uint32_t>(1'000'000 / framesPerSecond_))      // microseconds per frame
      .u32(largestChunk_ * static_cast<std::uint32_t>(framesPerSecond_))  // bytes per second, at most
      .u32(0)                                                             // padding granularity
      .u32(kAviHasIndex)
      .u32(frames)
      .u32(0)  // initial frames
      .u32(1)  // streams
      .u32(largestChunk_)
      .u32(w)
      .u32(h)
      .u32(0)
      .u32(0)
      .u32(0)
      .u32(0);
  header.fourcc("LIST").u32(kStrlSize).fourcc("strl");
  header.fourcc("strh").u32(kStrhSize);
  header.fourcc("vids").fourcc("MJPG").u32(0).u16(0).u16(0).u32(0);
  header
      .u32(1)                                             // scale
      .u32(static_cast<std::uint32_t>(framesPerSecond_))  // rate: frames per second = rate / scale
      .u32(0)                                             // start
      .u32(frames)                                        // length
      .u32(largestChunk_)
      .u32(std::numeric_limits<std::uint32_t>::max())  // quality: the default
      .u32(0);                                         // sample size: varies
  header.u16(0).u16(0).u16(static_cast<std::uint16_t>(w)).u16(static_cast<std::uint16_t>(h));
  header.fourcc("strf").u32(kStrfSize);
  header.u32(kStrfSize).u32(w).u32(h).u16(1).u16(24).fourcc("MJPG").u32(w * h * 3).u32(0).u32(0).u32(0).u32(0);
  header.fourcc("LIST").u32(moviSize).fourcc("movi");
  if (!writeAt(file_, 0, header)) return false;
  if (end_ == 0) {
    end_ = header.data().size();
    moviStart_ = end_ - 4;
  }
  return true;
}

bool MjpegAviWriter::write(std::span<const std::uint8_t> jpeg, int times) {
  if (file_ == nullptr || failed_ || times <= 0) return false;
  const auto size = static_cast<std::uint32_t>(jpeg.size());
  const std::uint64_t chunk = 8 + std::uint64_t{size} + (size & 1u);
  const std::uint64_t after = end_ + chunk * times + 8 + 16 * (index_.size() + static_cast<std::uint64_t>(times));
  if (jpeg.size() > std::numeric_limits<std::uint32_t>::max() || after > kLargestFile) return false;
  Bytes head;
  head.fourcc("00dc").u32(size);
  static constexpr std::array<std::uint8_t, 1> kPad{0};
  if (std::fseek(file_, static_cast<long>(end_), SEEK_SET) != 0) {
    failed_ = true;
    return false;
  }
  for (int i = 0; i < times; ++i) {
    const bool written = std::fwrite(head.data().data(), 1, 8, file_) == 8 &&
                         std::fwrite(jpeg.data(), 1, jpeg.size(), file_) == jpeg.size() &&
                         ((size & 1u) == 0 || std::fwrite(kPad.data(), 1, 1, file_) == 1);
    if (!written) {
      failed_ = true;  // a short write leaves a torn chunk: the index ends before it
      return false;
    }
    index_.push_back({static_cast<std::uint32_t>(end_ - moviStart_), size});
    end_ += chunk;
  }
  if (size > largestChunk_) largestChunk_ = size;
  return true;
}

void MjpegAviWriter::release() {
  if (file_ == nullptr) return;
  if (failed_ && !index_.empty()) {
    // The frames before the failed write are whole; the index goes where the first torn chunk began.
    end_ = moviStart_ + index_.back().offset + 8 + index_.back().size + (index_.back().size & 1u);
  }
  Bytes index;
  index.fourcc("idx1").u32(static_cast<std::uint32_t>(16 * index_.size()));
  for (const auto& entry : index_) index.fourcc("00dc").u32(kKeyFrame).u32(entry.offset).u32(entry.size);
  writeAt(file_, end_, index);
  writeHeader();
  std::fclose(file_);
  file_ = nullptr;
  end_ = 0;
  moviStart_ = 0;
}

}  // namespace tavo::recording
