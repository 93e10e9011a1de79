#include "rest/stream/audio_stream_session_state.h"

namespace tavo::rest::stream {

bool AudioStreamSessionState::attach(std::shared_ptr<runtime::SubscriptionState> subscription) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      subscription_ = std::move(subscription);
      return true;
    }
  }
  if (subscription) subscription->cancel();
  return false;
}

void AudioStreamSessionState::close() {
  std::shared_ptr<runtime::SubscriptionState> subscription;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    subscription = std::move(subscription_);
    sendBuffer_.clear();
  }
  // Outside the lock: cancel waits for a delivery under way, which may itself be closing this session.
  if (subscription) subscription->cancel();
}

bool AudioStreamSessionState::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace tavo::rest::stream
