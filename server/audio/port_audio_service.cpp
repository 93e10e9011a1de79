/*
 * Loads PortAudio with dlopen, binds its functions to pointers and initializes it behind one
 * mutex. ensureInitialized() is the step that fills api_: it runs the opener, which by default is
 * openLibrary(), and then calls initialize() on the result. api() hands out the loaded object and
 * throws until there is one. lazyApi() gives out a forwarder that asks api() again at each call,
 * so it can exist before the load but its calls fail until then. Failures travel as
 * AudioLibraryError, and one whose text says the library was already loaded is turned into a
 * warning.
 */
#include "audio/port_audio_service.h"

#include <dlfcn.h>

#include <cctype>

namespace tavo::audio {
namespace {

// Looks up one symbol and casts it to the member's own pointer type. A null result throws, so a
// constructed LoadedPortAudio has no null function pointer.
template <typename Function>
Function resolve(void* handle, const char* name) {
  auto function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (!function) throw AudioLibraryError(std::string("The PortAudio library has no ") + name);
  return function;
}

// The library's calls, resolved once from its handle; the handle stays open for the life of the process.
class LoadedPortAudio final : public PortAudioApi {
 public:
  // If any symbol is absent, the constructor throws and the destructor does not run, so closing
  // the handle is then left to openLibrary().
  explicit LoadedPortAudio(void* handle)
      : handle_(handle),
        initialize_(resolve<decltype(initialize_)>(handle, "Pa_Initialize")),
        terminate_(resolve<decltype(terminate_)>(handle, "Pa_Terminate")),
        getHostApiCount_(resolve<decltype(getHostApiCount_)>(handle, "Pa_GetHostApiCount")),
        getHostApiInfo_(resolve<decltype(getHostApiInfo_)>(handle, "Pa_GetHostApiInfo")),
        getDefaultHostApi_(resolve<decltype(getDefaultHostApi_)>(handle, "Pa_GetDefaultHostApi")),
        getDeviceCount_(resolve<decltype(getDeviceCount_)>(handle, "Pa_GetDeviceCount")),
        getDeviceInfo_(resolve<decltype(getDeviceInfo_)>(handle, "Pa_GetDeviceInfo")),
        openStream_(resolve<decltype(openStream_)>(handle, "Pa_OpenStream")),
        getStreamInfo_(resolve<decltype(getStreamInfo_)>(handle, "Pa_GetStreamInfo")),
        startStream_(resolve<decltype(startStream_)>(handle, "Pa_StartStream")),
        readStream_(resolve<decltype(readStream_)>(handle, "Pa_ReadStream")),
        stopStream_(resolve<decltype(stopStream_)>(handle, "Pa_StopStream")),
        closeStream_(resolve<decltype(closeStream_)>(handle, "Pa_CloseStream")),
        getErrorText_(resolve<decltype(getErrorText_)>(handle, "Pa_GetErrorText")) {}

  ~LoadedPortAudio() override {
    // Pa_Terminate belongs only to a successful Pa_Initialize. It has to run before dlclose,
    // because afterwards the function pointers lead into an unloaded library.
    if (initialized_) terminate_();
    ::dlclose(handle_);
  }

  PaError initialize() override {
    PaError status = initialize_();
    if (status == paNoError) initialized_ = true;
    return status;
  }
  PaHostApiIndex getHostApiCount() override { return getHostApiCount_(); }
  const PaHostApiInfo* getHostApiInfo(PaHostApiIndex hostApi) override { return getHostApiInfo_(hostApi); }
  PaHostApiIndex getDefaultHostApi() override { return getDefaultHostApi_(); }
  PaDeviceIndex getDeviceCount() override { return getDeviceCount_(); }
  const PaDeviceInfo* getDeviceInfo(PaDeviceIndex device) override { return getDeviceInfo_(device); }
  PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                     double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags) override {
    // The two null arguments are the callback and its user data. Without a callback PortAudio
    // opens a blocking stream, which is the kind readStream() needs.
    return openStream_(stream, input, output, sampleRate, framesPerBuffer, flags, nullptr, nullptr);
  }
  const PaStreamInfo* getStreamInfo(PaStream* stream) override { return getStreamInfo_(stream); }
  PaError startStream(PaStream* stream) override { return startStream_(stream); }
  PaError readStream(PaStream* stream, void* buffer, unsigned long frames) override {
    return readStream_(stream, buffer, frames);
  }
  PaError stopStream(PaStream* stream) override { return stopStream_(stream); }
  PaError closeStream(PaStream* stream) override { return closeStream_(stream); }
  std::string getErrorText(PaError code) override {
    const char* text = getErrorText_(code);
    // A std::string must not be built from a null pointer, so a null text becomes an empty string.
    return text ? text : "";
  }

 private:
  void* handle_;
  bool initialized_ = false;
  PaError (*initialize_)();
  PaError (*terminate_)();
  PaHostApiIndex (*getHostApiCount_)();
  const PaHostApiInfo* (*getHostApiInfo_)(PaHostApiIndex);
  PaHostApiIndex (*getDefaultHostApi_)();
  PaDeviceIndex (*getDeviceCount_)();
  const PaDeviceInfo* (*getDeviceInfo_)(PaDeviceIndex);
  PaError (*openStream_)(PaStream**, const PaStreamParameters*, const PaStreamParameters*, double, unsigned long,
                         PaStreamFlags, PaStreamCallback*, void*);
  const PaStreamInfo* (*getStreamInfo_)(PaStream*);
  PaError (*startStream_)(PaStream*);
  PaError (*readStream_)(PaStream*, void*, unsigned long);
  PaError (*stopStream_)(PaStream*);
  PaError (*closeStream_)(PaStream*);
  const char* (*getErrorText_)(PaError);
};

std::shared_ptr<PortAudioApi> openLibrary(const std::string& library, const core::Logger& logger) {
  // RTLD_NOW binds the library's undefined symbols during this call, so an unmet dependency shows
  // up here and not at a later audio call. RTLD_LOCAL keeps its symbols out of the global lookup;
  // they are reached through the handle.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror() clears the message it returns, so it is called once and its result kept. The
    // pointer may be null, hence the fallback text below.
    const char* reason = ::dlerror();
    std::string message =
        "No portaudio native library found (" + library + ": " + (reason ? reason : "not loadable") + ")";
    logger.error("%s", message.c_str());
    throw AudioLibraryError(message);
  }
  try {
    // From here the object owns the handle and closes it in its destructor. If construction fails,
    // the handler below closes it instead, so it is closed once on either path.
    return std::make_shared<LoadedPortAudio>(handle);
  } catch (...) {
    ::dlclose(handle);
    throw;
  }
}

// Ignores case: "Library ALREADY Loaded" matches. The parameter is a copy, so it can be lowered in
// place, and the cast to unsigned char keeps std::tolower defined for negative char values.
bool saysAlreadyLoaded(std::string message) {
  for (auto& c : message) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return message.find("already loaded") != std::string::npos;
}

// Reaches the library through the service at every call, so it can be handed out before the library loads.
class LazyPortAudio final : public PortAudioApi {
 public:
  explicit LazyPortAudio(const PortAudioService& service) : service_(service) {}

  // api() returns a shared_ptr by value, and that temporary keeps the library object alive until
  // the forwarded call has returned. Before the library is loaded api() throws, and the exception
  // passes through to the caller. The methods below work the same way.
  PaError initialize() override { return service_.api()->initialize(); }
  PaHostApiIndex getHostApiCount() override { return service_.api()->getHostApiCount(); }
  const PaHostApiInfo* getHostApiInfo(PaHostApiIndex hostApi) override {
    return service_.api()->getHostApiInfo(hostApi);
  }
  PaHostApiIndex getDefaultHostApi() override { return service_.api()->getDefaultHostApi(); }
  PaDeviceIndex getDeviceCount() override { return service_.api()->getDeviceCount(); }
  const PaDeviceInfo* getDeviceInfo(PaDeviceIndex device) override { return service_.api()->getDeviceInfo(device); }
  PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                     double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags) override {
    return service_.api()->openStream(stream, input, output, sampleRate, framesPerBuffer, flags);
  }
  const PaStreamInfo* getStreamInfo(PaStream* stream) override { return service_.api()->getStreamInfo(stream); }
  PaError startStream(PaStream* stream) override { return service_.api()->startStream(stream); }
  PaError readStream(PaStream* stream, void* buffer, unsigned long frames) override {
    return service_.api()->readStream(stream, buffer, frames);
  }
  PaError stopStream(PaStream* stream) override { return service_.api()->stopStream(stream); }
  PaError closeStream(PaStream* stream) override { return service_.api()->closeStream(stream); }
  std::string getErrorText(PaError code) override { return service_.api()->getErrorText(code); }

 private:
  const PortAudioService& service_;
};

}  // namespace

// The lambda keeps `this`, which stays valid because the service cannot be copied. It first runs
// in ensureInitialized(), when logger_, declared after opener_, is already constructed.
PortAudioService::PortAudioService(std::string library)
    : library_(std::move(library)), opener_([this] { return openLibrary(library_, logger_); }) {}

PortAudioService::PortAudioService(Opener opener) : library_("scripted"), opener_(std::move(opener)) {}

PortAudioService::~PortAudioService() = default;

// The lock is held through loading and initializing, so a second thread waits and then finds the
// finished state instead of loading again.
void PortAudioService::ensureInitialized() {
  std::lock_guard lock(mutex_);
  if (initialized_) return;
  logger_.info("Initializing PortAudio");
  try {
    // api_ survives a failed initialize(), so a retry reuses the loaded library. If the opener
    // itself throws, api_ stays null and the next call opens again.
    if (!api_) api_ = opener_();
    PaError status = api_->initialize();
    if (status != paNoError) {
      throw AudioLibraryError("PortAudio could not be initialized: " + api_->getErrorText(status));
    }
  } catch (...) {
    auto error = std::current_exception();
    // Errors from the opener and from a failed initialize() both arrive here. Rethrowing leaves
    // initialized_ false, so a later call tries again.
    if (!isAlreadyLoadedError(error)) throw;
    logger_.warn("The PortAudio native library is already loaded in this process; using its existing state");
    initialized_ = true;
    return;
  }
  initialized_ = true;
  logger_.info("PortAudio initialized");
}

bool PortAudioService::isInitialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

std::shared_ptr<PortAudioApi> PortAudioService::api() const {
  std::lock_guard lock(mutex_);
  // The test is on api_ and not on initialized_, so the calls are already available when loading
  // succeeded but initialize() reported an error.
  if (!api_) throw AudioLibraryError("PortAudio is not loaded");
  return api_;
}

std::shared_ptr<PortAudioApi> PortAudioService::lazyApi() {
  return std::make_shared<LazyPortAudio>(*this);
}

// Walks from the outer error to its causes, one level per turn. For "audio failed" wrapping
// "library already loaded", the first turn finds no match and moves to the nested error, and the
// second returns true. A null pointer gives false.
bool PortAudioService::isAlreadyLoadedError(std::exception_ptr error) {
  while (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      const char* message = e.what();
      if (message && *message && saysAlreadyLoaded(message)) return true;
      // std::throw_with_nested throws a type derived from both the error and
      // std::nested_exception, so this cast finds the cause. An error without one ends the walk.
      auto* nested = dynamic_cast<const std::nested_exception*>(&e);
      if (!nested || !nested->nested_ptr()) return false;
      error = nested->nested_ptr();
    } catch (...) {
      return false;
    }
  }
  return false;
}

}  // namespace tavo::audio
