/*
 * Answers the PortAudio calls from scripted tables and keeps a record of what was asked. Tests
 * fill the tables through the setters; the API methods then read them under the same mutex.
 * openStream() creates an entry in streams_, which the other stream calls look up by handle until
 * closeStream() erases it. readStream() numbers the reads across all streams, lets the hook run,
 * and then fills the buffer from the sample generator.
 */
#include "audio/testing/scripted_port_audio.h"

namespace tavo::audio::testing {

int ScriptedPortAudio::addHostApi(const std::string& name, PaHostApiTypeId type) {
  std::lock_guard lock(mutex_);
  hostApiNames_.push_back(name);
  PaHostApiInfo info{};
  info.structVersion = 1;
  info.type = type;
  hostApis_.push_back(info);
  // Growing hostApiNames_ may move its strings and so change their c_str() addresses. Each info is
  // therefore pointed at its name again, not just the new one.
  for (std::size_t i = 0; i < hostApis_.size(); ++i) hostApis_[i].name = hostApiNames_[i].c_str();
  return static_cast<int>(hostApis_.size() - 1);
}

int ScriptedPortAudio::addDevice(const Device& device) {
  std::lock_guard lock(mutex_);
  devices_.push_back(device);
  // The infos point into the names held by devices_, which may move when it grows, so the whole
  // list is rebuilt. Pointers from an earlier getDeviceInfo() do not survive this; add devices
  // before handing infos out.
  deviceInfos_.clear();
  for (const auto& entry : devices_) {
    PaDeviceInfo info{};
    info.structVersion = 2;
    info.name = entry.name.c_str();
    info.hostApi = entry.hostApi;
    info.maxInputChannels = entry.maxInputChannels;
    info.defaultSampleRate = entry.defaultSampleRate;
    info.defaultLowInputLatency = entry.defaultLowInputLatency;
    deviceInfos_.push_back(info);
  }
  return static_cast<int>(devices_.size() - 1);
}

void ScriptedPortAudio::setDefaultHostApi(int hostApi) {
  std::lock_guard lock(mutex_);
  defaultHostApi_ = hostApi;
}

void ScriptedPortAudio::refuseRate(double rate, PaError code, const std::string& text) {
  std::lock_guard lock(mutex_);
  // The rate is matched as an exact double. The text is stored per code, so two rates refused with
  // the same code share the later text.
  refusedRates_[rate] = code;
  errorTexts_[code] = text;
}

void ScriptedPortAudio::acceptRate(double rate) {
  std::lock_guard lock(mutex_);
  // Erasing a rate that was not refused does nothing, and the error text for its code stays.
  refusedRates_.erase(rate);
}

void ScriptedPortAudio::setErrorText(PaError code, const std::string& text) {
  std::lock_guard lock(mutex_);
  errorTexts_[code] = text;
}

void ScriptedPortAudio::setReportedRate(std::optional<double> rate) {
  std::lock_guard lock(mutex_);
  reportedRate_ = rate;
}

void ScriptedPortAudio::setSamples(SampleGenerator generator) {
  std::lock_guard lock(mutex_);
  samples_ = std::move(generator);
}

void ScriptedPortAudio::setReadResult(int read, PaError code) {
  std::lock_guard lock(mutex_);
  readResults_[read] = code;
}

void ScriptedPortAudio::onRead(std::function<void(int)> hook) {
  std::lock_guard lock(mutex_);
  readHook_ = std::move(hook);
}

void ScriptedPortAudio::failCall(const std::string& name, PaError code) {
  std::lock_guard lock(mutex_);
  failures_[name] = code;
}

std::vector<ScriptedPortAudio::Call> ScriptedPortAudio::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> ScriptedPortAudio::callNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& call : calls_) names.push_back(call.name);
  return names;
}

std::vector<double> ScriptedPortAudio::openedRates() const {
  std::lock_guard lock(mutex_);
  return openedRates_;
}

std::vector<unsigned long> ScriptedPortAudio::readFrames() const {
  std::lock_guard lock(mutex_);
  return readFrames_;
}

int ScriptedPortAudio::openStreams() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(streams_.size());
}

// Expects the caller to hold mutex_, as does failure(). Taking it here again would lock a
// std::mutex twice on one thread.
void ScriptedPortAudio::record(const std::string& name) {
  calls_.push_back(Call{name, std::this_thread::get_id()});
}

std::optional<PaError> ScriptedPortAudio::failure(const std::string& name) const {
  auto found = failures_.find(name);
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

PaError ScriptedPortAudio::initialize() {
  std::lock_guard lock(mutex_);
  record("initialize");
  return failure("initialize").value_or(paNoError);
}

PaHostApiIndex ScriptedPortAudio::getHostApiCount() {
  std::lock_guard lock(mutex_);
  record("getHostApiCount");
  // A scripted code is returned in place of the count, as PortAudio itself reports errors through
  // negative counts.
  if (auto code = failure("getHostApiCount")) return *code;
  return static_cast<PaHostApiIndex>(hostApis_.size());
}

const PaHostApiInfo* ScriptedPortAudio::getHostApiInfo(PaHostApiIndex hostApi) {
  std::lock_guard lock(mutex_);
  record("getHostApiInfo");
  if (hostApi < 0 || hostApi >= static_cast<int>(hostApis_.size())) return nullptr;
  return &hostApis_[static_cast<std::size_t>(hostApi)];
}

PaHostApiIndex ScriptedPortAudio::getDefaultHostApi() {
  std::lock_guard lock(mutex_);
  record("getDefaultHostApi");
  if (auto code = failure("getDefaultHostApi")) return *code;
  return defaultHostApi_;
}

PaDeviceIndex ScriptedPortAudio::getDeviceCount() {
  std::lock_guard lock(mutex_);
  record("getDeviceCount");
  if (auto code = failure("getDeviceCount")) return *code;
  return static_cast<PaDeviceIndex>(deviceInfos_.size());
}

const PaDeviceInfo* ScriptedPortAudio::getDeviceInfo(PaDeviceIndex device) {
  std::lock_guard lock(mutex_);
  record("getDeviceInfo");
  if (device < 0 || device >= static_cast<int>(deviceInfos_.size())) return nullptr;
  return &deviceInfos_[static_cast<std::size_t>(device)];
}

PaError ScriptedPortAudio::openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters*,
                                      double sampleRate, unsigned long, PaStreamFlags) {
  std::lock_guard lock(mutex_);
  record("openStream");
  // Noted before any check, so refused attempts also appear in openedRates() and tests can follow
  // a sequence of tried rates.
  openedRates_.push_back(sampleRate);
  if (auto refused = refusedRates_.find(sampleRate); refused != refusedRates_.end()) return refused->second;
  if (!input || input->sampleFormat != paFloat32) return paSampleFormatNotSupported;
  // The handle is just a number in pointer form: 1 for the first opened stream, 2 for the next. It
  // is not null, must not be dereferenced, and is not reused after closing.
  auto* handle = reinterpret_cast<PaStream*>(static_cast<std::uintptr_t>(++opened_));
  OpenStream open;
  open.channels = input->channelCount;
  open.rate = sampleRate;
  open.info.structVersion = 1;
  // Fixed when the stream opens; a later setReportedRate() affects only streams opened afterwards.
  open.info.sampleRate = reportedRate_.value_or(sampleRate);
  streams_[handle] = open;
  *stream = handle;
  return paNoError;
}

const PaStreamInfo* ScriptedPortAudio::getStreamInfo(PaStream* stream) {
  std::lock_guard lock(mutex_);
  record("getStreamInfo");
  if (failure("getStreamInfo")) return nullptr;
  auto found = streams_.find(stream);
  // The pointer leads into a std::map node, so opening or closing other streams leaves it valid.
  // Closing this stream ends it.
  return found == streams_.end() ? nullptr : &found->second.info;
}

PaError ScriptedPortAudio::startStream(PaStream* stream) {
  std::lock_guard lock(mutex_);
  record("startStream");
  if (auto code = failure("startStream")) return *code;
  return streams_.count(stream) ? paNoError : paBadStreamPtr;
}

// Works in two locked parts with the hook between them. The hook runs without the mutex, so it may
// call this object, for instance to script the result of the very read it was called for.
PaError ScriptedPortAudio::readStream(PaStream* stream, void* buffer, unsigned long frames) {
  std::function<void(int)> hook;
  int read = 0;
  {
    std::lock_guard lock(mutex_);
    record("readStream");
    read = ++reads_;
    hook = readHook_;
  }
  if (hook) hook(read);
  std::lock_guard lock(mutex_);
  readFrames_.push_back(frames);
  // Looked up after the hook, so a hook that closes the stream makes this read return
  // paBadStreamPtr.
  auto found = streams_.find(stream);
  if (found == streams_.end()) return paBadStreamPtr;
  PaError result = paNoError;
  if (auto scripted = readResults_.find(read); scripted != readResults_.end()) result = scripted->second;
  // paInputOverflowed is negative too, but PortAudio still delivers samples with it, so it goes on
  // to fill the buffer. Other negative codes leave the buffer and the frame counter untouched.
  if (result < 0 && result != paInputOverflowed) return result;
  auto* samples = static_cast<float*>(buffer);
  auto& open = found->second;
  for (unsigned long f = 0; f < frames; ++f) {
    // Samples are interleaved: with 2 channels, frame 3 of channel 1 lands at index 3 * 2 + 1 = 7.
    // open.frame carries on between reads, so after a read of 512 frames the next starts at frame
    // 512. The generator runs under the mutex and must not call this object.
    for (int c = 0; c < open.channels; ++c) samples[f * open.channels + c] = samples_(open.frame, c);
    ++open.frame;
  }
  return result;
}

PaError ScriptedPortAudio::stopStream(PaStream* stream) {
  std::lock_guard lock(mutex_);
  record("stopStream");
  if (auto code = failure("stopStream")) return *code;
  return streams_.count(stream) ? paNoError : paBadStreamPtr;
}

PaError ScriptedPortAudio::closeStream(PaStream* stream) {
  std::lock_guard lock(mutex_);
  record("closeStream");
  // erase() returns how many entries it removed, so closing the same handle twice gives
  // paBadStreamPtr the second time.
  return streams_.erase(stream) ? paNoError : paBadStreamPtr;
}

std::string ScriptedPortAudio::getErrorText(PaError code) {
  std::lock_guard lock(mutex_);
  auto found = errorTexts_.find(code);
  // A code without a text still gets a recognisable one: -5 gives "Scripted error -5". This call
  // is not recorded.
  return found == errorTexts_.end() ? "Scripted error " + std::to_string(code) : found->second;
}

}  // namespace tavo::audio::testing
