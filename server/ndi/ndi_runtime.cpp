/*
 * Turns the runtime's numeric codes into readable text and tracks which of a receiver's slots hold
 * a frame, so that each is freed once.
 */
#include "ndi/ndi_runtime.h"

namespace tavo::ndi {

// Reads the lowest byte first: 0x58524742 yields 0x42, 0x47, 0x52, 0x58, which is "BGRX".
std::string fourCcName(std::uint32_t fourCc) {
  std::string name;
  for (int shift = 0; shift < 32; shift += 8) name += static_cast<char>((fourCc >> shift) & 0xFF);
  return name;
}

std::string frameFormatName(int formatType) {
  switch (static_cast<FrameFormat>(formatType)) {
    case FrameFormat::PROGRESSIVE:
      return "PROGRESSIVE";
    case FrameFormat::INTERLEAVED:
      return "INTERLEAVED";
    case FrameFormat::FIELD_0:
      return "FIELD_0";
    case FrameFormat::FIELD_1:
      return "FIELD_1";
  }
  return std::to_string(formatType);
}

// A held slot is freed before the capture overwrites its pointers. The flag drops before the free
// call, so an exception there cannot lead release() to free the slot again.
int CapturedSlots::capture(bool video, bool metadata, std::chrono::milliseconds timeout) {
  if (video && videoHeld_) {
    videoHeld_ = false;
    receiver_.freeVideo();
  }
  if (metadata && metadataHeld_) {
    metadataHeld_ = false;
    receiver_.freeMetadata();
  }
  int kind = receiver_.capture(video, metadata, timeout);
  if (video && kind == static_cast<int>(FrameType::VIDEO)) videoHeld_ = true;
  if (metadata && kind == static_cast<int>(FrameType::METADATA)) metadataHeld_ = true;
  return kind;
}

void CapturedSlots::release() {
  if (metadataHeld_) {
    metadataHeld_ = false;
    receiver_.freeMetadata();
  }
  if (videoHeld_) {
    videoHeld_ = false;
    receiver_.freeVideo();
  }
}

}  // namespace tavo::ndi
