#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/stopwatch.h"
#include "ptz/visca/client/visca_socket.h"
#include "ptz/visca/state/visca_ptz_state.h"
#include "runtime/fair_lock.h"

namespace tavo::ptz::visca {

// An interrupted handshake; the thread's stop stays requested.
class ViscaIOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The protocol endpoint of one VISCA camera: resets the camera's numbering on connect, numbers and sends one
// command at a time (a sender holds the command lock until the answer or its time-out) and matches replies,
// on the socket's receive thread, to their commands by sequence number. Inquiry answers go to the camera's
// state. Created by a camera's controller or a calibration; always held by a std::shared_ptr.
class ViscaClient : public ViscaReplyHandler, public std::enable_shared_from_this<ViscaClient> {
 public:
  static constexpr std::int64_t kNoReply = std::numeric_limits<std::int64_t>::min();

  // Opens the shared socket if needed (its bind error passes through).
  static std::shared_ptr<ViscaClient> create(std::shared_ptr<ViscaPTZState> state, ViscaSocket& socket,
                                             core::Stopwatch& clock);
  ~ViscaClient() override;

  // Registers for the address and runs the handshake; returns whether or not the camera answered (compare
  // getReplyCount()). Throws ViscaIOError when the thread is stopped meanwhile; send errors pass through.
  void connect(const ViscaAddress& address);
  // Numbers, sends and waits for one command: true once sent, answered or not; false when the lock was not
  // had within `lockTimeoutMillis` (below 1: wait as long as it takes). Requires connect().
  bool sendCommand(const std::shared_ptr<ViscaCommand>& command, int lockTimeoutMillis, int replyTimeoutMillis);
  // In order, stopping at the first that is not sent.
  bool sendCommands(const std::vector<std::shared_ptr<ViscaCommand>>& commands, int lockTimeoutMillis,
                    int replyTimeoutMillis);

  // A command sent by dispatch() whose answer is still to be awaited.
  struct Dispatched {
    std::shared_ptr<ViscaCommand> command;
    std::int64_t sequence = 0;
    std::chrono::steady_clock::time_point replyDeadline;
  };
  // Numbers and sends one command as sendCommand does, but holds the command lock only while numbering and
  // sending, so the next command can follow before this one is answered. None when the lock was not had within
  // `lockTimeoutMillis`; send errors pass through. The answer is awaited with awaitReply().
  std::optional<Dispatched> dispatch(const std::shared_ptr<ViscaCommand>& command, int lockTimeoutMillis,
                                     int replyTimeoutMillis);
  // dispatch() only while no other sender holds the command lock: none at once otherwise, without waiting.
  std::optional<Dispatched> tryDispatch(const std::shared_ptr<ViscaCommand>& command, int replyTimeoutMillis);
  // Waits for a dispatched command's answer until its deadline; a time-out counts as sendCommand's does.
  void awaitReply(const Dispatched& dispatched);
  void close();

  // The state inquiry answers go to.
  const std::shared_ptr<ViscaPTZState>& getState() const { return state_; }
  std::int64_t getLastReplyNanos() const { return lastReplyNanos_.load(std::memory_order_acquire); }
  std::int64_t getReplyCount() const { return replyCounter_.load(); }
  // While set, time-outs are logged at debug: the owner reports a camera that keeps not answering once.
  void setQuietTimeouts(bool quiet) { quietTimeouts_.store(quiet); }

  // ViscaReplyHandler
  void processReply(const ViscaReply& reply) override;

 private:
  class Signal;

  ViscaClient(std::shared_ptr<ViscaPTZState> state, ViscaSocket& socket, core::Stopwatch& clock);

  std::string prefix() const;
  template <typename... Args>
  void logTimeout(const char* format, const Args&... args) const;
  // The command lock within `lockTimeoutMillis` (below 1: as long as it takes); false without it.
  bool acquireCommandLock(const ViscaCommand& command, int lockTimeoutMillis);
  // Numbers, registers and sends the command; the caller holds the command lock.
  std::int64_t sendLocked(const std::shared_ptr<ViscaCommand>& command);
  // sendLocked(), then releases the command lock; the answer is for awaitReply().
  Dispatched sendReleasing(const std::shared_ptr<ViscaCommand>& command, int replyTimeoutMillis);
  void onReplyTimedOut(const std::shared_ptr<ViscaCommand>& command, std::int64_t sequence);
  std::shared_ptr<ViscaCommand> takePending(std::int64_t sequence);
  void markReadFailed(const ViscaCommand& command);
  void handshake(const ViscaAddress& address);

  const std::shared_ptr<ViscaPTZState> state_;
  ViscaSocket& socket_;
  core::Stopwatch& clock_;

  // Held by the one sender of this camera.
  runtime::FairLock commandLock_;
  std::atomic<std::int64_t> sequenceCounter_{0};
  std::atomic<bool> quietTimeouts_{false};

  // Shared with the receive thread.
  mutable std::mutex mutex_;
  std::optional<ViscaAddress> address_;
  std::unordered_map<std::int64_t, std::shared_ptr<ViscaCommand>> pendingCommands_;
  std::shared_ptr<Signal> controlReply_;
  std::atomic<std::int64_t> replyCounter_{0};
  std::atomic<std::int64_t> lastReplyNanos_{kNoReply};
};

}  // namespace tavo::ptz::visca
