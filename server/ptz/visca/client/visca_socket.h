#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/stopwatch.h"
#include "ptz/visca/client/commands/visca_reply.h"
#include "ptz/visca/client/visca_address.h"
#include "runtime/fair_lock.h"
#include "runtime/thread.h"

namespace tavo::ptz::visca {

// One received datagram: its first `length` bytes are valid.
class ViscaResponse {
 public:
  ViscaResponse(Bytes buffer, int length) : buffer_(std::move(buffer)), length_(length) {}

  const Bytes& buffer() const { return buffer_; }
  int length() const { return length_; }

  bool operator==(const ViscaResponse& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "ViscaResponse{buffer=90 41 FF, length=3}"

 private:
  Bytes buffer_;
  int length_;
};

// What the socket needs of a camera's client: the replies from its address, on the receive thread.
class ViscaReplyHandler {
 public:
  virtual ~ViscaReplyHandler() = default;
  virtual void processReply(const ViscaReply& reply) = 0;
};

// The one UDP socket through which the server talks to every VISCA camera. The first client opens it; one
// receive thread ("visca-receive") hands each datagram to the raw listeners of its sender's IP and then to the
// client registered for that IP (the source port plays no part). The composition root owns the one instance
// and closes it at stop.
class ViscaSocket {
 public:
  using RawListener = std::function<void(const ViscaResponse&)>;
  using RawListenerPtr = std::shared_ptr<const RawListener>;

  static constexpr std::uint16_t kDefaultPort = 52381;
  static constexpr int kMaxDatagram = 32;

  struct Options {
    std::string bindAddress = "0.0.0.0";
    // Both the local port and the cameras' port; 0 lets the kernel choose, and that port is then used for both.
    std::uint16_t port = kDefaultPort;
  };

  explicit ViscaSocket(Options options);
  ~ViscaSocket();
  ViscaSocket(const ViscaSocket&) = delete;
  ViscaSocket& operator=(const ViscaSocket&) = delete;

  // Opens the socket and starts the receive thread unless done already; throws boost::system::system_error
  // when the address cannot be bound (a later call tries again).
  void init();
  void close();

  void registerClient(const ViscaAddress& address, std::shared_ptr<ViscaReplyHandler> client);
  void unregisterClient(const ViscaAddress& address);
  void registerRawListener(const ViscaAddress& address, RawListenerPtr listener);
  void unregisterRawListener(const ViscaAddress& address, const RawListenerPtr& listener);

  // One datagram to the address at the cameras' port (or `port`). Throws std::logic_error "Socket not
  // initialized" before init(); send errors reach the caller.
  void sendBuffer(const ViscaAddress& address, const Bytes& bytes);
  void sendBuffer(const ViscaAddress& address, const Bytes& bytes, std::uint16_t port);

  // The cameras' port: the configured one, or the kernel's choice once open.
  std::uint16_t port() const { return port_.load(); }
  bool isOpen() const;

  // The configured bind address, as visca.bind-address gives it.
  const std::string& bindAddress() const { return options_.bindAddress; }
  // Whether datagrams can go to `address`: a socket bound to IPv4 speaks IPv4, one bound to an IPv6 address
  // IPv6, and one bound to all IPv6 addresses (::) both.
  bool reaches(const boost::asio::ip::address& address) const;
  // Whether `address` is this socket's own: its bind address, or with a bind to all addresses any address of this
  // host. Since the cameras' port is the socket's port, a camera there would be the socket itself.
  bool isOwnAddress(const boost::asio::ip::address& address) const;

 private:
  // One line per sender address in 10 s, with the count of those left out.
  class SenderLogLimiter {
   public:
    // The suffix to log with, or none when this line is to be left out.
    std::optional<std::string> admit(const boost::asio::ip::address& sender, std::int64_t now);

   private:
    struct Entry {
      std::int64_t lastLogged;
      int leftOut;
    };
    std::mutex mutex_;
    std::map<boost::asio::ip::address, Entry> entries_;
  };

  void listen();
  void deliver(const boost::asio::ip::address& sender, const Bytes& buffer, int length);
  std::string knownSenders() const;

  const Options options_;
  const boost::asio::ip::address bind_;
  std::atomic<std::uint16_t> port_;
  core::Stopwatch clock_;

  // init() and close() exclude each other.
  mutable std::mutex lifecycleMutex_;
  boost::asio::io_context io_;
  std::optional<boost::asio::ip::udp::socket> socket_;
  std::atomic<bool> closed_{false};
  runtime::Thread receiver_;

  runtime::FairLock sendLock_;

  // This host's interface addresses for isOwnAddress() with a bind to all addresses, read again every few
  // seconds.
  mutable std::mutex localAddressesMutex_;
  mutable std::vector<boost::asio::ip::address> localAddresses_;
  mutable std::int64_t localAddressesReadAt_ = 0;
  mutable bool localAddressesRead_ = false;

  mutable std::mutex registryMutex_;
  std::map<boost::asio::ip::address, std::pair<ViscaAddress, std::shared_ptr<ViscaReplyHandler>>> clients_;
  // Copied on write, so a delivery walks the list as it was when it began.
  std::map<boost::asio::ip::address, std::shared_ptr<const std::vector<RawListenerPtr>>> rawListeners_;

  SenderLogLimiter unknownSenderLog_;
  SenderLogLimiter tooLongLog_;
};

}  // namespace tavo::ptz::visca
