#pragma once

#include <stdexcept>

namespace tavo::audio {

// The audio capture library could not be loaded or initialised.
class AudioLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Audio capture as the start-up sequence sees it: the capture library is made ready once per run.
class AudioService {
 public:
  virtual ~AudioService() = default;

  // Loads and initialises the capture library on the first successful call; later calls return at once.
  // Throws AudioLibraryError and stays uninitialised when that fails.
  virtual void ensureInitialized() = 0;
};

}  // namespace tavo::audio
