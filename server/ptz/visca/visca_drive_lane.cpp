#include "ptz/visca/visca_drive_lane.h"

#include <cstddef>
#include <string>
#include <utility>

#include "ptz/ptz_logger.h"

namespace tavo::ptz::visca {

std::string commandListText(const std::vector<std::shared_ptr<ViscaCommand>>& commands) {
  std::string text = "[";
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) text += ", ";
    text += commands[i]->toString();
  }
  return text + "]";
}

namespace {

void logSendError(const std::vector<std::shared_ptr<ViscaCommand>>& commands, const std::exception& e) {
  ptzLogger().error("Could not send ptz commands: %s: %s", commandListText(commands), e.what());
}

void awaitReplies(ViscaClient& client, const std::vector<ViscaClient::Dispatched>& sent) {
  for (const auto& dispatched : sent) client.awaitReply(dispatched);
}

}  // namespace

ViscaDriveLane::ViscaDriveLane(std::shared_ptr<ViscaClient> client, runtime::Executor& executor)
    : client_(std::move(client)), executor_(executor) {}

void ViscaDriveLane::offer(std::vector<std::shared_ptr<ViscaCommand>> commands) {
  if (commands.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (sending_) {
      queued_.insert(queued_.end(), commands.begin(), commands.end());
      return;
    }
    sending_ = true;
  }
  // The turn is this caller's and nothing is queued before these drives.
  std::vector<ViscaClient::Dispatched> sent;
  auto handled = sendWhileFree(commands, sent);
  bool handOver = false;
  {
    std::lock_guard lock(mutex_);
    // Drives offered meanwhile queued behind the ones that could not go.
    queued_.insert(queued_.begin(), commands.begin() + static_cast<std::ptrdiff_t>(handled), commands.end());
    handOver = !queued_.empty();
    sending_ = handOver;
  }
  if (!handOver && sent.empty()) return;
  try {
    executor_.execute([weak = weak_from_this(), client = client_, sent = std::move(sent), handOver]() mutable {
      auto self = handOver ? weak.lock() : nullptr;
      if (self) {
        self->drain(std::move(sent));
      } else {
        awaitReplies(*client, sent);
      }
    });
  } catch (const std::exception& e) {
    // The drives sent already keep their pending answers until the camera completes them or the client closes.
    if (!handOver) return;
    std::vector<std::shared_ptr<ViscaCommand>> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(queued_);
      sending_ = false;
    }
    logSendError(dropped, e);
  }
}

std::size_t ViscaDriveLane::sendWhileFree(const std::vector<std::shared_ptr<ViscaCommand>>& commands,
                                          std::vector<ViscaClient::Dispatched>& sent) {
  std::size_t handled = 0;
  for (; handled < commands.size(); ++handled) {
    try {
      auto dispatched = client_->tryDispatch(commands[handled], kReplyWaitMillis);
      if (!dispatched) break;
      sent.push_back(std::move(*dispatched));
    } catch (const std::exception& e) {
      logSendError({commands[handled]}, e);
    }
  }
  return handled;
}

std::vector<std::shared_ptr<ViscaCommand>> ViscaDriveLane::takeQueued() {
  std::lock_guard lock(mutex_);
  if (queued_.empty()) sending_ = false;
  return std::exchange(queued_, {});
}

void ViscaDriveLane::drain(std::vector<ViscaClient::Dispatched> sent) {
  for (auto batch = takeQueued(); !batch.empty(); batch = takeQueued()) {
    for (const auto& command : batch) {
      try {
        // A lock not had within its wait drops the drive, as a deferred send does.
        if (auto dispatched = client_->dispatch(command, kLockWaitMillis, kReplyWaitMillis)) {
          sent.push_back(std::move(*dispatched));
        }
      } catch (const std::exception& e) {
        logSendError({command}, e);
      }
    }
  }
  // The turn is over: a drive offered from here on is sent by its caller instead of waiting for these answers.
  awaitReplies(*client_, sent);
}

}  // namespace tavo::ptz::visca
