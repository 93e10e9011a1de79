#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/port_audio_api.h"

namespace tavo::audio::testing {

// A PortAudio without hardware for tests: host APIs and devices as scripted, rates it refuses with their
// texts, the rate it reports for an open stream, samples generated per read, overflow indications, failing
// calls. It records every call with its thread, so tests can tell that stream calls stay on one thread.
class ScriptedPortAudio final : public PortAudioApi {
 public:
  struct Device {
    std::string name;
    int hostApi = 0;
    int maxInputChannels = 1;
    double defaultSampleRate = 44100.0;
    double defaultLowInputLatency = 0.01;
  };
  struct Call {
    std::string name;
    std::thread::id thread;
  };
  // Sample value of `channel` in the frame numbered `frame` since the stream opened.
  using SampleGenerator = std::function<float(long frame, int channel)>;

  int addHostApi(const std::string& name, PaHostApiTypeId type = paALSA);
  int addDevice(const Device& device);
  void setDefaultHostApi(int hostApi);

  // openStream at `rate` answers `code`; getErrorText(code) answers `text`.
  void refuseRate(double rate, PaError code, const std::string& text);
  // Opens at `rate` again.
  void acceptRate(double rate);
  void setErrorText(PaError code, const std::string& text);
  // The rate getStreamInfo reports; by default the one the stream was opened at.
  void setReportedRate(std::optional<double> rate);
  void setSamples(SampleGenerator generator);
  // The result of reads numbered from 1: paInputOverflowed still fills the buffer, other codes fail.
  void setReadResult(int read, PaError code);
  // Called at the start of every read, before it fills the buffer (numbered from 1).
  void onRead(std::function<void(int read)> hook);
  // Makes one call fail with `code` (initialize, getHostApiCount, getDeviceCount, startStream, stopStream) or,
  // for getStreamInfo, answer null.
  void failCall(const std::string& name, PaError code);

  std::vector<Call> calls() const;
  std::vector<std::string> callNames() const;
  // The rates of every openStream, in order, and the frame counts of every read.
  std::vector<double> openedRates() const;
  std::vector<unsigned long> readFrames() const;
  int openStreams() const;

  // PortAudioApi
  PaError initialize() override;
  PaHostApiIndex getHostApiCount() override;
  const PaHostApiInfo* getHostApiInfo(PaHostApiIndex hostApi) override;
  PaHostApiIndex getDefaultHostApi() override;
  PaDeviceIndex getDeviceCount() override;
  const PaDeviceInfo* getDeviceInfo(PaDeviceIndex device) override;
  PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                     double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags) override;
  const PaStreamInfo* getStreamInfo(PaStream* stream) override;
  PaError startStream(PaStream* stream) override;
  PaError readStream(PaStream* stream, void* buffer, unsigned long frames) override;
  PaError stopStream(PaStream* stream) override;
  PaError closeStream(PaStream* stream) override;
  std::string getErrorText(PaError code) override;

 private:
  struct OpenStream {
    int channels = 0;
    double rate = 0;
    long frame = 0;
    PaStreamInfo info{};
  };
  void record(const std::string& name);
  std::optional<PaError> failure(const std::string& name) const;

  mutable std::mutex mutex_;
  std::vector<std::string> hostApiNames_;
  std::vector<PaHostApiInfo> hostApis_;
  std::vector<Device> devices_;
  std::vector<PaDeviceInfo> deviceInfos_;
  int defaultHostApi_ = 0;
  std::map<double, PaError> refusedRates_;
  std::map<PaError, std::string> errorTexts_;
  std::map<std::string, PaError> failures_;
  std::optional<double> reportedRate_;
  SampleGenerator samples_ = [](long, int) { return 0.0f; };
  std::map<int, PaError> readResults_;
  std::function<void(int)> readHook_;
  std::map<PaStream*, OpenStream> streams_;
  int reads_ = 0;
  int opened_ = 0;
  std::vector<Call> calls_;
  std::vector<double> openedRates_;
  std::vector<unsigned long> readFrames_;
};

}  // namespace tavo::audio::testing
