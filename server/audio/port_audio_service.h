#pragma once

#include <mutex>
#include <string>

#include "audio/audio_service.h"
#include "core/logging.h"

namespace tavo::audio {

// Makes PortAudio ready for audio capture: loads the shared library at run time, so that a machine without it
// still builds and reports the missing library cleanly, and initialises it once. The composition root owns
// it; it terminates the library when it goes.
class PortAudioService final : public AudioService {
 public:
  static constexpr const char* kDefaultLibrary = "libportaudio.so.2";

  explicit PortAudioService(std::string library = kDefaultLibrary);
  ~PortAudioService() override;
  PortAudioService(const PortAudioService&) = delete;
  PortAudioService& operator=(const PortAudioService&) = delete;

  // AudioService
  // A library that cannot be found logs and throws "No portaudio native library found ...".
  void ensureInitialized() override;

  bool isInitialized() const;

 private:
  const std::string library_;
  mutable std::mutex mutex_;
  void* handle_ = nullptr;
  bool initialized_ = false;
  core::Logger logger_{"tavo.audio"};
};

}  // namespace tavo::audio
