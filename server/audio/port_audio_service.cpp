#include "audio/port_audio_service.h"

#include <dlfcn.h>

namespace tavo::audio {
namespace {

// The two entry points used here, as PortAudio declares them (PaError is an int).
using InitializeFunction = int (*)();
using TerminateFunction = int (*)();
using ErrorTextFunction = const char* (*)(int);

template <typename Function>
Function symbol(void* handle, const char* name) {
  return reinterpret_cast<Function>(::dlsym(handle, name));
}

}  // namespace

PortAudioService::PortAudioService(std::string library) : library_(std::move(library)) {}

PortAudioService::~PortAudioService() {
  std::lock_guard lock(mutex_);
  if (!handle_) return;
  if (initialized_) {
    if (auto terminate = symbol<TerminateFunction>(handle_, "Pa_Terminate")) terminate();
  }
  ::dlclose(handle_);
}

void PortAudioService::ensureInitialized() {
  std::lock_guard lock(mutex_);
  if (initialized_) return;
  logger_.info("Initializing PortAudio");
  if (!handle_) {
    handle_ = ::dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* reason = ::dlerror();
      std::string message =
          "No portaudio native library found (" + library_ + ": " + (reason ? reason : "not loadable") + ")";
      logger_.error("%s", message.c_str());
      throw AudioLibraryError(message);
    }
  }
  auto initialize = symbol<InitializeFunction>(handle_, "Pa_Initialize");
  if (!initialize) throw AudioLibraryError(library_ + " has no Pa_Initialize");
  int status = initialize();
  if (status != 0) {
    auto errorText = symbol<ErrorTextFunction>(handle_, "Pa_GetErrorText");
    throw AudioLibraryError(std::string("PortAudio could not be initialized: ") +
                            (errorText ? errorText(status) : std::to_string(status).c_str()));
  }
  initialized_ = true;
  logger_.info("PortAudio initialized");
}

bool PortAudioService::isInitialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

}  // namespace tavo::audio
