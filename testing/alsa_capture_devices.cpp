/*
 * Defines ALSA capture devices that read from files, and feeds FIFOs for them from a background
 * thread. AlsaCaptureDevices collects definitions and rewrites the configuration in its scratch
 * home folder at each addition, while FifoSignalWriter waits for a reader, sends it paced samples
 * and waits for the next. Both change process-wide state: HOME is put back by the destructor,
 * whereas SIGPIPE stays ignored after the writer is gone.
 */
#include "testing/alsa_capture_devices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <stdexcept>

namespace tavo::testing {

AlsaCaptureDevices::AlsaCaptureDevices() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavo-alsa-XXXXXX").string();
  // mkdtemp() fills in the X characters in place, so it needs a writable buffer.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a scratch home folder");
  home_ = pattern;
  // Copied because the setenv() below may invalidate the pointer. An unset HOME stays empty here,
  // so the destructor unsets it again instead of making it an empty string.
  if (const char* home = std::getenv("HOME")) previousHome_ = home;
  ::setenv("HOME", home_.c_str(), 1);
  writeConfig();
}

AlsaCaptureDevices::~AlsaCaptureDevices() {
  if (previousHome_) {
    ::setenv("HOME", previousHome_->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  // With an error code a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

void AlsaCaptureDevices::addDevice(const std::string& name, const std::filesystem::path& raw, int channels) {
  // Other counts than 128 wrap the null device in a "multi" device of exactly that many channels,
  // each bound to the slave channel of the same number; one channel gives "bindings.0.slave a
  // bindings.0.channel 0".
  std::string slave = channels == 128
                          ? std::string("\"null\"")
                          : "{ type multi slaves.a.pcm \"null\" slaves.a.channels " + std::to_string(channels) +
                                [channels] {
                                  std::string bindings;
                                  for (int c = 0; c < channels; ++c) {
                                    bindings += " bindings." + std::to_string(c) + ".slave a bindings." +
                                                std::to_string(c) + ".channel " + std::to_string(c);
                                  }
                                  return bindings;
                                }() +
                                " }";
  definitions_.push_back("pcm." + name + " { type file slave.pcm " + slave + " file \"/dev/null\" infile \"" +
                         raw.string() + "\" format \"raw\" }");
  writeConfig();
}

std::filesystem::path AlsaCaptureDevices::writeRaw(const std::string& file,
                                                   const std::vector<float>& interleaved) const {
  auto path = home_ / file;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(interleaved.data()),
            static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
  return path;
}

void AlsaCaptureDevices::writeConfig() const {
  // Opening truncates the file, so the whole list is written each time.
  std::ofstream out(home_ / ".asoundrc");
  for (const auto& definition : definitions_) out << definition << "\n";
}

FifoSignalWriter::FifoSignalWriter(std::filesystem::path fifo, double amplitude, double frequency)
    : FifoSignalWriter(std::move(fifo), [amplitude, frequency](long frame) {
        // The phase comes from the frame number, not from a running sum, so rounding does not
        // build up; 1000 Hz repeats after 16 frames.
        return static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(frame) / 16000));
      }) {}

FifoSignalWriter::FifoSignalWriter(std::filesystem::path fifo, Signal signal)
    : fifo_(std::move(fifo)), signal_(std::move(signal)) {
  // A reader that goes away must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  // A path that already exists is accepted as it is.
  if (::mkfifo(fifo_.c_str(), 0600) != 0 && errno != EEXIST) throw std::runtime_error("Cannot make " + fifo_.string());
  // Started last, as run() uses the path and the signal at once.
  thread_ = std::thread([this] { run(); });
}

FifoSignalWriter::~FifoSignalWriter() {
  // Set before the reader below opens, so that the thread it wakes finds the flag and leaves its
  // loops.
  stop_ = true;
  // An open waiting for a reader wakes when one comes: be that reader.
  int reader = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  thread_.join();
  // Held open across the join: a thread that passed its stop check but reaches its open late still
  // finds a reader.
  if (reader >= 0) ::close(reader);
  ::unlink(fifo_.c_str());
}

void FifoSignalWriter::run() {
  using clock = std::chrono::steady_clock;
  constexpr int kRate = 16000;
  constexpr int kFramesPerWrite = 160;  // 10 ms
  while (!stop_) {
    // Blocks until a reader opens the other end.
    int fd = ::open(fifo_.c_str(), O_WRONLY);
    if (fd < 0) break;
    long frame = 0;
    // Writes must not block for good on a full pipe whose reader stopped reading: the stop could not end them.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto start = clock::now();
    long written = 0;
    bool readerGone = false;
    while (!stop_ && !readerGone) {
      float samples[kFramesPerWrite];
      for (int i = 0; i < kFramesPerWrite; ++i, ++frame) {
        samples[i] = signal_(frame);
      }
      std::size_t done = 0;
      while (done < sizeof samples && !stop_) {
        ssize_t n = ::write(fd, reinterpret_cast<const char*>(samples) + done, sizeof samples - done);
        if (n > 0) {
          done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
          // The pipe is full: the same bytes are tried again, so no samples are dropped.
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
          // With SIGPIPE ignored, a departed reader shows up as a failed write. The outer loop
          // then opens the FIFO again.
          readerGone = true;
          break;
        }
      }
      written += kFramesPerWrite;
      // The deadline is counted from the start, so oversleeping does not add up, and after a stall
      // the writes go on without sleeping until they have caught up.
      std::this_thread::sleep_until(start + std::chrono::microseconds(written * 1'000'000 / kRate));
    }
    ::close(fd);
  }
}

}  // namespace tavo::testing
