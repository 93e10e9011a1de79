#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/port_audio_api.h"
#include "input/base_input.h"

namespace tavo::audio {

// One channel's samples of one captured block: immutable and shared by every reader.
using AudioSamples = std::shared_ptr<const std::vector<float>>;
// One captured block: an entry per device channel, channel 0 first, each 2600 samples at 16000 Hz.
using AudioBlock = std::vector<AudioSamples>;

// A device that could not be opened at 16000 Hz nor at its default rate. cause() is the last refusal;
// suppressed() the first one when two attempts failed.
class FailedToOpenAudioInputException : public std::runtime_error {
 public:
  FailedToOpenAudioInputException(const std::string& message, std::exception_ptr cause,
                                  std::exception_ptr suppressed = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)), suppressed_(std::move(suppressed)) {}
  const std::exception_ptr& cause() const { return cause_; }
  const std::exception_ptr& suppressed() const { return suppressed_; }

 private:
  std::exception_ptr cause_;
  std::exception_ptr suppressed_;
};

// Captures one PortAudio device as blocks of 2600 samples per channel at 16000 Hz, resampling when the device
// runs at another rate. Connected from an AudioInputDescriptor; opening happens when the shared stream gets
// its first subscriber, and the blocking capture then runs on that subscriber's thread until the stream is
// cancelled or the input closed. Every stream call into PortAudio is made by that capture thread.
class AudioInput final : public input::BaseInput<AudioBlock> {
 public:
  static constexpr int kTargetSampleRate = 16000;
  static constexpr int kSamplesPerBlock = 2600;

  // Reads the device's description now; opens nothing.
  AudioInput(std::shared_ptr<PortAudioApi> api, int deviceIndex);

  const std::string& getName() const { return name_; }
  const std::string& getHostApi() const { return hostApi_; }
  int getChannels() const { return channels_; }
  // The rate PortAudio reports for the open stream; 0 before the first opening.
  double getSampleRate() const { return sampleRate_.load(); }

  // Input
  // "AudioSource{name='Mic'}".
  std::string toString() const override;

  // Device frames read per block at `rate`: round(rate * 2600 / 16000), halves up. Throws std::invalid_argument
  // for a rate of 0 or below.
  static int calculateInputSamplesPerFrame(double rate);
  static bool needsDownsampling(double rate);
  // Splits an interleaved block of `inputSamplesPerChannel` frames into 2600 samples per channel, copying when
  // the block has 2600 frames and interpolating linearly otherwise.
  static AudioBlock interleavedToTargetRateChannelBuffers(std::span<const float> interleaved, int channels,
                                                          int inputSamplesPerChannel);
  // Throws std::invalid_argument for fewer than one channel or frame, or a block of another length.
  static void validateInterleavedBufferArguments(std::span<const float> interleaved, int channels,
                                                 int inputSamplesPerChannel);

 protected:
  runtime::Stream<AudioBlock> createStream(core::Stopwatch& stopwatch,
                                           const std::shared_ptr<runtime::ScheduledExecutor>& executor) override;

 private:
  void capture(const runtime::SinkPtr<AudioBlock>& sink);
  PaStream* tryOpenStream();
  PaError openAt(PaStream** stream, double rate);
  std::exception_ptr refusal(PaError code);

  const std::shared_ptr<PortAudioApi> api_;
  std::string name_;
  std::string hostApi_;
  int channels_ = 0;
  double defaultSampleRate_ = 0;
  PaStreamParameters inputParameters_{};
  std::atomic<double> sampleRate_{0};
  std::atomic<int> inputSamplesPerFrame_{kSamplesPerBlock};
};

}  // namespace tavo::audio
