#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

namespace tavo::recording {

// A Motion-JPEG AVI file written from JPEG pictures encoded elsewhere. The recorder holds its nominal rate by
// writing a picture into every frame slot that has passed; a picture written several times is encoded once.
// Writes the RIFF header at open, one "00dc" chunk per frame, and the index and the sizes at release. An AVI
// counts its sizes in 32 bits: frames that would take the file past that are refused. Not thread-safe.
class MjpegAviWriter {
 public:
  MjpegAviWriter() = default;
  ~MjpegAviWriter();  // release()
  MjpegAviWriter(const MjpegAviWriter&) = delete;
  MjpegAviWriter& operator=(const MjpegAviWriter&) = delete;

  // Creates or replaces the file; false when it cannot be created.
  bool open(const std::filesystem::path& file, int width, int height, int framesPerSecond);
  bool isOpened() const { return file_ != nullptr; }
  // Appends the JPEG picture as `times` frames. False when the file is not open, the write failed or the file
  // is full; a refused frame leaves the file as it was.
  bool write(std::span<const std::uint8_t> jpeg, int times = 1);
  // Finishes the file (index, sizes, frame count) and closes it; nothing when it is not open.
  void release();

  std::int64_t frameCount() const { return static_cast<std::int64_t>(index_.size()); }

 private:
  struct IndexEntry {
    std::uint32_t offset;  // of the chunk header, from the "movi" list type
    std::uint32_t size;
  };

  bool writeHeader();

  std::FILE* file_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int framesPerSecond_ = 0;
  std::uint64_t moviStart_ = 0;  // the position of "movi"
  std::uint64_t end_ = 0;        // where the next chunk goes
  std::uint32_t largestChunk_ = 0;
  std::vector<IndexEntry> index_;
  bool failed_ = false;
};

}  // namespace tavo::recording
