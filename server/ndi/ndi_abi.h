/*
 * Fixes the binary contract between this server and the NDI runtime: plain structs that one side
 * fills and the other reads in place, and the function pointer types that looked-up symbols are
 * cast to. Member order, width and padding are therefore part of the interface, and the
 * static_asserts stop the build when a layout drifts. Nothing checks the function types against
 * the library, so a wrong signature shows only when it is called.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// The C interface of the NDI 5 runtime as this server calls it, declared here from its published layout. Only
// the fields and functions the server uses are named; the offsets below are the runtime's.
namespace tavo::ndi::abi {

using Instance = void*;

struct Source {
  const char* name;
  const char* urlAddress;
};

// The one-byte flag is followed by seven bytes of padding, so the pointers sit at 8 and 16.
struct FindCreate {
  bool showLocalSources;
  const char* groups;
  const char* extraIps;
};

struct RecvCreateV3 {
  Source sourceToConnectTo;
  std::int32_t colorFormat;
  std::int32_t bandwidth;
  bool allowVideoFields;
  const char* recvName;
};

// The seven 4-byte members end at 28, and padding moves timecode to 32; the stride at 48 is
// likewise padded so that metadata starts at 56.
struct VideoFrameV2 {
  std::int32_t xres;
  std::int32_t yres;
  std::uint32_t fourCc;
  std::int32_t frameRateN;
  std::int32_t frameRateD;
  float pictureAspectRatio;
  std::int32_t frameFormatType;
  std::int64_t timecode;
  std::uint8_t* data;
  std::int32_t lineStrideInBytes;
  const char* metadata;
  std::int64_t timestamp;
};

struct MetadataFrame {
  std::int32_t length;
  std::int64_t timecode;
  char* data;
};

struct RecvPerformance {
  std::int64_t videoFrames;
  std::int64_t audioFrames;
  std::int64_t metadataFrames;
};

// These sizes hold for 8-byte pointers. With 4-byte pointers Source would take 8 bytes and the
// build would stop here.
static_assert(sizeof(Source) == 16);
static_assert(sizeof(FindCreate) == 24);
static_assert(sizeof(RecvCreateV3) == 40 && offsetof(RecvCreateV3, colorFormat) == 16 &&
              offsetof(RecvCreateV3, bandwidth) == 20 && offsetof(RecvCreateV3, allowVideoFields) == 24 &&
              offsetof(RecvCreateV3, recvName) == 32);
static_assert(sizeof(VideoFrameV2) == 72 && offsetof(VideoFrameV2, timecode) == 32 &&
              offsetof(VideoFrameV2, data) == 40 && offsetof(VideoFrameV2, lineStrideInBytes) == 48 &&
              offsetof(VideoFrameV2, metadata) == 56 && offsetof(VideoFrameV2, timestamp) == 64);
static_assert(sizeof(MetadataFrame) == 24 && offsetof(MetadataFrame, data) == 16);
static_assert(sizeof(RecvPerformance) == 24);

extern "C" {
using InitializeFn = bool (*)();
using VersionFn = const char* (*)();
using IsSupportedCpuFn = bool (*)();
using FindCreateFn = Instance (*)(const FindCreate*);
using FindDestroyFn = void (*)(Instance);
using FindWaitForSourcesFn = bool (*)(Instance, std::uint32_t timeoutMs);
using FindGetCurrentSourcesFn = const Source* (*)(Instance, std::uint32_t* count);
using RecvCreateV3Fn = Instance (*)(const RecvCreateV3*);
using RecvDestroyFn = void (*)(Instance);
// The audio frame is never asked for, so its type stays opaque.
using RecvCaptureV2Fn = int (*)(Instance, VideoFrameV2*, void* audio, MetadataFrame*, std::uint32_t timeoutMs);
using RecvFreeVideoV2Fn = void (*)(Instance, const VideoFrameV2*);
using RecvFreeMetadataFn = void (*)(Instance, const MetadataFrame*);
using RecvGetWebControlFn = const char* (*)(Instance);
using RecvFreeStringFn = void (*)(Instance, const char*);
using RecvGetPerformanceFn = void (*)(Instance, RecvPerformance* total, RecvPerformance* dropped);
using RecvSendMetadataFn = bool (*)(Instance, const MetadataFrame*);
}

}  // namespace tavo::ndi::abi
