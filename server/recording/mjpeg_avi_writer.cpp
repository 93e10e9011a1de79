/*
 * Streams a Motion-JPEG AVI to disk and fixes up its header at the end. open() writes a
 * full-length header with zero counts; write() appends each picture as a "00dc" chunk at end_ and
 * notes it in index_. When another frame would push the current list over its limit,
 * finishSegment() writes that list's indexes and sizes and startSegment() begins the next.
 * release() closes the last list and rewrites the header from segments_. Positions and sizes are
 * derived from riffStart_, moviStart_ and end_, so these must advance together with the bytes
 * written.
 */
#include "recording/mjpeg_avi_writer.h"

#include <array>
#include <limits>

namespace tavo::recording {
namespace {

constexpr std::uint32_t kAvihSize = 56;
constexpr std::uint32_t kStrhSize = 56;
constexpr std::uint32_t kStrfSize = 40;
// Room for kMaxSegments entries is reserved whatever the recording needs, 24 + 16 * 1024 = 16408
// bytes, so the header keeps its length and can be rewritten in place.
constexpr std::uint32_t kIndxSize = 24 + 16 * MjpegAviWriter::kMaxSegments;
constexpr std::uint32_t kDmlhSize = 248;
constexpr std::uint32_t kStrlSize = 4 + (8 + kStrhSize) + (8 + kStrfSize) + (8 + kIndxSize);
constexpr std::uint32_t kOdmlSize = 4 + (8 + kDmlhSize);
// A list's size counts its four-byte type and its children with their 8-byte chunk headers: 4 + 64
// + 16540 + 268 = 16876. A field added in writeHeader() must be matched in these constants.
constexpr std::uint32_t kHdrlSize = 4 + (8 + kAvihSize) + (8 + kStrlSize) + (8 + kOdmlSize);
constexpr std::uint32_t kAviHasIndex = 0x10;
constexpr std::uint32_t kKeyFrame = 0x10;
constexpr std::uint8_t kIndexOfIndexes = 0x00;
constexpr std::uint8_t kIndexOfChunks = 0x01;
constexpr std::uint64_t kIx00HeaderBytes = 8 + 24;
constexpr std::uint64_t kAvixHeaderBytes = 24;  // "RIFF" size "AVIX" "LIST" size "movi"

// Little-endian fields into a byte buffer.
class Bytes {
 public:
  Bytes& fourcc(const char (&code)[5]) {
    bytes_.insert(bytes_.end(), code, code + 4);
    return *this;
  }
  Bytes& u64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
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
  Bytes& u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  Bytes& zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }
  const std::vector<std::uint8_t>& data() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Positions past 2 GiB: `long` is 32 bits on Windows.
bool seekTo(std::FILE* file, std::uint64_t position) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

// Leaves the file position just after the written bytes, so appending after a patch needs a new
// seek.
bool writeAt(std::FILE* file, std::uint64_t position, const Bytes& bytes) {
  return seekTo(file, position) &&
         std::fwrite(bytes.data().data(), 1, bytes.data().size(), file) == bytes.data().size();
}

// Keeps the low 32 bits only, which is why callers pass distances within one RIFF list and not
// file positions.
bool patchU32(std::FILE* file, std::uint64_t position, std::uint64_t value) {
  return writeAt(file, position, Bytes().u32(static_cast<std::uint32_t>(value)));
}

}  // namespace

MjpegAviWriter::~MjpegAviWriter() {
  release();
}

// Finishes a recording that is still open, then resets the state; end_ = 0 is what marks the
// coming writeHeader() as the first pass. framesPerSecond must not be zero, since the header
// divides by it.
bool MjpegAviWriter::open(const std::filesystem::path& file, int width, int height, int framesPerSecond) {
  release();
  file_ = std::fopen(file.c_str(), "wb");
  if (file_ == nullptr) return false;
  width_ = width;
  height_ = height;
  framesPerSecond_ = framesPerSecond;
  index_.clear();
  segments_.clear();
  largestChunk_ = 0;
  firstSegmentFrames_ = 0;
  framesBefore_ = 0;
  riffStart_ = 0;
  end_ = 0;
  failed_ = false;
  // Closed directly, because release() would append indexes and a second header to a file that has
  // no complete first one.
  if (!writeHeader()) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  return true;
}

bool MjpegAviWriter::writeHeader() {
  const bool finished = end_ != 0;
  const auto total = static_cast<std::uint32_t>(frameCount());
  // With segments_ empty, either nothing has been recorded yet and total is 0, or closing the
  // first list failed and its frames are still in index_.
  const std::uint32_t firstFrames = segments_.empty() ? total : firstSegmentFrames_;
  const auto w = static_cast<std::uint32_t>(width_);
  const auto h = static_cast<std::uint32_t>(height_);
  Bytes header;
  header.fourcc("RIFF").u32(0).fourcc("AVI ");  // sizes patched when the first segment ends
  header.fourcc("LIST").u32(kHdrlSize).fourcc("hdrl");
  header.fourcc("avih").u32(kAvihSize);
  header
      .u32(static_cast<std::uint32_t>(1'000'000 / framesPerSecond_))      // microseconds per frame
      .u32(largestChunk_ * static_cast<std::uint32_t>(framesPerSecond_))  // bytes per second, at most
      .u32(0)                                                             // padding granularity
      .u32(kAviHasIndex)
      .u32(firstFrames)  // frames in the first RIFF list; the whole count is in "dmlh"
      .u32(0)            // initial frames
      .u32(1)            // streams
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
      .u32(total)                                         // length
      .u32(largestChunk_)
      .u32(std::numeric_limits<std::uint32_t>::max())  // quality: the default
      .u32(0);                                         // sample size: varies
  header.u16(0).u16(0).u16(static_cast<std::uint16_t>(w)).u16(static_cast<std::uint16_t>(h));
  header.fourcc("strf").u32(kStrfSize);
  header.u32(kStrfSize).u32(w).u32(h).u16(1).u16(24).fourcc("MJPG").u32(w * h * 3).u32(0).u32(0).u32(0).u32(0);
  header.fourcc("indx").u32(kIndxSize);
  header.u16(4).u8(0).u8(kIndexOfIndexes).u32(static_cast<std::uint32_t>(segments_.size())).fourcc("00dc");
  header.zeros(12);
  // Entries and zeros together fill 16 * kMaxSegments bytes: 3 lists give 48 bytes of entries and
  // 16336 of zeros. write() keeps the list count within the limit, so the subtraction cannot wrap.
  for (const auto& segment : segments_) header.u64(segment.indexPosition).u32(segment.indexBytes).u32(segment.frames);
  header.zeros(16 * (kMaxSegments - segments_.size()));
  header.fourcc("LIST").u32(kOdmlSize).fourcc("odml");
  header.fourcc("dmlh").u32(kDmlhSize).u32(total).zeros(kDmlhSize - 4);
  header.fourcc("LIST").u32(4).fourcc("movi");
  if (finished) {
    // Only the fields that change: the first segment's RIFF and movi sizes were patched when it ended.
    const auto& bytes = header.data();
    // The rewrite spans bytes 12 to 16896, the "hdrl" list alone. Writing the whole buffer would
    // put the placeholder RIFF and movi sizes back over the patched ones.
    const std::size_t hdrlStart = 12;
    const std::size_t hdrlEnd = hdrlStart + 8 + kHdrlSize;
    return seekTo(file_, hdrlStart) &&
           std::fwrite(bytes.data() + hdrlStart, 1, hdrlEnd - hdrlStart, file_) == hdrlEnd - hdrlStart;
  }
  if (!writeAt(file_, 0, header)) return false;
  end_ = header.data().size();
  // Offsets count from the "movi" type itself, so the first chunk of a list gets offset 4.
  moviStart_ = end_ - 4;
  return true;
}

// Expects end_ to include the candidate frame already. One 1000-byte picture in the first list
// gives 1012 + 32 + 8 + 24 = 1076; in a later list, without "idx1", 1052.
std::uint64_t MjpegAviWriter::finishedSegmentBytes(std::uint64_t frames) const {
  const std::uint64_t legacyIndex = segments_.empty() ? 8 + 16 * frames : 0;
  return (end_ - moviStart_) + kIx00HeaderBytes + 8 * frames + legacyIndex;
}

bool MjpegAviWriter::finishSegment() {
  const auto frames = static_cast<std::uint32_t>(index_.size());
  const std::uint64_t indexPosition = end_;
  Bytes chunks;
  chunks.fourcc("ix00").u32(static_cast<std::uint32_t>(24 + 8 * std::uint64_t{frames}));
  chunks.u16(2).u8(0).u8(kIndexOfChunks).u32(frames).fourcc("00dc").u64(moviStart_).u32(0);
  // "ix00" points at the picture data, 8 bytes past the chunk header that "idx1" points at: 12
  // against 4 for a first frame. The 64-bit base written above lets 32-bit offsets serve lists far
  // into the file.
  for (const auto& entry : index_) chunks.u32(entry.offset + 8).u32(entry.size);  // bit 31 clear: key frames
  if (!writeAt(file_, end_, chunks)) return false;
  end_ += chunks.data().size();
  // Must come before "idx1" is added: that index lies outside the movi list, though inside the
  // RIFF list whose size is patched last.
  if (!patchU32(file_, moviStart_ - 4, end_ - moviStart_)) return false;
  if (segments_.empty()) {
    Bytes legacy;
    legacy.fourcc("idx1").u32(static_cast<std::uint32_t>(16 * index_.size()));
    for (const auto& entry : index_) legacy.fourcc("00dc").u32(kKeyFrame).u32(entry.offset).u32(entry.size);
    if (!writeAt(file_, end_, legacy)) return false;
    end_ += legacy.data().size();
    firstSegmentFrames_ = frames;
  }
  if (!patchU32(file_, riffStart_ + 4, end_ - riffStart_ - 8)) return false;
  // Recorded only once the list is complete on disk; until then an empty segments_ still means
  // "first list" to the code above. Moving the count to framesBefore_ as index_ is cleared keeps
  // frameCount() steady.
  segments_.push_back({indexPosition, static_cast<std::uint32_t>(chunks.data().size()), frames});
  framesBefore_ += frames;
  index_.clear();
  return true;
}

bool MjpegAviWriter::startSegment() {
  riffStart_ = end_;
  Bytes head;
  head.fourcc("RIFF").u32(0).fourcc("AVIX").fourcc("LIST").u32(4).fourcc("movi");
  if (!writeAt(file_, end_, head)) return false;
  end_ += kAvixHeaderBytes;
  moviStart_ = end_ - 4;
  return true;
}

bool MjpegAviWriter::write(std::span<const std::uint8_t> jpeg, int times) {
  if (file_ == nullptr || failed_ || times <= 0) return false;
  // segmentBytes_ never exceeds 32 bits, so this check also makes the cast below lossless.
  if (jpeg.size() > segmentBytes_) return false;
  const auto size = static_cast<std::uint32_t>(jpeg.size());
  // Chunks start on even positions: a 5-byte picture takes 8 + 5 + 1 = 14 bytes, while its size
  // field still says 5.
  const std::uint64_t chunk = 8 + std::uint64_t{size} + (size & 1u);
  Bytes head;
  head.fourcc("00dc").u32(size);
  static constexpr std::array<std::uint8_t, 1> kPad{0};
  bool positioned = false;
  for (int i = 0; i < times; ++i) {
    // end_ is moved only for the estimate and put back before anything is written.
    end_ += chunk;
    const bool fits = finishedSegmentBytes(index_.size() + 1) <= segmentBytes_;
    end_ -= chunk;
    if (!fits) {
      // A fresh list would not help a frame that does not fit an empty one, and the list in
      // progress needs a super-index entry too. failed_ stays clear, so a smaller picture may
      // still be accepted.
      if (index_.empty() || segments_.size() + 1 >= kMaxSegments) return false;  // the file is full
      if (!finishSegment() || !startSegment()) {
        failed_ = true;
        return false;
      }
      positioned = false;
    }
    // Repeats follow one another without seeking; only the first frame of a call or of a new list
    // needs it.
    if (!positioned && !seekTo(file_, end_)) {
      failed_ = true;
      return false;
    }
    positioned = true;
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
  if (failed_) {
    // The frames before the failed write are whole; the indexes go where the first torn chunk began.
    end_ = index_.empty() ? moviStart_ + 4
                          : moviStart_ + index_.back().offset + 8 + index_.back().size + (index_.back().size & 1u);
  }
  finishSegment();
  writeHeader();
  std::fclose(file_);
  file_ = nullptr;
  end_ = 0;
  moviStart_ = 0;
  riffStart_ = 0;
}

}  // namespace tavo::recording
