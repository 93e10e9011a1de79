#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/host_resolver.h"
#include "ptz/visca/client/visca_socket.h"
#include "rest/debug/debug_visca_decoder.h"
#include "runtime/blocking_queue.h"

namespace tavo::rest {

// The exchange could not be carried out: a name that does not resolve, a socket that cannot open or send, a wait
// that was interrupted.
class ViscaExchangeIOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DebugViscaExchangeRequestDto {
  std::optional<std::string> host{};
  std::optional<std::int32_t> port{};
  std::optional<std::string> payloadHex{};
  std::optional<std::string> payloadTypeHex{};
  std::optional<bool> resetSequenceBeforeSend{};
  std::optional<std::int32_t> firstResponseTimeoutMs{};
  std::optional<std::int32_t> interResponseTimeoutMs{};
  std::optional<std::int32_t> maxResponses{};

  // Throws std::invalid_argument for a member of the wrong type.
  static DebugViscaExchangeRequestDto fromJson(const nlohmann::json& json);
};

struct DebugViscaPacketDto {
  std::string direction;  // TX or RX
  std::string hex;
  std::string remoteHost;
  std::int32_t remotePort = 0;
  std::int64_t timestampEpochMs = 0;
  std::int64_t offsetMs = 0;
  DebugViscaDecodedPacketDto decoded;
};

struct DebugViscaExchangeStepDto {
  std::string kind;  // reset or command
  std::string remoteHost;
  std::int32_t remotePort = 0;
  std::int64_t startedAtEpochMs = 0;
  std::int64_t completedAtEpochMs = 0;
  std::int64_t durationMs = 0;
  DebugViscaPacketDto sentPacket;
  std::vector<DebugViscaPacketDto> receivedPackets;
};

struct DebugViscaExchangeResponseDto {
  std::vector<DebugViscaExchangeStepDto> steps;
};

nlohmann::ordered_json toJson(const DebugViscaExchangeResponseDto& response);

// Sends one raw VISCA-over-IP packet (after a sequence reset unless told otherwise) through the server's shared
// socket to any address and collects what that address sends back within the time-outs, every packet decoded.
// Numbers its commands with its own counter, shared by all exchanges. Blocks its caller for the exchange.
class DebugViscaExchangeService {
 public:
  using WallClock = std::function<std::int64_t()>;  // milliseconds since the epoch

  static constexpr std::int32_t kMaxTimeoutMillis = 10000;

  // `defaultPort` is the port used when a request names none; 0 takes the socket's port, which is the cameras'.
  DebugViscaExchangeService(ptz::visca::ViscaSocket& socket, std::shared_ptr<net::HostResolver> resolver,
                            std::int32_t defaultPort, WallClock wallClock = nullptr);

  // Throws std::invalid_argument (the request is refused) or ViscaExchangeIOError.
  DebugViscaExchangeResponseDto exchange(const DebugViscaExchangeRequestDto& request);

  std::int64_t sequenceCounter() const { return sequenceCounter_.load(); }

 private:
  struct ResponseExpectation {
    std::optional<std::int64_t> sequenceNumber;
    bool controlReply = false;
  };
  using Queue = runtime::BlockingQueue<ptz::visca::ViscaResponse>;

  DebugViscaExchangeStepDto exchangeStep(Queue& queue, const ptz::visca::ViscaAddress& address, const std::string& host,
                                         std::int32_t port, const std::string& kind, const ViscaBytes& packet,
                                         const ResponseExpectation& expectation, std::int32_t firstTimeout,
                                         std::int32_t interTimeout, std::int32_t maxResponses);
  static bool shouldRecordResponse(const ptz::visca::ViscaResponse& response, const ViscaBytes& sent,
                                   const ResponseExpectation& expectation);
  DebugViscaPacketDto packetDto(const std::string& direction, std::span<const std::uint8_t> bytes, std::int32_t length,
                                const std::string& host, std::int32_t port, std::int64_t timestamp,
                                std::int64_t offset) const;
  ptz::visca::ViscaAddress resolve(const std::string& host) const;

  ptz::visca::ViscaSocket& socket_;
  std::shared_ptr<net::HostResolver> resolver_;
  const std::int32_t defaultPort_;
  WallClock wallClock_;
  DebugViscaDecoder decoder_;
  std::atomic<std::int64_t> sequenceCounter_{1};
};

}  // namespace tavo::rest
