/*
 * Turns a device's audio capture into binary WebSocket messages. Opening a connection resolves the
 * device and its input, registers a session and subscribes to the capture on the pool. Delivered
 * blocks gather in the session until a group is full; the group is then checked against the
 * device's current settings, encoded and queued. From there the completion of one send starts the
 * next. `mutex_` guards only the session map and the list of opened inputs, and is released before
 * a session or input is closed.
 */
#include "rest/stream/audio_stream_resource.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "components/inputs/audio/audio_input_component.h"
#include "core/error_text.h"
#include "devices/device.h"

namespace tavo::rest::stream {
namespace {

// Ends a session that had been running; the policy code below refuses one that could not begin.
constexpr std::uint16_t kNormal = http::close_code::kNormal;
constexpr std::uint16_t kPolicyViolation = http::close_code::kPolicyViolation;

// Lowest byte first whatever the host's byte order, as RIFF needs: 16000 (0x3E80) becomes 80 3E 00
// 00.
void putUint32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void putUint16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// The whole text must be a number: "x5" fails at its first character, "5x" stops before the end,
// and a value beyond 64 bits reports an error. A negative number parses and is left to the device
// lookup.
std::optional<std::int64_t> parseDeviceId(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

// Everything one connection needs, kept from its opening to its end.
struct AudioStreamResource::Session {
  std::shared_ptr<http::WebSocketConnection> connection;
  std::int64_t deviceId = 0;
  // The input chosen at opening; each group compares it with the current settings, and a
  // difference ends the session.
  audio::AudioInputDescriptor descriptor;
  std::int32_t channel = 0;
  AudioStreamSessionState state;
  // Blocks waiting to make up the next group; touched only by the thread that delivers the capture.
  std::vector<audio::AudioBlock> pending;
};

AudioStreamResource::AudioStreamResource(devices::DeviceManager& devices, devices::InputManager& inputs,
                                         core::Stopwatch& stopwatch,
                                         std::shared_ptr<runtime::ScheduledExecutor> scheduler)
    : devices_(devices),
      inputs_(inputs),
      stopwatch_(stopwatch),
      scheduler_(std::move(scheduler)),
      subscribers_(runtime::PoolOptions{.name = "audio-socket", .threads = 64, .keepAlive = std::chrono::seconds(30)}) {
  // Fails at construction instead of at the first connection, where the scheduler is handed to the
  // capture stream.
  if (!scheduler_) throw std::invalid_argument("The audio WebSocket needs a scheduler");
}

// The weak pointers held by the callbacks no longer lock at this point, so a block delivered
// during this close is ignored.
AudioStreamResource::~AudioStreamResource() {
  close();
}

void AudioStreamResource::close() {
  std::map<std::uint64_t, std::shared_ptr<Session>> sessions;
  std::vector<std::weak_ptr<audio::AudioInput>> inputs;
  {
    // Both collections are taken out under the lock and closed after it. Closing a session can
    // wait for a delivery under way, and that delivery may need `mutex_` to cancel its own
    // subscription; holding the lock here would block both.
    std::lock_guard lock(mutex_);
    sessions.swap(sessions_);
    inputs.swap(openedInputs_);
  }
  for (auto& [id, session] : sessions) session->state.close();
  // A capture that one of our threads hosts ends within a block once its input is closed.
  for (auto& weak : inputs) {
    // Inputs are held weakly, so one that has no owner left is skipped.
    if (auto input = weak.lock()) input->close();
  }
  (void)subscribers_.close(std::chrono::seconds(5));
}

std::size_t AudioStreamResource::sessionCount() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

// The 44 header bytes are 12 for RIFF, 24 for the format block and 8 for the data block's head.
// 15600 samples give 62400 data bytes and a file of 62444; no samples give the header alone.
std::string AudioStreamResource::encodeAsWav(std::span<const float> samples) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
  std::string wav;
  wav.reserve(44 + dataBytes);
  wav += "RIFF";
  // Counts what follows this field: 4 bytes of "WAVE", 24 of format, 8 of data head, then the
  // samples.
  putUint32(wav, 36 + dataBytes);
  wav += "WAVE";
  wav += "fmt ";
  putUint32(wav, 16);
  putUint16(wav, 3);  // IEEE float
  putUint16(wav, 1);  // mono
  putUint32(wav, audio::AudioInput::kTargetSampleRate);
  // Bytes per second: 16000 frames of 4 bytes, so 64000.
  putUint32(wav, audio::AudioInput::kTargetSampleRate * 4);
  putUint16(wav, 4);
  putUint16(wav, 32);
  wav += "data";
  putUint32(wav, dataBytes);
  // On a little-endian host the floats already lie in memory as the file wants them, so one copy
  // does; elsewhere each sample's bits go through putUint32.
  if constexpr (std::endian::native == std::endian::little) {
    wav.resize(44 + dataBytes);
    std::memcpy(wav.data() + 44, samples.data(), dataBytes);
  } else {
    for (float sample : samples) {
      std::uint32_t bits;
      std::memcpy(&bits, &sample, sizeof bits);
      putUint32(wav, bits);
    }
  }
  return wav;
}

// Keeps exceptions from reaching the server. If open() fails after registering the session,
// onError removes it again; if it fails earlier, there is nothing to remove and that is harmless.
void AudioStreamResource::onOpen(const std::shared_ptr<http::WebSocketConnection>& connection) {
  try {
    open(connection);
  } catch (...) {
    // An input that cannot be opened: as an error of the session, whose socket the server keeps.
    onError(connection, core::errorMessage(std::current_exception()));
  }
}

// All refusals come before the session is registered, so a refused connection leaves nothing
// behind to cancel.
void AudioStreamResource::open(const std::shared_ptr<http::WebSocketConnection>& connection) {
  auto deviceText = connection->request().pathParam("deviceId");
  logger_.info("Client connected: %llu for device %s", static_cast<unsigned long long>(connection->id()),
               deviceText.value_or("").c_str());
  auto deviceId = parseDeviceId(deviceText);
  auto device = deviceId ? devices_.getDevice(*deviceId) : nullptr;
  if (!device) return connection->close(kPolicyViolation, "Device not found");
  auto settings = std::dynamic_pointer_cast<const components::AudioInputComponentSettings>(
      device->getComponentSettingsIfInstalled(devices::BaseKind::INPUT, devices::ComponentId::INPUT_AUDIO));
  if (!settings) return connection->close(kPolicyViolation, "No audio input component");
  if (!settings->getDescriptor()) return connection->close(kPolicyViolation, "No audio input selected");

  auto input = inputs_.getInput<audio::AudioInput>(*settings->getDescriptor());
  if (!input) throw std::logic_error("The audio source connected no audio input");
  auto session = std::shared_ptr<Session>(
      new Session{connection, *deviceId, *settings->getDescriptor(), settings->channel(), {}, {}});
  {
    std::lock_guard lock(mutex_);
    // Registered before subscribing: a delivery that wants to end the session finds it through
    // this map, and would do nothing if it were missing.
    sessions_[connection->id()] = session;
    // Without this the list would grow by one entry for every connection ever opened.
    std::erase_if(openedInputs_, [](const auto& weak) { return weak.expired(); });
    openedInputs_.push_back(input);
  }
  auto stream = input->getStream(stopwatch_, scheduler_);
  // The callbacks own the session but not the resource, so a running stream does not keep the
  // resource alive.
  std::weak_ptr<AudioStreamResource> weak = weak_from_this();
  runtime::Observer<audio::AudioBlock> observer;
  observer.onNext = [weak, session](const audio::AudioBlock& block) {
    auto self = weak.lock();
    if (!self) return;
    session->pending.push_back(block);
    if (session->pending.size() < kBlocksPerChunk) return;
    // Leaves `pending` empty for the next group before this one is handled.
    auto group = std::exchange(session->pending, {});
    self->acceptGroup(session, group);
  };
  // A capture that ends mid-group still delivers its remaining one to five blocks as a shorter
  // chunk. An empty group must not go on, since acceptData reads its first block.
  observer.onComplete = [weak, session] {
    auto self = weak.lock();
    if (!self || session->pending.empty()) return;
    auto group = std::exchange(session->pending, {});
    self->acceptGroup(session, group);
  };
  observer.onError = [weak, session](std::exception_ptr failure) {
    auto self = weak.lock();
    if (!self) return;
    self->logger_.error("Error while processing audio stream: %s", core::errorMessage(failure).c_str());
    self->cancelSubscription(session->connection->id());
  };
  auto subscription = std::make_shared<runtime::SubscriptionState>();
  // Attached before the pool gets the task, so a client that leaves in between already has a
  // subscription to cancel.
  session->state.attach(subscription);
  subscribers_.execute([stream, subscription, observer] { stream.subscribeWith(subscription, observer); });
}

// Looks the device up afresh on each call, because its component can be removed or reconfigured
// while the stream runs. No value means the stream is still valid.
std::optional<std::string> AudioStreamResource::getInvalidAudioStreamReason(const Session& session) const {
  auto device = devices_.getDevice(session.deviceId);
  auto component = device ? device->getComponent<components::AudioInputComponent>(devices::BaseKind::INPUT) : nullptr;
  if (!component) return "Audio input component removed.";
  if (!component->isEnabled()) return "Audio input component disabled.";
  auto settings = component->settings();
  if (!settings || !settings->getDescriptor()) return "Audio input component no longer configured.";
  if (!(*settings->getDescriptor() == session.descriptor)) return "Audio input descriptor changed.";
  return std::nullopt;
}

// The check runs once per group, so disabling the input takes effect when the next group is
// complete, not at the next block.
void AudioStreamResource::acceptGroup(const std::shared_ptr<Session>& session,
                                      const std::vector<audio::AudioBlock>& group) {
  if (auto reason = getInvalidAudioStreamReason(*session)) {
    logger_.warn("Audio stream invalid, closing session %llu: %s",
                 static_cast<unsigned long long>(session->connection->id()), reason->c_str());
    return closeSessionAndCancelSubscription(session, *reason);
  }
  if (session->connection->isOpen()) acceptData(session, group);
}

void AudioStreamResource::acceptData(const std::shared_ptr<Session>& session,
                                     const std::vector<audio::AudioBlock>& group) {
  const auto channel = session->channel;
  for (const auto& block : group) {
    // The channel was remembered at opening; blocks of a device that lacks it cannot make a chunk.
    if (channel < 0 || static_cast<std::size_t>(channel) >= block.size()) {
      return closeSessionAndCancelSubscription(session, "Channel " + std::to_string(channel) + " not available");
    }
  }
  // The first block sets the length for all. Six blocks of 2600 samples give 15600; a shorter
  // later block leaves zeros behind it, a longer one is cut.
  const std::size_t length = group.front()[static_cast<std::size_t>(channel)]->size();
  std::vector<float> samples(group.size() * length);
  for (std::size_t i = 0; i < group.size(); ++i) {
    const auto& source = *group[i][static_cast<std::size_t>(channel)];
    std::memcpy(samples.data() + i * length, source.data(), std::min(length, source.size()) * sizeof(float));
  }
  auto result = session->state.sendBuffer().enqueue(encodeAsWav(samples), stopwatch_.nanoTime());
  const auto id = static_cast<unsigned long long>(session->connection->id());
  if (result.firstDropInWindow) {
    logger_.warn("Audio stream queue overloaded for session %llu. Started dropping oldest audio chunks.", id);
  }
  // The total is also reported when nothing was dropped, so without the first condition a total
  // resting at 0 or 50 would be logged again for each chunk.
  if (result.dropped && result.droppedTotal % 50 == 0) {
    logger_.info("Dropped %lld audio chunks for session %llu", static_cast<long long>(result.droppedTotal), id);
  }
  if (result.overloaded) {
    return closeSessionAndCancelSubscription(session,
                                             "Audio stream overload: client cannot keep up with real-time audio");
  }
  tryDrainSession(session);
}

// Called after each enqueue and after each completed send. Both may come at once, as startNextSend
// hands out a chunk only when none is in flight.
void AudioStreamResource::tryDrainSession(const std::shared_ptr<Session>& session) {
  if (!session->connection->isOpen()) return cancelSubscription(session->connection->id());
  if (session->state.isClosed()) return;
  auto chunk = session->state.sendBuffer().startNextSend();
  if (!chunk) return;
  std::weak_ptr<AudioStreamResource> weak = weak_from_this();
  session->connection->sendBinary(std::move(*chunk), [weak, session](bool sent) {
    auto self = weak.lock();
    if (!self) return;
    // Must precede the next drain, which would otherwise find a send still in flight and stop the
    // queue for good.
    session->state.sendBuffer().finishSend();
    // A session that ended meanwhile lost its chunk on purpose.
    if (session->state.isClosed()) return;
    if (!sent) {
      self->logger_.error("Failed to send audio data");
      return self->closeSessionAndCancelSubscription(session, "Failed to send audio data");
    }
    self->tryDrainSession(session);
  });
}

// Every way a single session ends passes through here. The first call takes the session out of the
// map; a later one for the same id finds nothing and returns.
void AudioStreamResource::cancelSubscription(std::uint64_t connectionId) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(connectionId);
    if (found == sessions_.end()) return;
    session = std::move(found->second);
    sessions_.erase(found);
  }
  // Outside the lock, since this can wait for a delivery that itself needs `mutex_`.
  session->state.close();
}

// The session leaves the map before its socket closes, so the onClose that follows has nothing
// left to cancel. An exception from the socket is logged here and not passed on to the thread
// delivering the audio.
void AudioStreamResource::closeSessionAndCancelSubscription(const std::shared_ptr<Session>& session,
                                                            const std::string& reason) {
  cancelSubscription(session->connection->id());
  try {
    if (session->connection->isOpen()) session->connection->close(kNormal, reason);
  } catch (const std::exception& e) {
    logger_.error("Failed to close session: %s", e.what());
  }
}

// Clients have nothing to say in this protocol: text is logged, binary messages are ignored.
void AudioStreamResource::onMessage(const std::shared_ptr<http::WebSocketConnection>&,
                                    const http::WebSocketMessage& message) {
  if (!message.binary) logger_.info("Received from client: %s", message.data.c_str());
}

void AudioStreamResource::onClose(const std::shared_ptr<http::WebSocketConnection>& connection, std::uint16_t) {
  logger_.info("Client disconnected: %llu", static_cast<unsigned long long>(connection->id()));
  cancelSubscription(connection->id());
}

// Ends the subscription only; the socket is not closed here.
void AudioStreamResource::onError(const std::shared_ptr<http::WebSocketConnection>& connection,
                                  const std::string& message) {
  logger_.error("Error on session %llu: %s", static_cast<unsigned long long>(connection->id()), message.c_str());
  cancelSubscription(connection->id());
}

}  // namespace tavo::rest::stream
