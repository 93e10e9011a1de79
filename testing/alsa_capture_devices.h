#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavo::testing {

// Capture devices for PortAudio on a machine without sound hardware: ALSA's "file" plugin over the "null"
// device reads its samples from a file of raw float32 little-endian frames. The devices live in the
// .asoundrc of a scratch home folder, which HOME names while this object lives; make it before PortAudio
// initialises, as ALSA reads its configuration then. Reads never wait on a plain file (past its end stale
// samples follow); a FIFO fed by FifoSineWriter runs at the writer's pace.
class AlsaCaptureDevices {
 public:
  AlsaCaptureDevices();
  ~AlsaCaptureDevices();
  AlsaCaptureDevices(const AlsaCaptureDevices&) = delete;
  AlsaCaptureDevices& operator=(const AlsaCaptureDevices&) = delete;

  // A device `name` with `channels` channels (1, or 128: the null device's own count) reading `raw`.
  void addDevice(const std::string& name, const std::filesystem::path& raw, int channels);
  // Writes frames to a file in the scratch folder and returns its path.
  std::filesystem::path writeRaw(const std::string& file, const std::vector<float>& interleaved) const;
  const std::filesystem::path& home() const { return home_; }

 private:
  void writeConfig() const;

  std::filesystem::path home_;
  std::optional<std::string> previousHome_;
  std::vector<std::string> definitions_;
};

// Feeds a FIFO with a mono signal in real time (16000 frames a second) until destroyed. Every open of the FIFO
// waits for a writer, PortAudio's probes at initialisation included, so start it first; it reopens the FIFO
// whenever its reader went away, and each reader gets the signal from its frame 0.
class FifoSignalWriter {
 public:
  using Signal = std::function<float(long frame)>;

  FifoSignalWriter(std::filesystem::path fifo, Signal signal);
  // A sine.
  FifoSignalWriter(std::filesystem::path fifo, double amplitude, double frequency);
  ~FifoSignalWriter();
  FifoSignalWriter(const FifoSignalWriter&) = delete;
  FifoSignalWriter& operator=(const FifoSignalWriter&) = delete;

  const std::filesystem::path& path() const { return fifo_; }

 private:
  void run();

  std::filesystem::path fifo_;
  Signal signal_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tavo::testing
