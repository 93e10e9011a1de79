#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/audio_service.h"
#include "audio/port_audio_api.h"
#include "core/logging.h"

namespace tavo::audio {

// Makes PortAudio ready for audio capture: loads the shared library at run time, so that a machine without it
// still builds and reports the missing library cleanly, and initialises it once. The composition root owns
// it; device listing and capture reach the library through api().
class PortAudioService final : public AudioService {
 public:
  static constexpr const char* kDefaultLibrary = "libportaudio.so.2";
  // Loads the library and resolves its calls; throws AudioLibraryError when it cannot.
  using Opener = std::function<std::shared_ptr<PortAudioApi>()>;

  explicit PortAudioService(std::string library = kDefaultLibrary);
  // For tests: `opener` stands in for loading the library.
  explicit PortAudioService(Opener opener);
  ~PortAudioService() override;
  PortAudioService(const PortAudioService&) = delete;
  PortAudioService& operator=(const PortAudioService&) = delete;

  // AudioService
  // A library that cannot be found logs and throws "No portaudio native library found ...". A library that
  // another part of the process had loaded already is used as it is, with a warning.
  void ensureInitialized() override;

  bool isInitialized() const;
  // The library's calls, once it is loaded; throws AudioLibraryError before.
  std::shared_ptr<PortAudioApi> api() const;
  // The library's calls for holders made before it is loaded (descriptors read from stored settings): each
  // call goes to api(). It must not outlive this service.
  std::shared_ptr<PortAudioApi> lazyApi();

  // Whether the error or one of its nested causes says that the native library was loaded already by another
  // loader of this process. An error without message ends nothing but counts for nothing.
  static bool isAlreadyLoadedError(std::exception_ptr error);

 private:
  const std::string library_;
  const Opener opener_;
  mutable std::mutex mutex_;
  std::shared_ptr<PortAudioApi> api_;
  bool initialized_ = false;
  core::Logger logger_{"tavo.audio"};
};

}  // namespace tavo::audio
