#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <span>
#include <vector>

namespace tavo::recording {

// A Motion-JPEG AVI file written from JPEG pictures encoded elsewhere. The recorder holds its nominal rate by
// writing a picture into every frame slot that has passed; a picture written several times is encoded once.
// An AVI counts each RIFF list in 32 bits, so a long recording is written as an OpenDML (AVI 2.0) file: the first
// "AVI " list, then "AVIX" lists, each holding at most `kSegmentBytes` of frames and indexes, with a chunk index
// per list and a super index in the header; the old "idx1" index covers the first list, for players that know nothing
// else. Not thread-safe.
class MjpegAviWriter {
 public:
  static constexpr std::uint64_t kSegmentBytes = std::uint64_t{1} << 30;
  // Super-index entries reserved in the header: at 1 GiB a list, far beyond any recording.
  static constexpr std::uint32_t kMaxSegments = 1024;

  // `segmentBytes` below the default only for tests.
  explicit MjpegAviWriter(std::uint64_t segmentBytes = kSegmentBytes)
      : segmentBytes_(std::min<std::uint64_t>(segmentBytes, std::numeric_limits<std::uint32_t>::max())) {}
  ~MjpegAviWriter();  // release()
  MjpegAviWriter(const MjpegAviWriter&) = delete;
  MjpegAviWriter& operator=(const MjpegAviWriter&) = delete;

  // Creates or replaces the file; false when it cannot be created.
  bool open(const std::filesystem::path& file, int width, int height, int framesPerSecond);
  bool isOpened() const { return file_ != nullptr; }
  // Appends the JPEG picture as `times` frames. False when the file is not open, the write failed or the file
  // is full; a refused frame leaves the file as it was.
  bool write(std::span<const std::uint8_t> jpeg, int times = 1);
  // Finishes the file (indexes, sizes, frame counts) and closes it; nothing when it is not open.
  void release();

  std::int64_t frameCount() const { return framesBefore_ + static_cast<std::int64_t>(index_.size()); }

 private:
  struct IndexEntry {
    std::uint32_t offset;  // of the chunk header, from the segment's "movi" list type
    std::uint32_t size;
  };
  struct SegmentEntry {
    std::uint64_t indexPosition;  // of its "ix00" chunk
    std::uint32_t indexBytes;     // that chunk's size, header included
    std::uint32_t frames;
  };

  bool writeHeader();
  bool startSegment();
  bool finishSegment();
  // The bytes of this segment's movi list and indexes once it holds `frames` frames.
  std::uint64_t finishedSegmentBytes(std::uint64_t frames) const;

  const std::uint64_t segmentBytes_;
  std::FILE* file_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int framesPerSecond_ = 0;
  std::uint64_t riffStart_ = 0;  // the position of this segment's "RIFF"
  std::uint64_t moviStart_ = 0;  // the position of this segment's "movi"
  std::uint64_t end_ = 0;        // where the next chunk goes
  std::uint32_t largestChunk_ = 0;
  std::uint32_t firstSegmentFrames_ = 0;
  std::int64_t framesBefore_ = 0;  // in the segments already finished
  std::vector<IndexEntry> index_;  // of the segment being written
  std::vector<SegmentEntry> segments_;
  bool failed_ = false;
};

}  // namespace tavo::recording
