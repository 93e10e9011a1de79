#include "rest/debug/debug_visca_exchange_service.h"

#include <boost/system/system_error.hpp>
#include <nlohmann/json.hpp>

#include "core/interruption.h"
#include "ptz/visca/client/commands/visca_command.h"
#include "ptz/visca/client/visca_host.h"

namespace tavo::rest {

namespace {

const ViscaBytes kResetPacket{0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01};

std::int64_t systemMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool isBlank(const std::optional<std::string>& text) {
  return !text || text->find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

std::string trim(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

template <typename T>
std::optional<T> member(const nlohmann::json& json, const char* name) {
  auto found = json.find(name);
  if (found == json.end() || found->is_null()) return std::nullopt;
  try {
    return found->get<T>();
  } catch (const nlohmann::json::exception&) {
    throw std::invalid_argument(std::string("Invalid value for ") + name);
  }
}

nlohmann::ordered_json packetJson(const DebugViscaPacketDto& packet) {
  return {{"direction", packet.direction},
          {"hex", packet.hex},
          {"remoteHost", packet.remoteHost},
          {"remotePort", packet.remotePort},
          {"timestampEpochMs", packet.timestampEpochMs},
          {"offsetMs", packet.offsetMs},
          {"decoded", toJson(packet.decoded)}};
}

}  // namespace

DebugViscaExchangeRequestDto DebugViscaExchangeRequestDto::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw std::invalid_argument("The request must be a JSON object");
  return {member<std::string>(json, "host"),
          member<std::int32_t>(json, "port"),
          member<std::string>(json, "payloadHex"),
          member<std::string>(json, "payloadTypeHex"),
          member<bool>(json, "resetSequenceBeforeSend"),
          member<std::int32_t>(json, "firstResponseTimeoutMs"),
          member<std::int32_t>(json, "interResponseTimeoutMs"),
          member<std::int32_t>(json, "maxResponses")};
}

nlohmann::ordered_json toJson(const DebugViscaExchangeResponseDto& response) {
  auto steps = nlohmann::ordered_json::array();
  for (const auto& step : response.steps) {
    auto received = nlohmann::ordered_json::array();
    for (const auto& packet : step.receivedPackets) received.push_back(packetJson(packet));
    steps.push_back({{"kind", step.kind},
                     {"remoteHost", step.remoteHost},
                     {"remotePort", step.remotePort},
                     {"startedAtEpochMs", step.startedAtEpochMs},
                     {"completedAtEpochMs", step.completedAtEpochMs},
                     {"durationMs", step.durationMs},
                     {"sentPacket", packetJson(step.sentPacket)},
                     {"receivedPackets", received}});
  }
  return {{"steps", steps}};
}

DebugViscaExchangeService::DebugViscaExchangeService(ptz::visca::ViscaSocket& socket,
                                                     std::shared_ptr<net::HostResolver> resolver,
                                                     std::int32_t defaultPort, WallClock wallClock)
    : socket_(socket),
      resolver_(std::move(resolver)),
      defaultPort_(defaultPort),
      wallClock_(wallClock ? std::move(wallClock) : WallClock(systemMillis)) {}

ptz::visca::ViscaAddress DebugViscaExchangeService::resolve(const std::string& host) const {
  // Read as the camera components read their hosts, so the exchange reaches what a camera would.
  try {
    return ptz::visca::resolveViscaHost(host, *resolver_, socket_);
  } catch (const ptz::visca::ViscaHostError& e) {
    throw ViscaExchangeIOError(e.what());
  }
}

DebugViscaExchangeResponseDto DebugViscaExchangeService::exchange(const DebugViscaExchangeRequestDto& request) {
  if (isBlank(request.host)) throw std::invalid_argument("Host must not be blank");
  auto host = trim(*request.host);
  // The socket's port is the cameras' port, also when the kernel chose it at start.
  auto port = request.port.value_or(defaultPort_ > 0 ? defaultPort_ : std::int32_t{socket_.port()});
  bool reset = request.resetSequenceBeforeSend.value_or(true);
  auto firstTimeout = request.firstResponseTimeoutMs.value_or(500);
  auto interTimeout = request.interResponseTimeoutMs.value_or(150);
  auto maxResponses = request.maxResponses.value_or(8);
  if (port < 1 || port > 65535) throw std::invalid_argument("Port must be between 1 and 65535");
  if (firstTimeout < 1 || interTimeout < 1) throw std::invalid_argument("Timeouts must be positive");
  // A request of 64 long waits would hold its worker for as long as it says.
  if (firstTimeout > kMaxTimeoutMillis || interTimeout > kMaxTimeoutMillis) {
    throw std::invalid_argument("Timeouts must be at most 10000 ms");
  }
  if (maxResponses < 1 || maxResponses > 64) throw std::invalid_argument("maxResponses must be between 1 and 64");
  bool hasPayload = !isBlank(request.payloadHex);
  if (!hasPayload && !reset)
    throw std::invalid_argument("Either payloadHex or resetSequenceBeforeSend must be provided");
  ViscaBytes payload;
  std::int32_t payloadType = 0;
  if (hasPayload) {
    payload = DebugViscaDecoder::parsePayloadHex(request.payloadHex);
    payloadType = isBlank(request.payloadTypeHex) ? DebugViscaDecoder::inferPayloadType(payload)
                                                  : DebugViscaDecoder::parsePayloadTypeHex(request.payloadTypeHex);
  }
  auto address = resolve(host);
  try {
    socket_.init();
  } catch (const boost::system::system_error& e) {
    throw ViscaExchangeIOError(e.what());
  }
  Queue queue;
  auto listener = std::make_shared<const ptz::visca::ViscaSocket::RawListener>(
      [&queue](const ptz::visca::ViscaResponse& response) { queue.put(response); });
  socket_.registerRawListener(address, listener);
  struct Unregister {
    ptz::visca::ViscaSocket& socket;
    const ptz::visca::ViscaAddress& address;
    const ptz::visca::ViscaSocket::RawListenerPtr& listener;
    ~Unregister() { socket.unregisterRawListener(address, listener); }
  } unregister{socket_, address, listener};

  DebugViscaExchangeResponseDto response;
  if (reset) {
    response.steps.push_back(exchangeStep(queue, address, host, port, "reset", kResetPacket, {std::nullopt, true},
                                          firstTimeout, interTimeout, maxResponses));
    sequenceCounter_.store(1);
  }
  if (hasPayload) {
    std::int64_t sequence = reset ? 1 : sequenceCounter_.fetch_add(1);
    auto packet = DebugViscaDecoder::buildPacket(payloadType, sequence, payload);
    response.steps.push_back(exchangeStep(queue, address, host, port, "command", packet, {sequence, false},
                                          firstTimeout, interTimeout, maxResponses));
    if (reset) sequenceCounter_.store(sequence + 1);
  }
  return response;
}

DebugViscaExchangeStepDto DebugViscaExchangeService::exchangeStep(Queue& queue, const ptz::visca::ViscaAddress& address,
                                                                  const std::string& host, std::int32_t port,
                                                                  const std::string& kind, const ViscaBytes& packet,
                                                                  const ResponseExpectation& expectation,
                                                                  std::int32_t firstTimeout, std::int32_t interTimeout,
                                                                  std::int32_t maxResponses) {
  while (queue.tryPoll()) {
  }
  auto startedAt = wallClock_();
  try {
    socket_.sendBuffer(address, packet, static_cast<std::uint16_t>(port));
  } catch (const boost::system::system_error& e) {
    throw ViscaExchangeIOError(e.what());
  } catch (const std::logic_error& e) {
    throw ViscaExchangeIOError(e.what());
  }
  DebugViscaExchangeStepDto step;
  step.kind = kind;
  step.remoteHost = host;
  step.remotePort = port;
  step.startedAtEpochMs = startedAt;
  step.sentPacket = packetDto("TX", packet, static_cast<std::int32_t>(packet.size()), host, port, startedAt, 0);

  auto wait = firstTimeout;
  for (int taken = 0; taken < maxResponses; ++taken) {
    std::optional<ptz::visca::ViscaResponse> next;
    try {
      next = queue.poll(std::chrono::milliseconds(wait));
    } catch (const core::InterruptedError&) {
      throw ViscaExchangeIOError("Interrupted while waiting for VISCA response");
    }
    if (!next) break;
    if (!shouldRecordResponse(*next, packet, expectation)) continue;
    auto now = wallClock_();
    step.receivedPackets.push_back(packetDto("RX", next->buffer(), next->length(), host, port, now, now - startedAt));
    wait = interTimeout;
  }
  step.completedAtEpochMs = step.receivedPackets.empty() ? wallClock_() : step.receivedPackets.back().timestampEpochMs;
  step.durationMs = step.completedAtEpochMs - step.startedAtEpochMs;
  return step;
}

bool DebugViscaExchangeService::shouldRecordResponse(const ptz::visca::ViscaResponse& response, const ViscaBytes& sent,
                                                     const ResponseExpectation& expectation) {
  auto length = static_cast<std::size_t>(std::max(0, response.length()));
  length = std::min(length, response.buffer().size());
  const auto& bytes = response.buffer();
  if (length == sent.size() && std::equal(sent.begin(), sent.end(), bytes.begin())) return false;  // our own echo
  bool control = length >= 2 && bytes[0] == 0x02 && bytes[1] == 0x01;
  if (expectation.controlReply) return control;
  if (length < 8 || control) return false;
  if (!expectation.sequenceNumber) return true;
  std::int64_t sequence = (std::int64_t{bytes[4]} << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7];
  return sequence == *expectation.sequenceNumber;
}

DebugViscaPacketDto DebugViscaExchangeService::packetDto(const std::string& direction,
                                                         std::span<const std::uint8_t> bytes, std::int32_t length,
                                                         const std::string& host, std::int32_t port,
                                                         std::int64_t timestamp, std::int64_t offset) const {
  auto shown = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(std::max(0, length)));
  return {direction,
          ptz::visca::ViscaCommand::payloadToString(bytes, static_cast<int>(shown)),
          host,
          port,
          timestamp,
          offset,
          decoder_.decodePacket(bytes, length)};
}

}  // namespace tavo::rest
