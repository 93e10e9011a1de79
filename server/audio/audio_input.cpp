/*
 * Captures a PortAudio device and delivers its sound as blocks of fixed length, one float buffer
 * per channel, at 16000 Hz. Subscribing runs the whole capture: the device is opened at the target
 * rate or else at its own, then each blocking read is split into channels, resampled where needed
 * and passed to the sink. An open failure reaches the subscriber as an error, whereas a later
 * failure looks like a normal end and is only logged. The input is closed before the sink hears of
 * either end.
 */
#include "audio/audio_input.h"

#include <cmath>
#include <cstdio>

#include "audio/audio_logger.h"
#include "core/java_text.h"

namespace tavo::audio {
namespace {

// The text of a refusal; its kind's name when the library gave none.
std::string messageOf(const std::exception_ptr& error) {
  // An exception_ptr can only be read by rethrowing it. A blank message, or something that is not
  // a std::exception, falls through to the kind's name.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::string text = e.what();
    if (text.find_first_not_of(" \t\r\n") != std::string::npos) return text;
  } catch (...) {
  }
  return PortAudioError::errorKind();
}

std::string sixDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

// Copies what later steps need out of the library's device record. The stream is set up for all
// the device's input channels, with samples interleaved as 32-bit floats.
AudioInput::AudioInput(std::shared_ptr<PortAudioApi> api, int deviceIndex) : api_(std::move(api)) {
  if (!api_) throw std::invalid_argument("An audio input needs the audio library");
  const PaDeviceInfo* device = api_->getDeviceInfo(deviceIndex);
  if (!device) throw PortAudioError(paInvalidDevice, "No audio device " + std::to_string(deviceIndex));
  name_ = device->name ? device->name : "";
  channels_ = device->maxInputChannels;
  defaultSampleRate_ = device->defaultSampleRate;
  inputParameters_.device = deviceIndex;
  inputParameters_.channelCount = channels_;
  inputParameters_.sampleFormat = paFloat32;
  inputParameters_.suggestedLatency = device->defaultLowInputLatency;
  inputParameters_.hostApiSpecificStreamInfo = nullptr;
  const PaHostApiInfo* hostApi = api_->getHostApiInfo(device->hostApi);
  hostApi_ = hostApi && hostApi->name ? hostApi->name : "";
  audioLogger().info("Audio stream has %d channels; Host API: %s; default sampling rate: %s", channels_,
                     hostApi_.c_str(), core::formatDouble(defaultSampleRate_).c_str());
}

std::string AudioInput::toString() const {
  return "AudioSource{name='" + name_ + "'}";
}

int AudioInput::calculateInputSamplesPerFrame(double rate) {
  // Written as a negation so that NaN is refused too.
  if (!(rate > 0)) throw std::invalid_argument("Input sample rate must be greater than 0");
  // The number of device samples that last as long as one output block, rounded to the nearest:
  // 48000 Hz gives 7800, and 44100 Hz gives 7166.25, so 7166.
  return static_cast<int>(std::floor(rate * kSamplesPerBlock / kTargetSampleRate + 0.5));
}

// Also true for rates below the target. capture() uses it only to decide on a log line; the
// conversion itself goes by the sample count.
bool AudioInput::needsDownsampling(double rate) {
  return std::abs(rate - kTargetSampleRate) > 1e-6;
}

void AudioInput::validateInterleavedBufferArguments(std::span<const float> interleaved, int channels,
                                                    int inputSamplesPerChannel) {
  if (channels < 1) throw std::invalid_argument("Channel count must be greater than 0");
  if (inputSamplesPerChannel < 1) throw std::invalid_argument("Input samples per channel must be greater than 0");
  // Both factors are known to be positive here, and they are widened before multiplying so that
  // the product cannot overflow an int.
  if (interleaved.size() != static_cast<std::size_t>(channels) * static_cast<std::size_t>(inputSamplesPerChannel)) {
    throw std::invalid_argument("Interleaved buffer has unexpected size: " + std::to_string(interleaved.size()));
  }
}

AudioBlock AudioInput::interleavedToTargetRateChannelBuffers(std::span<const float> interleaved, int channels,
                                                             int inputSamplesPerChannel) {
  validateInterleavedBufferArguments(interleaved, channels, inputSamplesPerChannel);
  std::vector<std::vector<float>> targets(static_cast<std::size_t>(channels),
                                          std::vector<float>(kSamplesPerBlock, 0.0f));
  const std::size_t stride = static_cast<std::size_t>(channels);
  // At equal length the samples are only sorted by channel, so their values stay exact.
  if (inputSamplesPerChannel == kSamplesPerBlock) {
    for (std::size_t s = 0; s < kSamplesPerBlock; ++s) {
      for (std::size_t c = 0; c < stride; ++c) targets[c][s] = interleaved[s * stride + c];
    }
  } else {
    // Linear interpolation that maps the first and last output samples onto the first and last
    // input samples. With 7800 input samples the step is 7799 / 2599, about 3.0008, so output 1
    // mixes 99.92% of input 3 with 0.08% of input 4.
    const double step = static_cast<double>(inputSamplesPerChannel - 1) / (kSamplesPerBlock - 1);
    const std::size_t last = static_cast<std::size_t>(inputSamplesPerChannel - 1);
    for (std::size_t i = 0; i < kSamplesPerBlock; ++i) {
      const double position = static_cast<double>(i) * step;
      const auto i0 = static_cast<std::size_t>(std::floor(position));
      const double fraction = position - static_cast<double>(i0);
      // The final position falls on the last input sample, whose right neighbour would lie outside
      // the buffer. A single input sample gives step 0 and is simply repeated.
      const std::size_t i1 = std::min(i0 + 1, last);
      for (std::size_t c = 0; c < stride; ++c) {
        const double a = interleaved[i0 * stride + c];
        const double b = interleaved[i1 * stride + c];
        targets[c][i] = static_cast<float>((1.0 - fraction) * a + fraction * b);
      }
    }
  }
  AudioBlock block;
  block.reserve(targets.size());
  // The samples are shared and constant, so copying a block copies pointers only.
  for (auto& samples : targets) block.push_back(std::make_shared<const std::vector<float>>(std::move(samples)));
  return block;
}

runtime::Stream<AudioBlock> AudioInput::createStream(core::Stopwatch&,
                                                     const std::shared_ptr<runtime::ScheduledExecutor>&) {
  // The stream does not keep the input alive. If the input is gone at subscription, the stream
  // completes at once; otherwise self holds it until the capture returns.
  std::weak_ptr<input::Input> weakSelf = weak_from_this();
  return runtime::Stream<AudioBlock>([weakSelf](const runtime::SinkPtr<AudioBlock>& sink) {
    auto self = std::static_pointer_cast<AudioInput>(weakSelf.lock());
    if (!self) {
      sink->complete();
      return;
    }
    self->capture(sink);
  });
}

PaError AudioInput::openAt(PaStream** stream, double rate) {
  // No output parameters means capture only, and 0 frames per buffer leaves the buffer size to the
  // library.
  return api_->openStream(stream, &inputParameters_, nullptr, rate, 0, paNoFlag);
}

std::exception_ptr AudioInput::refusal(PaError code) {
  return std::make_exception_ptr(PortAudioError(code, api_->getErrorText(code)));
}

// Tries the target rate first, then the device's default rate. If neither opens, the exception
// carries both refusals.
PaStream* AudioInput::tryOpenStream() {
  PaStream* stream = nullptr;
  PaError first = openAt(&stream, kTargetSampleRate);
  if (first >= 0) return stream;
  auto firstRefusal = refusal(first);
  audioLogger().write(routineLevel(spdlog::level::warn),
                      "Failed to open audio stream at %d Hz. Trying default sample rate %s Hz.", kTargetSampleRate,
                      sixDecimals(defaultSampleRate_));
  // The default rate was just refused, so a second attempt would only repeat the first.
  if (defaultSampleRate_ == kTargetSampleRate) {
    throw FailedToOpenAudioInputException("Failed to open audio stream at 16000 Hz: " + messageOf(firstRefusal),
                                          firstRefusal);
  }
  stream = nullptr;
  // Fractions of a hertz are dropped, so 44100.7 is tried as 44100.
  PaError second = openAt(&stream, std::trunc(defaultSampleRate_));
  if (second >= 0) return stream;
  auto secondRefusal = refusal(second);
  throw FailedToOpenAudioInputException("Failed to open audio stream at 16000 Hz (" + messageOf(firstRefusal) +
                                            ") and at default sample rate " + core::formatDouble(defaultSampleRate_) +
                                            " Hz (" + messageOf(secondRefusal) + ")",
                                        secondRefusal, firstRefusal);
}

// Occupies the calling thread until the subscriber leaves, the input is closed or the device
// fails.
void AudioInput::capture(const runtime::SinkPtr<AudioBlock>& sink) {
  PaStream* stream = nullptr;
  try {
    stream = tryOpenStream();
  } catch (...) {
    // Closed before anyone hears of the end, so the registry never hands out this input again.
    close();
    sink->error(std::current_exception());
    return;
  }
  setRetrying(false);  // the device opened: what failed before is over
  std::exception_ptr failure;
  try {
    audioLogger().info("New audio source: %s", name_.c_str());
    const PaStreamInfo* info = api_->getStreamInfo(stream);
    if (!info) throw PortAudioError(paBadStreamPtr, "No information on the open audio stream");
    // The rate the stream really runs at, which may differ slightly from the one requested. The
    // block length is derived from it.
    const double rate = info->sampleRate;
    sampleRate_.store(rate);
    const int framesPerBlock = calculateInputSamplesPerFrame(rate);
    inputSamplesPerFrame_.store(framesPerBlock);
    if (needsDownsampling(rate)) {
      audioLogger().info("Downsampling audio stream from %s Hz to 16000 Hz", core::formatDouble(rate).c_str());
    }
    audioLogger().info("Sample rate: %s", core::formatDouble(rate).c_str());
    audioLogger().info("Channel count: %d", channels_);
    audioLogger().info("Host API: %s", hostApi_.c_str());
    checkPortAudio(*api_, api_->startStream(stream));
    // One buffer serves all reads, because the conversion copies the samples out before the next
    // read overwrites them.
    std::vector<float> buffer(static_cast<std::size_t>(framesPerBlock) * static_cast<std::size_t>(channels_));
    // Checked between reads only, so closing takes effect once the current read returns, after up
    // to one block of about 0.16 seconds.
    while (sink->isActive() && !isClosed()) {
      PaError read = api_->readStream(stream, buffer.data(), static_cast<unsigned long>(framesPerBlock));
      // An overflow only says that samples were lost before this block; the block itself is whole.
      if (read < 0 && read != paInputOverflowed) throw PortAudioError(read, api_->getErrorText(read));
      sink->next(interleavedToTargetRateChannelBuffers(buffer, channels_, framesPerBlock));
    }
    close();
    sink->complete();
    // The subscribers already have their end, so a failing stop can only be logged.
    checkPortAudio(*api_, api_->stopStream(stream));
  } catch (...) {
    failure = std::current_exception();
  }
  audioLogger().info("Closing audio stream %s", name_.c_str());
  // Normal and failed captures both pass here, so the opened stream is released either way. The
  // close and completion below repeat earlier calls after a normal end, but are the first ones
  // after a failure in the loop.
  api_->closeStream(stream);
  close();
  sink->complete();
  if (failure) {
    // The subscribers saw a normal end; the reason stays in the log.
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      audioLogger().error("Audio capture of %s ended with an error: %s", name_.c_str(), e.what());
    } catch (...) {
      audioLogger().error("Audio capture of %s ended with an unknown error", name_.c_str());
    }
  }
}

}  // namespace tavo::audio
