#pragma once

#include <memory>
#include <mutex>

#include "rest/stream/audio_session_send_buffer.h"
#include "runtime/subscription.h"

namespace tavo::rest::stream {

// One open session of the audio WebSocket: its send buffer, its subscription to the audio input and whether it
// was closed. The endpoint attaches the subscription once it is made, while the socket may close on another
// thread; the state's lock keeps the two apart, so no subscription survives a closed session.
class AudioStreamSessionState {
 public:
  AudioSessionSendBuffer& sendBuffer() { return sendBuffer_; }

  // Keeps the subscription, or cancels it at once when the session closed meanwhile (then false).
  bool attach(std::shared_ptr<runtime::SubscriptionState> subscription);
  // Once: marks the session closed, cancels the subscription and empties the send buffer.
  void close();
  bool isClosed() const;

 private:
  AudioSessionSendBuffer sendBuffer_;
  mutable std::mutex mutex_;
  std::shared_ptr<runtime::SubscriptionState> subscription_;
  bool closed_ = false;
};

}  // namespace tavo::rest::stream
