#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::mdns {

// A packet that is no well-formed DNS message: cut short, a name pointer that loops or points forward, a label
// or name over its limit, a record whose data does not fit its type.
class DnsFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace dns_type {
inline constexpr std::uint16_t A = 1;
inline constexpr std::uint16_t PTR = 12;
inline constexpr std::uint16_t TXT = 16;
inline constexpr std::uint16_t AAAA = 28;
inline constexpr std::uint16_t SRV = 33;
inline constexpr std::uint16_t NSEC = 47;
inline constexpr std::uint16_t ANY = 255;
}  // namespace dns_type

inline constexpr std::uint16_t kClassIn = 1;

// Names are dotted and end in "." ("tavosuite._http._tcp.local."); they compare without regard to ASCII case.
bool sameName(std::string_view a, std::string_view b);

struct DnsQuestion {
  std::string name{};
  std::uint16_t type = dns_type::ANY;
  std::uint16_t klass = kClassIn;
  bool unicastResponse = false;  // the QU bit

  bool operator==(const DnsQuestion&) const = default;
};

struct DnsRecord {
  std::string name{};
  std::uint16_t type = 0;
  std::uint16_t klass = kClassIn;
  bool cacheFlush = false;
  std::uint32_t ttl = 0;
  // By type: PTR the target; SRV priority, weight, port and target; TXT the strings; A and AAAA the address.
  std::string target{};
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  std::vector<std::string> texts{};
  std::vector<std::uint8_t> address{};
  // Other types keep their data as it came.
  std::vector<std::uint8_t> data{};

  // Same owner, type, class and data (the TTL and cache-flush bit aside).
  bool sameData(const DnsRecord& other) const;
  bool operator==(const DnsRecord&) const = default;
};

struct DnsMessage {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<DnsQuestion> questions{};
  std::vector<DnsRecord> answers{};
  std::vector<DnsRecord> authorities{};
  std::vector<DnsRecord> additionals{};

  static constexpr std::uint16_t kResponseFlags = 0x8400;  // a response with the authoritative bit
  bool isResponse() const { return (flags & 0x8000) != 0; }

  bool operator==(const DnsMessage&) const = default;
};

// Reads one message. Throws DnsFormatError.
DnsMessage parseDnsMessage(std::span<const std::uint8_t> packet);
// Writes one message, owner and target names compressed. Throws DnsFormatError for a name or text over its limit.
std::vector<std::uint8_t> encodeDnsMessage(const DnsMessage& message);

// TXT strings "key=value" as a map lookup: the value of the first string whose key matches without regard to
// case; "" for a key without "="; nullopt when absent.
std::optional<std::string> txtValue(const std::vector<std::string>& texts, std::string_view key);

}  // namespace tavo::mdns
