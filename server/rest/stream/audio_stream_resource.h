#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_input.h"
#include "audio/audio_input_descriptor.h"
#include "core/logging.h"
#include "core/stopwatch.h"
#include "devices/device_manager.h"
#include "devices/input_manager.h"
#include "http/websocket.h"
#include "rest/stream/audio_stream_session_state.h"
#include "runtime/executor.h"
#include "runtime/thread_pool.h"

namespace tavo::rest::stream {

// The audio WebSocket /audio/{deviceId}: lets the browser listen to a device's audio input. Every 6 capture
// blocks of the channel the device's audio input selects become one mono float WAVE file sent as one binary
// message (about one a second). A slow client loses its oldest waiting chunks and is cut off when it falls far
// behind; the socket closes when the device's audio input is removed, disabled, unconfigured or changed.
class AudioStreamResource final : public http::WebSocketHandler,
                                  public std::enable_shared_from_this<AudioStreamResource> {
 public:
  static constexpr int kBlocksPerChunk = 6;

  // `scheduler` runs the shared capture's grace timer. Subscriptions are made on a pool of this resource's own,
  // since the first subscriber of a capture lends it its thread for as long as the capture runs.
  AudioStreamResource(devices::DeviceManager& devices, devices::InputManager& inputs, core::Stopwatch& stopwatch,
                      std::shared_ptr<runtime::ScheduledExecutor> scheduler);
  ~AudioStreamResource() override;

  // A complete WAVE file of 32-bit float mono samples at 16000 Hz: 44 header bytes, then the samples.
  static std::string encodeAsWav(std::span<const float> samples);

  // At shutdown: cancels every session's subscription, closes the inputs that sessions opened (a capture one of
  // them started runs on this resource's pool, for every subscriber) and stops the pool.
  void close();
  std::size_t sessionCount() const;

  // http::WebSocketHandler
  void onOpen(const std::shared_ptr<http::WebSocketConnection>& connection) override;
  void onMessage(const std::shared_ptr<http::WebSocketConnection>& connection,
                 const http::WebSocketMessage& message) override;
  void onClose(const std::shared_ptr<http::WebSocketConnection>& connection, std::uint16_t code) override;
  void onError(const std::shared_ptr<http::WebSocketConnection>& connection, const std::string& message) override;

 private:
  struct Session;

  void open(const std::shared_ptr<http::WebSocketConnection>& connection);
  void acceptGroup(const std::shared_ptr<Session>& session, const std::vector<audio::AudioBlock>& group);
  std::optional<std::string> getInvalidAudioStreamReason(const Session& session) const;
  void acceptData(const std::shared_ptr<Session>& session, const std::vector<audio::AudioBlock>& group);
  void tryDrainSession(const std::shared_ptr<Session>& session);
  void cancelSubscription(std::uint64_t connectionId);
  void closeSessionAndCancelSubscription(const std::shared_ptr<Session>& session, const std::string& reason);

  devices::DeviceManager& devices_;
  devices::InputManager& inputs_;
  core::Stopwatch& stopwatch_;
  const std::shared_ptr<runtime::ScheduledExecutor> scheduler_;
  runtime::ThreadPool subscribers_;
  core::Logger logger_{"tavo.rest"};

  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Session>> sessions_;
  std::vector<std::weak_ptr<audio::AudioInput>> openedInputs_;
};

}  // namespace tavo::rest::stream
