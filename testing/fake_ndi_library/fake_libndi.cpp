// The scripted NDI network of FakeNdiEngine behind the runtime's C interface, in real time, built as
// libndi.so.5. The scenario comes from TAVO_FAKE_NDI_SCENARIO (a file, or the JSON itself); every call is
// appended as a line to the file in TAVO_FAKE_NDI_LOG ("recv_create_v3 source=\"CAM\" color_format=0 ...").
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/stopwatch.h"
#include "ndi/ndi_abi.h"
#include "testing/fake_ndi_engine.h"
#include "testing/scenario_variable.h"

// Exports NDI's C entry points over one process-wide engine that plays a scripted network. Apart
// from releasing a string, a call goes through logged(), which fetches the shared Library, lets
// the engine act and then appends the newly recorded calls to the log. Finders and receivers cross
// the C boundary as opaque pointers that carry the engine's integer handles. Source listings stay
// owned by the Library, while metadata and web control texts are heap copies that the caller hands
// back to the matching free function.
#define NDI_API extern "C" __attribute__((visibility("default")))

namespace {

using tavo::ndi::abi::FindCreate;
using tavo::ndi::abi::MetadataFrame;
using tavo::ndi::abi::RecvCreateV3;
using tavo::ndi::abi::RecvPerformance;
using tavo::ndi::abi::Source;
using tavo::ndi::abi::VideoFrameV2;
using tavo::testing_support::FakeNdiEngine;

struct Library {
  // Declared before the engine because the engine is built on a reference to it; members are
  // destroyed in reverse order, so the clock outlives the engine.
  tavo::core::Stopwatch clock;
  std::unique_ptr<FakeNdiEngine> engine;
  std::mutex mutex;
  std::size_t logged = 0;
  std::map<int, std::vector<FakeNdiEngine::Source>> listed;  // keeps the texts of the last listing alive
  // The structs here point into the strings held by `listed` under the same finder, so both
  // entries are replaced and erased together.
  std::map<int, std::vector<Source>> sources;

  Library() {
    auto scenario = tavo::testing_support::scenarioFromEnvironment("TAVO_FAKE_NDI_SCENARIO");
    engine = std::make_unique<FakeNdiEngine>(scenario, clock);
  }

  // Appends the calls recorded since the last flush to the log file.
  void flush() {
    const char* path = std::getenv("TAVO_FAKE_NDI_LOG");
    // The snapshot of calls is taken under the lock. Otherwise a thread with an older, shorter
    // snapshot could set `logged` back, and lines would be written twice.
    std::lock_guard lock(mutex);
    auto calls = engine->calls();
    if (path && *path && logged < calls.size()) {
      std::ofstream log(path, std::ios::app);
      // With 3 lines already logged and 5 calls recorded, this writes entries 3 and 4.
      for (; logged < calls.size(); ++logged) log << calls[logged] << "\n";
    }
    // Advances without a log path too, so calls made while the variable is unset are skipped for
    // good.
    logged = calls.size();
  }
};

Library& library() {
  // Built on the first exported call that needs it, which is when the scenario is read from the
  // environment.
  static Library instance;
  return instance;
}

int handleOf(void* instance) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(instance));
}

void* instanceOf(int handle) {
  // The pointer is only a number in disguise and must not be dereferenced. Handle 0, the engine's
  // refusal, becomes a null pointer, which is how a C caller sees the failure.
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(handle));
}

template <typename Call>
auto logged(Call call) {
  // The library mutex is not held while the call runs, so a long capture on one thread doesn't
  // block the others here. A call that takes the mutex itself must release it before returning,
  // since flush() locks it again and it isn't recursive.
  auto& lib = library();
  if constexpr (std::is_void_v<decltype(call(lib))>) {
    call(lib);
    lib.flush();
  } else {
    auto result = call(lib);
    lib.flush();
    return result;
  }
}

}  // namespace

NDI_API bool NDIlib_initialize() {
  return logged([](Library& lib) { return lib.engine->initialize(); });
}

NDI_API const char* NDIlib_version() {
  // Static so that the returned pointer outlives the call; the next call overwrites the text.
  static std::string version;
  version = logged([](Library& lib) { return lib.engine->version(); });
  return version.c_str();
}

NDI_API bool NDIlib_is_supported_CPU() {
  return logged([](Library& lib) { return lib.engine->supportedCpu(); });
}

NDI_API void* NDIlib_find_create_v2(const FindCreate*) {
  return instanceOf(logged([](Library& lib) { return lib.engine->findCreate(); }));
}

NDI_API void NDIlib_find_destroy(void* finder) {
  logged([finder](Library& lib) {
    lib.engine->findDestroy(handleOf(finder));
    std::lock_guard lock(lib.mutex);
    lib.listed.erase(handleOf(finder));
    lib.sources.erase(handleOf(finder));
  });
}

NDI_API bool NDIlib_find_wait_for_sources(void* finder, std::uint32_t timeoutMs) {
  return logged([=](Library& lib) { return lib.engine->findWaitForSources(handleOf(finder), timeoutMs); });
}

NDI_API const Source* NDIlib_find_get_current_sources(void* finder, std::uint32_t* count) {
  return logged([=](Library& lib) -> const Source* {
    auto current = lib.engine->currentSources(handleOf(finder));
    std::lock_guard lock(lib.mutex);
    auto& listed = lib.listed[handleOf(finder)];
    auto& sources = lib.sources[handleOf(finder)];
    // Stored before pointers are taken, so they refer to strings that outlive this call. They hold
    // until the same finder is listed again or destroyed; listing another finder leaves them
    // alone, as map entries don't move.
    listed = std::move(current);
    sources.clear();
    for (const auto& source : listed) {
      sources.push_back({source.nameBytes ? source.nameBytes->c_str() : nullptr,
                         source.url ? source.url->c_str() : nullptr});
    }
    *count = static_cast<std::uint32_t>(sources.size());
    return sources.empty() ? nullptr : sources.data();
  });
}

NDI_API void* NDIlib_recv_create_v3(const RecvCreateV3* create) {
  return instanceOf(logged([create](Library& lib) {
    const char* name = create->sourceToConnectTo.name;
    // A null name stays distinct from an empty one: the engine receives no name at all.
    return lib.engine->recvCreate(name ? std::optional<std::string>(name) : std::nullopt, create->colorFormat,
                                  create->bandwidth, create->allowVideoFields);
  }));
}

NDI_API void NDIlib_recv_destroy(void* receiver) {
  logged([receiver](Library& lib) { lib.engine->recvDestroy(handleOf(receiver)); });
}

NDI_API int NDIlib_recv_capture_v2(void* receiver, VideoFrameV2* video, void*, MetadataFrame* metadata,
                                   std::uint32_t timeoutMs) {
  return logged([=](Library& lib) {
    tavo::ndi::NdiVideoFrame frame;
    std::string text;
    // A null output is passed on as null, so the engine knows which kinds the caller wants. The
    // audio argument is ignored.
    int kind = lib.engine->capture(handleOf(receiver), video ? &frame : nullptr, metadata ? &text : nullptr, timeoutMs);
    if (kind == static_cast<int>(tavo::ndi::FrameType::VIDEO) && video) {
      *video = VideoFrameV2{frame.xres,       frame.yres,      frame.fourCc,
                            frame.frameRateN, frame.frameRateD, frame.pictureAspectRatio,
                            frame.frameFormatType, frame.timecode, const_cast<std::uint8_t*>(frame.data),
                            frame.lineStride, nullptr,          frame.timestamp};
    } else if (kind == static_cast<int>(tavo::ndi::FrameType::METADATA) && metadata) {
      // `text` dies with this call, so the caller gets a heap copy. The reported length counts the
      // terminator: "<a/>" has 4 characters and gives 5.
      char* copy = static_cast<char*>(std::malloc(text.size() + 1));
      std::memcpy(copy, text.c_str(), text.size() + 1);
      *metadata = MetadataFrame{static_cast<std::int32_t>(text.size() + 1), 0, copy};
    }
    return kind;
  });
}

NDI_API void NDIlib_recv_free_video_v2(void* receiver, const VideoFrameV2*) {
  // The engine finds what to free by receiver, so the frame argument isn't read.
  logged([receiver](Library& lib) { lib.engine->freeVideo(handleOf(receiver)); });
}

NDI_API void NDIlib_recv_free_metadata(void* receiver, const MetadataFrame* metadata) {
  logged([=](Library& lib) {
    lib.engine->freeMetadata(handleOf(receiver));
    if (metadata) std::free(metadata->data);
  });
}

NDI_API const char* NDIlib_recv_get_web_control(void* receiver) {
  return logged([receiver](Library& lib) -> const char* {
    auto url = lib.engine->webControl(handleOf(receiver));
    // Allocated with malloc by strdup, which is why NDIlib_recv_free_string releases it with free.
    return url ? ::strdup(url->c_str()) : nullptr;
  });
}

NDI_API void NDIlib_recv_free_string(void*, const char* text) {
  std::free(const_cast<char*>(text));
}

NDI_API void NDIlib_recv_get_performance(void* receiver, RecvPerformance* total, RecvPerformance* dropped) {
  logged([=](Library& lib) {
    auto performance = lib.engine->performance(handleOf(receiver));
    if (total) *total = {performance.total.video, performance.total.audio, performance.total.metadata};
    if (dropped) *dropped = {performance.dropped.video, performance.dropped.audio, performance.dropped.metadata};
  });
}

NDI_API bool NDIlib_recv_send_metadata(void* receiver, const MetadataFrame* metadata) {
  return logged([=](Library& lib) {
    // The text is read up to its terminator; the frame's length field is not consulted.
    return lib.engine->sendMetadata(handleOf(receiver), metadata && metadata->data ? metadata->data : "");
  });
}
