#include "ptz/visca/visca_drive_lane.h"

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

ViscaDriveLane::ViscaDriveLane(std::shared_ptr<ViscaClient> client, runtime::Executor& executor)
    : client_(std::move(client)), executor_(executor) {}

void ViscaDriveLane::offer(std::vector<std::shared_ptr<ViscaCommand>> commands) {
  if (commands.empty()) return;
  {
    std::lock_guard lock(mutex_);
    queued_.insert(queued_.end(), commands.begin(), commands.end());
    if (sending_) return;
    sending_ = true;
  }
  try {
    executor_.execute([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->drain();
    });
  } catch (const std::exception& e) {
    std::vector<std::shared_ptr<ViscaCommand>> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(queued_);
      sending_ = false;
    }
    ptzLogger().error("Could not send ptz commands: %s: %s", commandListText(dropped), e.what());
  }
}

std::vector<std::shared_ptr<ViscaCommand>> ViscaDriveLane::takeQueued() {
  std::lock_guard lock(mutex_);
  if (queued_.empty()) sending_ = false;
  return std::exchange(queued_, {});
}

void ViscaDriveLane::drain() {
  std::vector<ViscaClient::Dispatched> sent;
  for (auto batch = takeQueued(); !batch.empty(); batch = takeQueued()) {
    for (const auto& command : batch) {
      try {
        // A lock not had within its wait drops the drive, as a deferred send does.
        if (auto dispatched = client_->dispatch(command, kLockWaitMillis, kReplyWaitMillis)) {
          sent.push_back(std::move(*dispatched));
        }
      } catch (const std::exception& e) {
        ptzLogger().error("Could not send ptz commands: %s: %s", commandListText({command}), e.what());
      }
    }
  }
  // The turn is over: a drive offered from here on starts its own task instead of waiting for these answers.
  for (const auto& dispatched : sent) client_->awaitReply(dispatched);
}

}  // namespace tavo::ptz::visca
