/*
 * Keeps the latest reading of the camera: position, system information, connection and the last
 * problem. Position inquiries come from the poll or from a refresh and run one at a time; their
 * answers go to onPtzfReply() or onPtzfFailure(). A good reply updates the position, raises the
 * read count and publishes the state to waiting refreshes. It also starts a system inquiry if the
 * camera has not been identified, which in turn selects the model's table. Handlers hold the state
 * weakly, so a late answer does not keep it alive.
 */
#include "ptz/sony/sony_ptz_state.h"

#include "core/error_text.h"
#include "ptz/ptz_logger.h"
#include "ptz/successful_ptz_read_awaiter.h"

namespace tavo::ptz::sony {

namespace {

constexpr std::chrono::milliseconds kReadPollInterval{10};

// Rethrowing is how the type behind an exception_ptr is found, so the pointer must not be null.
// Other failures, such as a time-out, count as not unauthorized.
bool isUnauthorized(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const SonyCGIStatusError& e) {
    return e.status() == 401;
  } catch (...) {
    return false;
  }
}

}  // namespace

SonyPTZState::SonyPTZState(core::Stopwatch& clock, runtime::ScheduledExecutor& timer,
                           std::shared_ptr<SonyCGIClient> client)
    : PTZState(clock, timer), client_(std::move(client)) {}

void SonyPTZState::close() {
  // Ends the stream that pending refreshes listen to before the base class closes.
  reads_.complete();
  PTZState::close();
}

geometry::PTZPosition SonyPTZState::currentPosition() const {
  std::lock_guard lock(mutex_);
  return currentPosition_;
}

std::optional<SonySystemInfo> SonyPTZState::getSystemInfo() const {
  std::lock_guard lock(mutex_);
  return systemInfo_;
}

std::optional<SonyPTZFInfo> SonyPTZState::getPtzfInfo() const {
  std::lock_guard lock(mutex_);
  return ptzfInfo_;
}

std::optional<std::string> SonyPTZState::getModelName() const {
  std::lock_guard lock(mutex_);
  // "Unknown" stands for no successful inquiry yet. After one, the result may still be empty if
  // the reply gave no name.
  if (!systemInfo_) return "Unknown";
  return systemInfo_->modelName;
}

bool SonyPTZState::isCloseToZoomLimit(bool tele) const {
  auto info = getPtzfInfo();
  if (!info) return false;
  return tele ? info->zoom >= 0.9 * 32767 : info->zoom <= 0.1 * 32767;
}

void SonyPTZState::setSpeeds(double pan, double tilt, double zoom) {
  panSpeed_.store(pan);
  tiltSpeed_.store(tilt);
  zoomSpeed_.store(zoom);
}

std::optional<std::string> SonyPTZState::getConnectionProblem() const {
  // A stored text counts only while disconnected, so it is not shown in the other connection
  // states.
  if (connectionState_.load() != ConnectionState::DISCONNECTED) return std::nullopt;
  std::lock_guard lock(mutex_);
  return problem_;
}

void SonyPTZState::setProblem(std::optional<std::string> problem) {
  std::lock_guard lock(mutex_);
  problem_ = std::move(problem);
}

void SonyPTZState::updatePTZFInfo() {
  // The exchange tests and claims the flag in one step, so poll and refresh cannot both send. Both
  // outcome handlers clear it first thing.
  if (ptzfUpdateRunning_.exchange(true)) {
    ptzLogger().info("Skipping PTZF update because previous update is still running...");
    return;
  }
  // The weak pointer is of the base type, hence the cast back in the handler.
  std::weak_ptr<PTZState> weak = weak_from_this();
  client_->inquire("ptzf").onComplete([weak](const runtime::Future<std::string>& done) {
    auto self = std::static_pointer_cast<SonyPTZState>(weak.lock());
    if (!self) return;
    if (auto error = done.error()) {
      self->onPtzfFailure(error);
    } else {
      self->onPtzfReply(done.get());
    }
  });
}

void SonyPTZState::onPtzfReply(const std::string& reply) {
  // Cleared before parsing, so the early return for an unreadable reply does not block later
  // updates.
  ptzfUpdateRunning_.store(false);
  SonyPTZFInfo info{};
  try {
    info = SonyPTZFInfo::fromResponse(reply);
  } catch (const std::exception& e) {
    ptzLogger().error("Failed to parse PTZF response: %s: %s", reply, e.what());
    // Leaves position, connection and read count untouched, so a waiting refresh does not take
    // this reply for a new reading.
    return;
  }
  ptzfFailures_.recovered();
  setProblem(std::nullopt);
  ptzLogger().info("Updated PTZF info: %s", info.toString());
  auto values = getModelValues();
  geometry::PTZPosition position(values->panFromRawPosition(info.pan), values->tiltFromRawPosition(info.tilt),
                                 values->fovFromRawPosition(info.zoom));
  ptzLogger().info("Updated PTZ position: %s", position.toString());
  bool same;
  bool identified;
  {
    std::lock_guard lock(mutex_);
    ptzfInfo_ = info;
    // Compared before the overwrite, in the same locked step, so the result belongs to the two
    // positions being swapped.
    same = position == currentPosition_;
    currentPosition_ = position;
    identified = systemInfo_.has_value();
  }
  auto previous = connectionState_.exchange(ConnectionState::CONNECTED);
  // The previous connection matters too: a camera that comes back at the same position must still
  // be reported.
  if (!same || previous != ConnectionState::CONNECTED) onUpdateState();
  // Raised before publishing, because a refresh accepts a state by its count: one started at 4
  // needs to find 5 when the state reaches it.
  readCount_.fetch_add(1);
  if (auto self = weak_from_this().lock()) reads_.publish(self);
  // A camera that was not answering (or asked for credentials) at set-up is identified once it answers.
  if (!identified && !systemInquiryRunning_.exchange(true)) {
    // The condition has claimed the running flag, and the inquiry's handler gives it back. Nobody
    // waits for this one, so the callback is empty.
    requestSystemInfo([] {});
  }
}

void SonyPTZState::onPtzfFailure(std::exception_ptr error) {
  ptzfUpdateRunning_.store(false);
  // A 401 ends here: connection and problem text stay as they were, and the next poll tries again.
  if (isUnauthorized(error)) {
    ptzLogger().warn("Got Unauthorized response");
    return;
  }
  auto message = core::errorMessage(error);
  ptzfFailures_.failed(message);
  // Set before the connection changes, so a reader that sees DISCONNECTED finds this text already
  // in place.
  setProblem(message);
  connectionState_.store(ConnectionState::DISCONNECTED);
  onUpdateState();
}

void SonyPTZState::requestSystemInfo(std::function<void()> done) {
  std::weak_ptr<PTZState> weak = weak_from_this();
  client_->inquire("system").onComplete([weak, done](const runtime::Future<std::string>& reply) {
    auto self = std::static_pointer_cast<SonyPTZState>(weak.lock());
    if (self) {
      try {
        // get() is inside the try block so that a failed request and an unreadable reply end in
        // the same catch.
        auto info = SonySystemInfo::fromResponse(reply.get());
        ptzLogger().info("Updated system info: %s", info.toString());
        auto model = info.modelName ? sonyModelFromName(*info.modelName) : SonyModel::DEFAULT;
        {
          // Locked for this assignment alone, as setProblem() below takes the same mutex.
          std::lock_guard lock(self->mutex_);
          self->systemInfo_ = info;
        }
        self->model_.store(model);
        self->systemFailures_.recovered();
        self->setProblem(std::nullopt);
        self->connectionState_.store(ConnectionState::CONNECTED);
      } catch (const std::exception& e) {
        self->systemFailures_.failed(e.what());
        self->setProblem(e.what());
        // A 401 disconnects here, unlike in onPtzfFailure(); the next answered poll restores the
        // connection and asks for the system information again.
        self->connectionState_.store(ConnectionState::DISCONNECTED);
      }
      self->systemInquiryRunning_.store(false);
      self->onUpdateState();
    }
    // Called even when the state is gone; otherwise a subscriber of updateSystemInfo() would wait
    // forever.
    done();
  });
}

// Sends nothing until subscribed. The stream completes after success and failure alike, so the
// outcome has to be read from the connection state.
runtime::Stream<std::monostate> SonyPTZState::updateSystemInfo() {
  std::weak_ptr<PTZState> weak = weak_from_this();
  return runtime::Stream<std::monostate>([weak](const runtime::SinkPtr<std::monostate>& sink) {
    auto self = std::static_pointer_cast<SonyPTZState>(weak.lock());
    if (!self) {
      sink->complete();
      return;
    }
    // Claims the flag so that a poll answered in the meantime does not start a second system
    // inquiry.
    self->systemInquiryRunning_.store(true);
    self->requestSystemInfo([sink] { sink->complete(); });
  });
}

runtime::Stream<SonyPTZState::StatePtr> SonyPTZState::refreshPTZFInfo(std::chrono::nanoseconds timeout) {
  std::weak_ptr<PTZState> weak = weak_from_this();
  return runtime::Stream<StatePtr>([weak, timeout](const runtime::SinkPtr<StatePtr>& sink) {
    auto self = std::static_pointer_cast<SonyPTZState>(weak.lock());
    if (!self) {
      sink->complete();
      return;
    }
    // Read before the inquiry goes out, so that its answer counts as newer.
    auto start = self->getReadCount();
    std::function<bool(const StatePtr&)> isNewer = [start](const StatePtr& state) {
      return state && std::static_pointer_cast<SonyPTZState>(state)->getReadCount() > start;
    };
    std::function<StatePtr()> current = [weak] { return weak.lock(); };
    SuccessfulPtzReadAwaiter::await<StatePtr>(self->timer(), self->reads_.stream(), kReadPollInterval, timeout, isNewer,
                                              current)
        .subscribeSink(sink);
    // Comes after the subscription, or a quick answer could be published before anyone listens. If
    // an inquiry is already running this call is skipped, and that inquiry's answer serves the
    // refresh.
    self->updatePTZFInfo();
  });
}

}  // namespace tavo::ptz::sony
