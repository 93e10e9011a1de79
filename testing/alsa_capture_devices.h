#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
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

// Feeds a FIFO with a mono sine in real time (16000 frames a second) until destroyed. Every open of the FIFO
// waits for a writer, PortAudio's probes at initialisation included, so start it first; it reopens the FIFO
// whenever its reader went away.
class FifoSineWriter {
 public:
  FifoSineWriter(std::filesystem::path fifo, double amplitude, double frequency);
  ~FifoSineWriter();
  FifoSineWriter(const FifoSineWriter&) = delete;
  FifoSineWriter& operator=(const FifoSineWriter&) = delete;

  const std::filesystem::path& path() const { return fifo_; }

 private:
  void run();

  std::filesystem::path fifo_;
  double amplitude_;
  double frequency_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tavo::testing
