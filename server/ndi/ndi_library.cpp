/*
 * Opens the NDI shared library with dlopen, collects its functions in one table and wraps its
 * finder and receiver handles in C++ objects. Each runtime operation of NdiLibrary first goes
 * through loaded(), which loads on the first call and throws from then on if that failed. Finders
 * and receivers share ownership of the table, so they stay usable after the NdiLibrary that made
 * them is gone. Text from the runtime is copied and made valid UTF-8 on the way out, while a
 * source's original name bytes are kept for connecting.
 */
#include "ndi/ndi_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/utf8_text.h"
#include "ndi/ndi_abi.h"
#include "ndi/ndi_logger.h"

namespace tavo::ndi {

// The function table: load() fills it completely or throws, so users call its pointers without
// checking them. It has no destructor that closes the handle, so dropping the last reference
// leaves the library mapped.
struct LoadedNdi {
  void* handle = nullptr;
  abi::InitializeFn initialize = nullptr;
  abi::VersionFn version = nullptr;
  abi::IsSupportedCpuFn isSupportedCpu = nullptr;
  abi::FindCreateFn findCreate = nullptr;
  abi::FindDestroyFn findDestroy = nullptr;
  abi::FindWaitForSourcesFn findWaitForSources = nullptr;
  abi::FindGetCurrentSourcesFn findGetCurrentSources = nullptr;
  abi::RecvCreateV3Fn recvCreate = nullptr;
  abi::RecvDestroyFn recvDestroy = nullptr;
  abi::RecvCaptureV2Fn recvCapture = nullptr;
  abi::RecvFreeVideoV2Fn recvFreeVideo = nullptr;
  abi::RecvFreeMetadataFn recvFreeMetadata = nullptr;
  abi::RecvGetWebControlFn recvGetWebControl = nullptr;
  abi::RecvFreeStringFn recvFreeString = nullptr;
  abi::RecvGetPerformanceFn recvGetPerformance = nullptr;
  abi::RecvSendMetadataFn recvSendMetadata = nullptr;
};

namespace {

// Null becomes nullopt, which keeps a missing text distinct from an empty one.
std::optional<std::string> text(const char* chars) {
  if (!chars) return std::nullopt;
  return core::toValidUtf8(chars);
}

// Fn is deduced from the table member passed as target, so the cast takes that member's declared
// type. A missing symbol throws, and load() turns that into a failed load.
template <typename Fn>
void resolve(void* handle, const char* name, Fn& target) {
  ::dlerror();
  void* symbol = ::dlsym(handle, name);
  if (!symbol) throw std::runtime_error(std::string("the runtime does not export ") + name);
  target = reinterpret_cast<Fn>(symbol);
}

// All or nothing: one missing symbol, or an initialize() that answers false, closes the handle and
// rethrows. RTLD_NOW makes unresolved dependencies fail here instead of at a later call, and
// RTLD_LOCAL keeps the runtime's symbols from serving other libraries.
std::shared_ptr<const LoadedNdi> load(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror may answer null, from which no exception text can be built.
    const char* reason = ::dlerror();
    throw std::runtime_error(reason ? reason : "not loadable");
  }
  auto loaded = std::make_shared<LoadedNdi>();
  loaded->handle = handle;
  try {
    resolve(handle, "NDIlib_initialize", loaded->initialize);
    resolve(handle, "NDIlib_version", loaded->version);
    resolve(handle, "NDIlib_is_supported_CPU", loaded->isSupportedCpu);
    resolve(handle, "NDIlib_find_create_v2", loaded->findCreate);
    resolve(handle, "NDIlib_find_destroy", loaded->findDestroy);
    resolve(handle, "NDIlib_find_wait_for_sources", loaded->findWaitForSources);
    resolve(handle, "NDIlib_find_get_current_sources", loaded->findGetCurrentSources);
    resolve(handle, "NDIlib_recv_create_v3", loaded->recvCreate);
    resolve(handle, "NDIlib_recv_destroy", loaded->recvDestroy);
    resolve(handle, "NDIlib_recv_capture_v2", loaded->recvCapture);
    resolve(handle, "NDIlib_recv_free_video_v2", loaded->recvFreeVideo);
    resolve(handle, "NDIlib_recv_free_metadata", loaded->recvFreeMetadata);
    resolve(handle, "NDIlib_recv_get_web_control", loaded->recvGetWebControl);
    resolve(handle, "NDIlib_recv_free_string", loaded->recvFreeString);
    resolve(handle, "NDIlib_recv_get_performance", loaded->recvGetPerformance);
    resolve(handle, "NDIlib_recv_send_metadata", loaded->recvSendMetadata);
    if (!loaded->initialize()) throw std::runtime_error("the runtime did not initialise");
  } catch (...) {
    ::dlclose(handle);
    throw;
  }
  // Never unloaded: the runtime may keep threads of its own.
  return loaded;
}

class LibraryFinder final : public NdiFinder {
 public:
  LibraryFinder(std::shared_ptr<const LoadedNdi> ndi, abi::Instance instance)
      : ndi_(std::move(ndi)), instance_(instance) {}
  ~LibraryFinder() override { ndi_->findDestroy(instance_); }

  // The timeout must not be negative: the cast to unsigned would turn -1 ms into 4294967295 ms.
  bool waitForSources(std::chrono::milliseconds timeout) override {
    return ndi_->findWaitForSources(instance_, static_cast<std::uint32_t>(timeout.count()));
  }
  // Copies every text, so the result does not depend on how long the runtime keeps its array.
  std::vector<NdiSource> currentSources() override {
    std::uint32_t count = 0;
    const abi::Source* sources = ndi_->findGetCurrentSources(instance_, &count);
    std::vector<NdiSource> found;
    if (!sources) return found;
    found.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const char* name = sources[i].name;
      // The name goes in twice: cleaned for display, and byte for byte as runtimeName. A name
      // ending in the byte 0xFF shows U+FFFD in the first and keeps 0xFF in the second.
      found.push_back({text(name), text(sources[i].urlAddress),
                       name ? std::optional<std::string>(name) : std::nullopt});
    }
    return found;
  }

 private:
  std::shared_ptr<const LoadedNdi> ndi_;
  abi::Instance instance_;
};

// Owns one receiver instance and the raw structs the runtime captures into. The destructor
// destroys the instance but does not free a held frame; that is up to the caller, for instance
// through CapturedSlots.
class LibraryReceiver final : public NdiReceiver {
 public:
  LibraryReceiver(std::shared_ptr<const LoadedNdi> ndi, abi::Instance instance)
      : ndi_(std::move(ndi)), instance_(instance) {}
  ~LibraryReceiver() override { ndi_->recvDestroy(instance_); }

  // A null slot tells the runtime that this kind is not wanted, which is why audio is always null.
  // The frame type is passed on uncast, so values without an enumerator reach the caller.
  int capture(bool video, bool metadata, std::chrono::milliseconds timeout) override {
    return ndi_->recvCapture(instance_, video ? &video_ : nullptr, nullptr, metadata ? &metadata_ : nullptr,
                             static_cast<std::uint32_t>(timeout.count()));
  }
  // Rebuilds the view from the raw slot on each call and returns the same member, so an earlier
  // reference changes with the next call. The pixels are not copied.
  const NdiVideoFrame& video() const override {
    view_ = NdiVideoFrame{video_.xres,       video_.yres,      video_.fourCc,
                          video_.frameRateN, video_.frameRateD, video_.pictureAspectRatio,
                          video_.frameFormatType, video_.timecode, video_.data,
                          video_.lineStrideInBytes, video_.timestamp};
    return view_;
  }
  std::string metadata() const override {
    if (!metadata_.data) return "";
    // The length counts the closing zero byte when the runtime sets it; the text ends at the first zero.
    std::size_t length = metadata_.length > 0 ? ::strnlen(metadata_.data, static_cast<std::size_t>(metadata_.length))
                                              : std::strlen(metadata_.data);
    return core::toValidUtf8(std::string_view(metadata_.data, length));
  }
  void freeVideo() override {
    // The runtime needs the struct as it filled it, so it is cleared only afterwards; from then on
    // video() shows a null data pointer instead of freed pixels.
    ndi_->recvFreeVideo(instance_, &video_);
    video_ = {};
  }
  void freeMetadata() override {
    ndi_->recvFreeMetadata(instance_, &metadata_);
    metadata_ = {};
  }
  std::optional<std::string> webControl() override {
    const char* url = ndi_->recvGetWebControl(instance_);
    if (!url) return std::nullopt;
    // The copy has to come first: the string belongs to the runtime and is gone after
    // recvFreeString.
    auto copy = text(url);
    ndi_->recvFreeString(instance_, url);
    return copy;
  }
  NdiPerformance performance() override {
    abi::RecvPerformance total{}, dropped{};
    ndi_->recvGetPerformance(instance_, &total, &dropped);
    return {{total.videoFrames, total.audioFrames, total.metadataFrames},
            {dropped.videoFrames, dropped.audioFrames, dropped.metadataFrames}};
  }
  // The local copy supplies writable characters and the closing zero, which the length includes:
  // "<a/>" has 4 characters and is sent with length 5.
  bool sendMetadata(std::string_view element) override {
    std::string data(element);
    abi::MetadataFrame frame{static_cast<std::int32_t>(data.size() + 1), 0, data.data()};
    return ndi_->recvSendMetadata(instance_, &frame);
  }

 private:
  std::shared_ptr<const LoadedNdi> ndi_;
  abi::Instance instance_;
  abi::VideoFrameV2 video_{};
  abi::MetadataFrame metadata_{};
  mutable NdiVideoFrame view_;
};

}  // namespace

NdiLibrary::NdiLibrary() : NdiLibrary(defaultPath()) {}

NdiLibrary::NdiLibrary(std::string path) : path_(std::move(path)) {}

NdiLibrary::~NdiLibrary() = default;

// An empty variable counts as unset. "/opt/ndi" and "/opt/ndi/" give the same path, as the slash
// is added only when it is missing.
std::string NdiLibrary::defaultPath() {
  const char* directory = std::getenv(kDirectoryVariable);
  if (directory == nullptr || *directory == '\0') return kFileName;
  std::string path(directory);
  if (path.back() != '/') path += '/';
  return path + kFileName;
}

// The exception is caught inside the call_once body, so a failed load still counts as done. Were
// it to escape, the next call would try again and log another warning.
const LoadedNdi& NdiLibrary::loaded() {
  std::call_once(once_, [this] {
    try {
      loaded_ = load(path_);
      ndiLogger().info("Loaded the NDI runtime %s", path_.c_str());
    } catch (const std::exception& e) {
      ndiLogger().warn("NDI runtime not available: %s: %s", path_.c_str(), e.what());
    }
  });
  if (!loaded_) throw NdiUnavailableError();
  return *loaded_;
}

std::string NdiLibrary::version() {
  return text(loaded().version()).value_or("");
}

bool NdiLibrary::isSupportedCpu() {
  return loaded().isSupportedCpu();
}

bool NdiLibrary::initialize() {
  return loaded().initialize();
}

// loaded() must run before loaded_ is used, since it is what fills it.
std::unique_ptr<NdiFinder> NdiLibrary::createFinder() {
  const auto& ndi = loaded();
  abi::FindCreate settings{true, nullptr, nullptr};
  abi::Instance instance = ndi.findCreate(&settings);
  if (!instance) return nullptr;
  return std::make_unique<LibraryFinder>(loaded_, instance);
}

std::unique_ptr<NdiReceiver> NdiLibrary::createReceiver(const NdiSource& source, const ReceiverSettings& settings) {
  const auto& ndi = loaded();
  abi::RecvCreateV3 create{};
  // Prefers the runtime's own bytes over the cleaned name, which might match no source. The
  // pointers set below borrow from `source`, which outlives the call.
  const auto& name = source.connectName();
  create.sourceToConnectTo.name = name ? name->c_str() : nullptr;
  create.sourceToConnectTo.urlAddress = source.url ? source.url->c_str() : nullptr;
  create.colorFormat = static_cast<std::int32_t>(settings.colorFormat);
  // The enumerators carry the runtime's own numbers, so a cast is enough: METADATA_ONLY goes out
  // as -10.
  create.bandwidth = static_cast<std::int32_t>(settings.bandwidth);
  create.allowVideoFields = settings.allowVideoFields;
  create.recvName = nullptr;
  abi::Instance instance = ndi.recvCreate(&create);
  if (!instance) return nullptr;
  return std::make_unique<LibraryReceiver>(loaded_, instance);
}

}  // namespace tavo::ndi
