#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/stopwatch.h"
#include "testing/simulated_axis.h"

namespace tavo::testing {

// A VISCA-over-IP camera on one loopback address: it answers the sequence reset, acknowledges and completes
// commands, answers inquiries from a raw state that position and zoom commands change, and records every
// datagram in and out. A script makes it misbehave the ways real cameras do. Replies come from its own
// address, from its port or from a second one.
class FakeViscaCamera {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Axes that move over time at the drives' speeds; VISCA senses: RIGHT, UP and TELE raise the raw values.
  struct Motion {
    SimulatedAxis::Options pan{};
    SimulatedAxis::Options tilt{.min = -2000, .max = 2000};
    SimulatedAxis::Options zoom{.min = 0, .max = 16384};
    const core::Stopwatch* clock = nullptr;  // none: a real one
  };

  struct Options {
    std::string address = "127.0.0.2";
    std::optional<Motion> motion{};                // none: positions change only by absolute moves
    std::uint16_t port = 0;                        // 0: the kernel chooses
    std::optional<std::uint16_t> replyFromPort{};  // 0: another kernel-chosen port
    std::string recordFile{};                      // one flushed line per datagram: "<ms> in|out <ip:port> <HEX BYTES>"
    int vendorId = 0x0020;
    int modelId = 0x0510;
    int rom = 0x0100;
    int socketNumber = 1;
  };

  // The raw values inquiries answer with.
  struct RawState {
    std::int32_t pan = 0;
    std::int32_t tilt = 0;
    bool fiveNibblePan = false;
    bool fiveNibbleTilt = false;
    std::int32_t zoom = 0;
    std::int32_t focus = 0;
    std::int32_t iris = 0;
    std::int32_t gain = 0;
    bool manualFocus = false;
    std::uint8_t whiteBalance = 0;
    std::uint8_t exposure = 0;
    std::uint8_t maxPan = 0x18;
    std::uint8_t maxTilt = 0x17;
  };

  // What it does wrong; every flag applies until changed.
  struct Script {
    bool dropAck = false;
    bool dropCompletion = false;
    bool dropAnswer = false;
    bool answerTwice = false;
    std::chrono::milliseconds lateBy{0};  // replies after this delay
    std::optional<Bytes> errorReply{};    // e.g. 90 61 41 FF or 90 60 02 FF instead of completion or answer
    bool ignoreReset = false;
    bool silent = false;              // answers nothing at all
    bool strictNumbering = false;     // after a reset the first number is free, then each +1, else 0F 01
    std::vector<Bytes> unanswered{};  // inquiries (81 09 04 38 FF ...) left without an answer
  };

  struct Record {
    std::int64_t millis;
    bool incoming;
    std::string peer;
    Bytes bytes;
    // Incoming: when the kernel queued the datagram for the camera (realtime clock, ns), which its sender's
    // send had reached before the camera's thread woke to read it.
    std::int64_t queuedNanos = 0;
  };

  explicit FakeViscaCamera(Options options);
  ~FakeViscaCamera();
  FakeViscaCamera(const FakeViscaCamera&) = delete;
  FakeViscaCamera& operator=(const FakeViscaCamera&) = delete;

  void close();

  const std::string& address() const { return options_.address; }
  std::uint16_t port() const { return port_; }

  void setScript(const Script& script);
  // Drives the moving axes as a pan-tilt drive of these signed steps would, for peers that move the camera by
  // another way (an HTTP interface); needs Options::motion.
  void drivePanTilt(std::int32_t panStep, std::int32_t tiltStep);
  // Drives the moving axes from an NDI PTZ speed element (<ntk_ptz_pan_tilt_speed pan_speed="-0.5" ...>) as a
  // camera of 48 pan and 24 tilt steps would: a positive pan speed lowers pan, a positive tilt speed raises tilt.
  // Other elements are ignored.
  void driveByNdiSpeeds(const std::string& element);
  void setState(const RawState& state);
  RawState state() const;
  std::vector<Record> records() const;
  // Datagrams received so far.
  std::vector<Bytes> received() const;
  void clearRecords();

  // Sends any bytes to the last sender (a stray completion, a 7- or 33-byte datagram).
  void sendToLastSender(const Bytes& bytes);

  // "01 11 00 03" ... for the records and logs.
  static std::string hex(const Bytes& bytes);

 private:
  void run();
  void applyMotionLocked(const Bytes& message);
  void handle(const Bytes& datagram, const sockaddr_in& from);
  void reply(const sockaddr_in& to, std::uint32_t sequence, const Bytes& message, bool control = false);
  void send(const sockaddr_in& to, const Bytes& bytes);
  Bytes answerTo(const Bytes& message);
  void record(bool incoming, const sockaddr_in& peer, const Bytes& bytes, std::int64_t queuedNanos = 0);

  const Options options_;
  int fd_ = -1;
  int replyFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();

  mutable std::mutex mutex_;
  Script script_;
  RawState state_;
  std::vector<Record> records_;
  std::ofstream recordFile_;
  std::optional<std::uint32_t> expectedSequence_;  // strict numbering: none right after a reset
  std::optional<sockaddr_in> lastSender_;
  core::Stopwatch realClock_;
  std::optional<SimulatedAxis> panAxis_;
  std::optional<SimulatedAxis> tiltAxis_;
  std::optional<SimulatedAxis> zoomAxis_;
  struct Delayed {
    std::chrono::steady_clock::time_point due;
    sockaddr_in to;
    Bytes bytes;
  };
  std::vector<Delayed> delayed_;
};

}  // namespace tavo::testing
