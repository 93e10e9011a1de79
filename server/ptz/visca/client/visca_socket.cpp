/*
 * Sends and receives VISCA datagrams over one UDP socket and sorts incoming ones by sender IP.
 * init() binds the socket and starts a thread running listen(), which drops the socket's own
 * datagrams and overlong ones and passes the rest to deliver(). There the raw listeners get the
 * bytes first, then the client registered for that IP gets them parsed as a ViscaReply. Sends take
 * turns through sendLock_, and registryMutex_ guards both maps. Once closed, an opened socket
 * cannot be opened again.
 */
#include "ptz/visca/client/visca_socket.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/value_hash.h"
#include "ptz/visca/client/commands/visca_logger.h"

namespace tavo::ptz::visca {

namespace asio = boost::asio;
using asio::ip::udp;

namespace {

constexpr std::int64_t kLogIntervalNanos = 10'000'000'000;
constexpr std::size_t kMaxRememberedSenders = 1024;

constexpr std::int64_t kLocalAddressesAgeNanos = 5'000'000'000;

// The bind address as given; one that does not parse fails init() as it always did, and reads as IPv4 here.
asio::ip::address parsedBindAddress(const std::string& text) {
  // The error_code overload keeps a malformed address from throwing while the constructor
  // initialises bind_.
  boost::system::error_code error;
  auto address = asio::ip::make_address(text, error);
  return error ? asio::ip::address(asio::ip::address_v4::any()) : address;
}

// Returns an empty list when the system call fails, so isOwnAddress() then finds no match among
// the interfaces.
std::vector<asio::ip::address> interfaceAddresses() {
  std::vector<asio::ip::address> addresses;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return addresses;
  for (auto* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An interface without an address is listed with a null pointer.
    if (entry->ifa_addr == nullptr) continue;
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto& in4 = *reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      addresses.emplace_back(asio::ip::address_v4(ntohl(in4.sin_addr.s_addr)));
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto& in6 = *reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      asio::ip::address_v6::bytes_type bytes;
      // The scope id is left out here and in addressFromSockaddr(), so a link-local sender still
      // compares equal to the interface's entry.
      std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
      addresses.emplace_back(asio::ip::address_v6(bytes));
    }
  }
  ::freeifaddrs(list);
  return addresses;
}

std::uint16_t portFromSockaddr(const sockaddr_storage& from) {
  if (from.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(from).sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in&>(from).sin_port);
}

asio::ip::address addressFromSockaddr(const sockaddr_storage& from) {
  if (from.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(from);
    asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
    asio::ip::address_v6 v6(bytes);
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
    return v6;
  }
  const auto& in4 = reinterpret_cast<const sockaddr_in&>(from);
  return asio::ip::address_v4(ntohl(in4.sin_addr.s_addr));
}

}  // namespace

bool ViscaResponse::operator==(const ViscaResponse& other) const {
  if (length_ != other.length_) return false;
  return std::equal(buffer_.begin(), buffer_.begin() + length_, other.buffer_.begin());
}

// Covers the same bytes as operator==, so equal responses hash alike whatever follows the valid
// length.
std::int32_t ViscaResponse::hashCode() const {
  std::int32_t hash = 1;
  // Bytes enter as signed values: 0x90 counts as -112.
  for (int i = 0; i < length_; ++i) hash = core::hashCombine(hash, static_cast<std::int8_t>(buffer_[i]));
  return core::hashCombine(hash, length_);
}

std::string ViscaResponse::toString() const {
  return "ViscaResponse{buffer=" + ViscaCommand::payloadToString(buffer_, length_) +
         ", length=" + std::to_string(length_) + "}";
}

// With lines at 0, 3, 6 and 12 s, the first is admitted with an empty suffix, the next two are
// counted, and the last returns " (2 similar lines left out)".
std::optional<std::string> ViscaSocket::SenderLogLimiter::admit(const asio::ip::address& sender, std::int64_t now) {
  std::lock_guard lock(mutex_);
  // Pruning starts above the limit and drops just the entries whose interval has passed; a pruned
  // sender counts as new, and its left-out count is lost.
  if (entries_.size() > kMaxRememberedSenders)
    std::erase_if(entries_, [now](const auto& entry) { return now - entry.second.lastLogged >= kLogIntervalNanos; });
  auto [it, fresh] = entries_.try_emplace(sender, Entry{now, 0});
  if (fresh) return std::string();
  // The interval runs from the last admitted line, so a steady stream still logs once per
  // interval.
  if (now - it->second.lastLogged < kLogIntervalNanos) {
    ++it->second.leftOut;
    return std::nullopt;
  }
  int leftOut = std::exchange(it->second.leftOut, 0);
  it->second.lastLogged = now;
  if (leftOut == 0) return std::string();
  return " (" + std::to_string(leftOut) + " similar lines left out)";
}

ViscaSocket::ViscaSocket(Options options)
    : options_(std::move(options)), bind_(parsedBindAddress(options_.bindAddress)), port_(options_.port) {}

// Expects an unmapped address, as resolveViscaHost() passes: a v4-mapped one would count as IPv6.
bool ViscaSocket::reaches(const asio::ip::address& address) const {
  if (bind_.is_v4()) return address.is_v4();
  return address.is_v6() || bind_.is_unspecified();
}

bool ViscaSocket::isOwnAddress(const asio::ip::address& address) const {
  if (!bind_.is_unspecified()) return address == bind_;
  if (address.is_loopback() || address.is_unspecified()) return true;
  std::lock_guard lock(localAddressesMutex_);
  const auto now = clock_.nanoTime();
  // The flag forces the first read whatever the clock shows. The lock is held throughout, so
  // concurrent callers share one refresh.
  if (!localAddressesRead_ || now - localAddressesReadAt_ > kLocalAddressesAgeNanos) {
    localAddresses_ = interfaceAddresses();
    localAddressesReadAt_ = now;
    localAddressesRead_ = true;
  }
  return std::find(localAddresses_.begin(), localAddresses_.end(), address) != localAddresses_.end();
}

// The receive thread uses members that are destroyed before receiver_, so it must have ended by
// now.
ViscaSocket::~ViscaSocket() {
  close();
}

bool ViscaSocket::isOpen() const {
  std::lock_guard lock(lifecycleMutex_);
  // socket_ keeps its value after close(), so closed_ has to be checked too.
  return socket_.has_value() && !closed_.load();
}

void ViscaSocket::init() {
  std::lock_guard lock(lifecycleMutex_);
  if (socket_) return;
  // Parsed again instead of using bind_, which hides a parse error behind 0.0.0.0.
  auto bindAddress = asio::ip::make_address(options_.bindAddress);
  // Stays local until bound, so a failure leaves socket_ empty for another attempt.
  udp::socket socket(io_);
  try {
    socket.open(bindAddress.is_v6() ? udp::v6() : udp::v4());
    socket.set_option(asio::socket_base::reuse_address(false));
    socket.set_option(asio::socket_base::broadcast(true));
    socket.bind(udp::endpoint(bindAddress, options_.port));
  } catch (...) {
    boost::system::error_code ignored;
    socket.close(ignored);
    throw;
  }
  // With port 0 this stores the kernel's choice. The port and socket_ must be set before the
  // thread starts, because listen() reads both.
  port_.store(socket.local_endpoint().port());
  socket_.emplace(std::move(socket));
  receiver_ = runtime::Thread("visca-receive", [this] { listen(); });
}

void ViscaSocket::close() {
  std::lock_guard lock(lifecycleMutex_);
  // Closing before init() leaves closed_ false, so init() can still open the socket; a second
  // close() returns here.
  if (!socket_ || closed_.exchange(true)) return;
  // close() alone does not wake a thread blocked in recvfrom on Linux; shutdown() does (and answers ENOTCONN
  // for UDP, which is expected).
  ::shutdown(socket_->native_handle(), SHUT_RDWR);
  receiver_.requestStop();
  // Waits for listen() to return, so the descriptor is not closed under a running recvfrom. A
  // listener or reply handler must therefore not call close().
  receiver_.join();
  sendLock_.lockUninterruptibly();  // no send is under way while the descriptor goes
  boost::system::error_code ignored;
  socket_->close(ignored);
  sendLock_.unlock();
}

void ViscaSocket::listen() {
  viscaLogger().info("Listening for VISCA replies on port %d", static_cast<int>(port_.load()));
  const int fd = socket_->native_handle();
  while (!closed_.load()) {
    Bytes buffer(kMaxDatagram);
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC makes a longer datagram show its real length.
    ssize_t length =
        ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Checked before the result, so the wake-up from close() is not logged as an error.
    if (closed_.load()) break;
    if (length < 0) {
      if (errno == EINTR) continue;
      viscaLogger().error("Error receiving: %s", std::strerror(errno));
      continue;
    }
    // Port and address must both match for a datagram to be the socket's own; another program on
    // this host sends from a different port.
    auto sender = addressFromSockaddr(from);
    // What the socket sent to its own address (a camera configured there) is no camera's reply.
    if (portFromSockaddr(from) == port_.load() && isOwnAddress(sender)) continue;
    // A 40-byte datagram reports 40 here and is dropped whole rather than delivered cut to 32
    // bytes.
    if (length > kMaxDatagram) {
      if (auto suffix = tooLongLog_.admit(sender, clock_.nanoTime())) {
        viscaLogger().error("Error receiving: Received packet too long%s", *suffix);
      }
      continue;
    }
    deliver(sender, buffer, static_cast<int>(length));
  }
}

void ViscaSocket::deliver(const asio::ip::address& sender, const Bytes& buffer, int length) {
  std::shared_ptr<const std::vector<RawListenerPtr>> listeners;
  std::shared_ptr<ViscaReplyHandler> client;
  std::string senderText;
  {
    // Only pointers are copied under the lock, so callbacks may register or unregister. The copies
    // keep a client alive, and it may still get this reply after being unregistered.
    std::lock_guard lock(registryMutex_);
    if (auto it = rawListeners_.find(sender); it != rawListeners_.end()) listeners = it->second;
    if (auto it = clients_.find(sender); it != clients_.end()) {
      client = it->second.second;
      senderText = it->second.first.text();
    }
  }
  if (senderText.empty()) senderText = ViscaAddress{sender, ""}.text();
  if (listeners) {
    Bytes copy(buffer.begin(), buffer.begin() + length);
    for (const auto& listener : *listeners) {
      // One listener's exception must not keep the datagram from the others or end the receive
      // thread.
      try {
        (*listener)(ViscaResponse(copy, length));
      } catch (const std::exception& e) {
        viscaLogger().error("Caught exception in raw VISCA listener for %s: %s", senderText, e.what());
      }
    }
  }
  if (!client) {
    // knownSenders() locks registryMutex_ itself, so it must be called after the block above has
    // released it.
    if (auto suffix = unknownSenderLog_.admit(sender, clock_.nanoTime())) {
      viscaLogger().warn("Received packet from unknown sender: %s. Known senders: %s%s", senderText, knownSenders(),
                         *suffix);
    }
    return;
  }
  // Parsing and handling are caught separately, so a malformed datagram is not reported as a
  // handler failure.
  std::optional<ViscaReply> reply;
  try {
    reply.emplace(buffer, length);
  } catch (const std::exception& e) {
    viscaLogger().error("Error receiving: %s", e.what());
    return;
  }
  try {
    client->processReply(*reply);
  } catch (const std::exception& e) {
    viscaLogger().error("Caught exception processing reply from %s: %s", senderText, e.what());
  }
}

std::string ViscaSocket::knownSenders() const {
  std::lock_guard lock(registryMutex_);
  std::string text = "[";
  for (const auto& [ip, entry] : clients_) {
    // The opening bracket alone has size 1, so the first entry gets no comma.
    if (text.size() > 1) text += ", ";
    text += entry.first.text();
  }
  return text + "]";
}

void ViscaSocket::registerClient(const ViscaAddress& address, std::shared_ptr<ViscaReplyHandler> client) {
  std::lock_guard lock(registryMutex_);
  // One client per IP: a later registration replaces the earlier one, even under another host
  // name.
  clients_[address.ip] = {address, std::move(client)};
}

void ViscaSocket::unregisterClient(const ViscaAddress& address) {
  std::lock_guard lock(registryMutex_);
  clients_.erase(address.ip);
}

void ViscaSocket::registerRawListener(const ViscaAddress& address, RawListenerPtr listener) {
  std::lock_guard lock(registryMutex_);
  auto& list = rawListeners_[address.ip];
  auto next =
      list ? std::make_shared<std::vector<RawListenerPtr>>(*list) : std::make_shared<std::vector<RawListenerPtr>>();
  // The same listener registered twice is called twice, and each unregistering removes one entry.
  next->push_back(std::move(listener));
  list = std::move(next);
}

void ViscaSocket::unregisterRawListener(const ViscaAddress& address, const RawListenerPtr& listener) {
  std::lock_guard lock(registryMutex_);
  auto it = rawListeners_.find(address.ip);
  if (it == rawListeners_.end()) return;
  auto next = std::make_shared<std::vector<RawListenerPtr>>(*it->second);
  // Matches by pointer identity, so the caller must keep the pointer it registered.
  auto found = std::find(next->begin(), next->end(), listener);
  if (found == next->end()) return;
  next->erase(found);
  if (next->empty()) {
    rawListeners_.erase(it);
  } else {
    it->second = std::move(next);
  }
}

void ViscaSocket::sendBuffer(const ViscaAddress& address, const Bytes& bytes) {
  sendBuffer(address, bytes, port_.load());
}

void ViscaSocket::sendBuffer(const ViscaAddress& address, const Bytes& bytes, std::uint16_t port) {
  udp::socket* socket = nullptr;
  {
    std::lock_guard lock(lifecycleMutex_);
    // The pointer outlives the lock because socket_ is not reset before destruction. Releasing
    // lifecycleMutex_ first matters: close() waits for sendLock_ while holding it.
    if (socket_) socket = &*socket_;
  }
  if (!socket) throw std::logic_error("Socket not initialized");
  sendLock_.lockUninterruptibly();
  // send_to() throws on failure, and the destructor still releases the lock.
  struct Unlock {
    runtime::FairLock& lock;
    ~Unlock() { lock.unlock(); }
  } unlock{sendLock_};
  socket->send_to(asio::buffer(bytes), udp::endpoint(address.ip, port));
}

}  // namespace tavo::ptz::visca
