#pragma once

#include <portaudio.h>

#include <stdexcept>
#include <string>

namespace tavo::audio {

// A call into PortAudio that answered an error code. Its message is the library's text for the code, which
// may be empty; errorKind() names the kind of failure for messages that have no text of their own.
class PortAudioError : public std::runtime_error {
 public:
  PortAudioError(PaError code, const std::string& message) : std::runtime_error(message), code_(code) {}
  PaError code() const { return code_; }
  static const char* errorKind() { return "PortAudioError"; }

 private:
  PaError code_;
};

// The PortAudio calls that audio capture makes, with the library's own types, so that capture and device
// selection run against a scripted library in tests. The real one resolves the library's functions from the
// handle that PortAudioService loaded. Every call may come from any thread; stream calls are made by the
// capture thread that owns the stream.
class PortAudioApi {
 public:
  virtual ~PortAudioApi() = default;

  // Pa_Initialize.
  virtual PaError initialize() = 0;
  virtual PaHostApiIndex getHostApiCount() = 0;
  // Null for an index out of range.
  virtual const PaHostApiInfo* getHostApiInfo(PaHostApiIndex hostApi) = 0;
  virtual PaHostApiIndex getDefaultHostApi() = 0;
  virtual PaDeviceIndex getDeviceCount() = 0;
  // Null for an index out of range.
  virtual const PaDeviceInfo* getDeviceInfo(PaDeviceIndex device) = 0;

  // Blocking input streams only: no callback, no user data.
  virtual PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                             double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags) = 0;
  virtual const PaStreamInfo* getStreamInfo(PaStream* stream) = 0;
  virtual PaError startStream(PaStream* stream) = 0;
  virtual PaError readStream(PaStream* stream, void* buffer, unsigned long frames) = 0;
  virtual PaError stopStream(PaStream* stream) = 0;
  virtual PaError closeStream(PaStream* stream) = 0;
  virtual std::string getErrorText(PaError code) = 0;
};

// Throws PortAudioError for a negative result (an error code or a failed count), else returns it.
int checkPortAudio(PortAudioApi& api, int result);

}  // namespace tavo::audio
