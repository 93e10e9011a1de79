/*
 * Numbers commands, sends them to one camera and pairs its replies with them. Senders work on
 * their own threads under commandLock_, which orders numbering and sending; processReply() runs on
 * the receive thread and takes only mutex_, so a sender that waits under commandLock_ does not
 * hold it up. A command sits in pendingCommands_ from just before its send until its answer, its
 * time-out, a new handshake or close(). connect() must come first, because it sets the address and
 * starts the numbering.
 */
#include "ptz/visca/client/visca_client.h"

#include <chrono>
#include <condition_variable>

#include "core/interruption.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/client/commands/visca_inquiries.h"
#include "ptz/visca/client/commands/visca_logger.h"

namespace tavo::ptz::visca {

namespace {

// 02 00 00 01 00 00 00 01 01: reset the camera's sequence number.
const Bytes kResetDatagram{0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01};
constexpr int kResetReplyMillis = 1000;
constexpr auto kPauseAfterReset = std::chrono::milliseconds(100);
// Serves as both the lock wait and the reply wait of the handshake's clear command. With a silent
// camera connect() takes about 1000 + 100 + 500 = 1600 ms.
constexpr int kClearBufferMillis = 500;

// Releases a lock that the caller has already taken, on every way out of the scope, exceptions
// included.
struct Unlock {
  runtime::FairLock& lock;
  ~Unlock() { lock.unlock(); }
};

}  // namespace

// The one-shot signal that a handshake waits on for the control reply.
class ViscaClient::Signal {
 public:
  // The flag stays set, so a reply that arrives before waitFor() starts is not lost.
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_all();
  }
  // False on time-out; throws InterruptedError on a stop.
  bool waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return core::waitUntilInterruptible(cv_, lock, core::deadlineAfter(timeout), [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool set_ = false;
};

std::shared_ptr<ViscaClient> ViscaClient::create(std::shared_ptr<ViscaPTZState> state, ViscaSocket& socket,
                                                 core::Stopwatch& clock) {
  // std::make_shared cannot reach the private constructor. A shared_ptr must own the client before
  // handshake(), which calls shared_from_this().
  return std::shared_ptr<ViscaClient>(new ViscaClient(std::move(state), socket, clock));
}

ViscaClient::ViscaClient(std::shared_ptr<ViscaPTZState> state, ViscaSocket& socket, core::Stopwatch& clock)
    : state_(std::move(state)), socket_(socket), clock_(clock) {
  socket_.init();
}

ViscaClient::~ViscaClient() = default;

// Takes mutex_, which is not recursive, so callers must not hold it. Gives "@null: " before the
// first connect().
std::string ViscaClient::prefix() const {
  std::lock_guard lock(mutex_);
  return "@" + (address_ ? address_->text() : std::string("null")) + ": ";
}

void ViscaClient::connect(const ViscaAddress& address) {
  try {
    // Held for the whole handshake, so no other sender's command falls between the reset and the
    // clear.
    commandLock_.lock();
  } catch (const core::InterruptedError&) {
    throw ViscaIOError("Interrupted while starting VISCA handshake");
  }
  Unlock unlock{commandLock_};
  handshake(address);
}

template <typename... Args>
void ViscaClient::logTimeout(const char* format, const Args&... args) const {
  if (quietTimeouts_.load()) {
    TAVO_LOG_DEBUG(viscaLogger(), format, args...);
  } else {
    viscaLogger().warn(format, args...);
  }
}

void ViscaClient::handshake(const ViscaAddress& address) {
  auto signal = std::make_shared<Signal>();
  {
    // Numbering restarts at 1, so old entries would clash with new numbers. The signal goes in
    // before the reset is sent, or a quick reply would find none.
    std::lock_guard lock(mutex_);
    address_ = address;
    pendingCommands_.clear();
    controlReply_ = signal;
  }
  socket_.registerClient(address, shared_from_this());
  auto forgetSignal = [&] {
    std::lock_guard lock(mutex_);
    if (controlReply_ == signal) controlReply_.reset();
  };
  try {
    socket_.sendBuffer(address, kResetDatagram);
    // No answer is not an error: the handshake goes on, since a camera may ignore the reset and
    // still take commands.
    if (!signal->waitFor(std::chrono::milliseconds(kResetReplyMillis))) {
      logTimeout("Timed out waiting for reset sequence counter reply");
    }
  } catch (const core::InterruptedError&) {
    forgetSignal();
    throw ViscaIOError("Interrupted while waiting for reset sequence counter reply");
  } catch (...) {
    forgetSignal();
    throw;
  }
  forgetSignal();
  sequenceCounter_.store(1);
  try {
    clock_.sleep(kPauseAfterReset);
  } catch (const core::InterruptedError&) {
    throw ViscaIOError("Interrupted while waiting after reset sequence counter command");
  }
  // connect() already holds commandLock_ and sendCommand() takes it again, so the lock must let
  // its owner lock it twice.
  sendCommand(std::make_shared<ClearCommandBufferCommand>(), kClearBufferMillis, kClearBufferMillis);
}

// A stop during a timed wait looks to the caller like a time-out: false, with nothing sent.
bool ViscaClient::acquireCommandLock(const ViscaCommand& command, int lockTimeoutMillis) {
  if (lockTimeoutMillis < 1) {
    commandLock_.lockUninterruptibly();
    return true;
  }
  try {
    return commandLock_.try_lock_for(std::chrono::milliseconds(lockTimeoutMillis));
  } catch (const core::InterruptedError&) {
    viscaLogger().warn("%sInterrupted while acquiring lock for command: %s", prefix(), command.toString());
    return false;
  }
}

std::int64_t ViscaClient::sendLocked(const std::shared_ptr<ViscaCommand>& command) {
  std::int64_t sequence = sequenceCounter_.fetch_add(1);
  std::optional<ViscaAddress> address;
  {
    std::lock_guard lock(mutex_);
    // Registered before the send, because the answer can arrive on the receive thread before
    // sendBuffer() returns.
    pendingCommands_[sequence] = command;
    address = address_;
  }
  if (!address) throw std::logic_error("VISCA client is not connected");
  try {
    Bytes packet = command->buildPacket(sequence);
    TAVO_LOG_DEBUG(viscaLogger(), "Sending command #%d: %s", sequence, command->toString());
    socket_.sendBuffer(*address, packet);
  } catch (...) {
    takePending(sequence);
    throw;
  }
  return sequence;
}

void ViscaClient::onReplyTimedOut(const std::shared_ptr<ViscaCommand>& command, std::int64_t sequence) {
  {
    std::lock_guard lock(mutex_);
    auto it = pendingCommands_.find(sequence);
    // A dispatched command can be awaited after a reconnect has restarted the numbering; the
    // comparison keeps its time-out from erasing a newer command under the same number.
    if (it != pendingCommands_.end() && it->second == command) pendingCommands_.erase(it);
  }
  markReadFailed(*command);
  logTimeout("%s%s #%d timed out!", prefix(), command->kindName(), sequence);
}

bool ViscaClient::sendCommand(const std::shared_ptr<ViscaCommand>& command, int lockTimeoutMillis,
                              int replyTimeoutMillis) {
  if (!acquireCommandLock(*command, lockTimeoutMillis)) return false;
  Unlock unlock{commandLock_};
  auto sequence = sendLocked(command);
  // The command lock is held through this wait. A stop also ends it with false and then counts as
  // a time-out.
  if (!command->waitForCompletion(replyTimeoutMillis)) onReplyTimedOut(command, sequence);
  return true;
}

std::optional<ViscaClient::Dispatched> ViscaClient::dispatch(const std::shared_ptr<ViscaCommand>& command,
                                                             int lockTimeoutMillis, int replyTimeoutMillis) {
  if (!acquireCommandLock(*command, lockTimeoutMillis)) return std::nullopt;
  return sendReleasing(command, replyTimeoutMillis);
}

std::optional<ViscaClient::Dispatched> ViscaClient::tryDispatch(const std::shared_ptr<ViscaCommand>& command,
                                                                int replyTimeoutMillis) {
  if (!commandLock_.try_lock()) return std::nullopt;
  return sendReleasing(command, replyTimeoutMillis);
}

ViscaClient::Dispatched ViscaClient::sendReleasing(const std::shared_ptr<ViscaCommand>& command,
                                                   int replyTimeoutMillis) {
  Unlock unlock{commandLock_};
  auto sequence = sendLocked(command);
  // The deadline is fixed at the send, so awaiting several commands in turn does not add up their
  // waits.
  return Dispatched{command, sequence, core::deadlineAfter(std::chrono::milliseconds(replyTimeoutMillis))};
}

void ViscaClient::awaitReply(const Dispatched& dispatched) {
  if (!dispatched.command->waitForCompletionUntil(dispatched.replyDeadline)) {
    onReplyTimedOut(dispatched.command, dispatched.sequence);
  }
}

bool ViscaClient::sendCommands(const std::vector<std::shared_ptr<ViscaCommand>>& commands, int lockTimeoutMillis,
                               int replyTimeoutMillis) {
  for (const auto& command : commands) {
    if (!sendCommand(command, lockTimeoutMillis, replyTimeoutMillis)) return false;
  }
  return true;
}

void ViscaClient::close() {
  std::optional<ViscaAddress> address;
  {
    std::lock_guard lock(mutex_);
    // Copied so that unregisterClient() runs without mutex_. The dropped commands are not
    // completed, so a sender still waiting runs to its time-out.
    address = address_;
    pendingCommands_.clear();
  }
  if (address) socket_.unregisterClient(*address);
}

std::shared_ptr<ViscaCommand> ViscaClient::takePending(std::int64_t sequence) {
  // Finding and erasing under one lock hands each command out once; a duplicate or late answer
  // gets null.
  std::lock_guard lock(mutex_);
  auto it = pendingCommands_.find(sequence);
  if (it == pendingCommands_.end()) return nullptr;
  auto command = it->second;
  pendingCommands_.erase(it);
  return command;
}

void ViscaClient::markReadFailed(const ViscaCommand& command) {
  if (dynamic_cast<const GetPanTiltPositionCommand*>(&command)) state_->markPanTiltReadFailed();
  if (dynamic_cast<const GetZoomPositionCommand*>(&command)) state_->markZoomReadFailed();
}

void ViscaClient::processReply(const ViscaReply& reply) {
  lastReplyNanos_.store(clock_.nanoTime(), std::memory_order_release);
  replyCounter_.fetch_add(1);
  auto sequence = reply.sequenceNumber();
  if (reply.isControlReply()) {
    viscaLogger().info("Received control reply");
    std::shared_ptr<Signal> signal;
    {
      std::lock_guard lock(mutex_);
      signal = controlReply_;
    }
    if (signal) signal->set();
    return;
  }
  // The command stays pending here; an acknowledgement alone still ends in a time-out.
  if (reply.isAcknowledgement()) {
    viscaLogger().debug("Acknowledged command #%d", sequence);
    return;
  }
  if (reply.isCompletion()) {
    if (auto command = takePending(sequence)) {
      viscaLogger().debug("Completed command #%d", sequence);
      command->complete();
    } else {
      viscaLogger().warn("%sCompleted command #%d not found!", prefix(), sequence);
    }
    return;
  }
  // What is left is an error or an inquiry's data, such as 90 50 04 00 00 00 FF.
  auto command = takePending(sequence);
  if (!command) {
    viscaLogger().info("%sAnswered command #%d not found!", prefix(), sequence);
    return;
  }
  if (auto* inquiry = dynamic_cast<const ViscaInquiryCommand*>(command.get())) {
    try {
      // An error reply to an inquiry reaches the parser as well; when it throws, the read is
      // marked failed at once, without waiting for the time-out.
      auto update = inquiry->parseReply(reply);
      TAVO_LOG_DEBUG(viscaLogger(), "Result of command #%d: %s", sequence, update->toString());
      state_->apply(*update, clock_.nanoTime());
    } catch (const std::exception& e) {
      markReadFailed(*command);
      viscaLogger().warn("%sFailed to parse result of command #%d. Command: %s: %s", prefix(), sequence,
                         command->toString(), e.what());
    }
  } else {
    viscaLogger().info("%sDon't know what to do with reply #%d: %s for command %s", prefix(), sequence,
                       reply.toShortString(), command->toString());
  }
  // Comes last, so the state already holds the new value when the sender wakes; it also frees the
  // sender after an error or an unreadable answer.
  command->complete();
}

}  // namespace tavo::ptz::visca
