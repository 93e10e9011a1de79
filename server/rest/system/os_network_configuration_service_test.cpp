/*
 * Checks how a getifaddrs list becomes the sorted network answer, and how the two formatters write
 * addresses. InterfaceList chains hand-made entries, and head() goes to networkConfigurationFrom
 * with a lambda in place of the kernel's MTU query, so the results do not depend on the machine's
 * own interfaces. The exception is the scope test, which needs a real "lo" to turn an index into a
 * name. The builder owns the socket addresses and has to live until the conversion returns.
 */
#include "rest/system/os_network_configuration_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <vector>

namespace tavo::rest {
namespace {

// Builds a getifaddrs-like list by hand: the entries and the socket addresses they point at.
class InterfaceList {
 public:
  // An empty `mac` gives an entry with sll_halen 0, an interface without a hardware address.
  // sll_addr has room for 8 bytes, so `mac` must not be longer.
  InterfaceList& link(const char* name, unsigned flags, std::vector<std::uint8_t> mac) {
    auto& address = storage<sockaddr_ll>();
    address.sll_family = AF_PACKET;
    address.sll_halen = static_cast<unsigned char>(mac.size());
    std::copy(mac.begin(), mac.end(), address.sll_addr);
    return add(name, flags, reinterpret_cast<sockaddr*>(&address), nullptr, nullptr);
  }
  InterfaceList& inet4(const char* name, unsigned flags, const char* ip, const char* mask, const char* broadcast) {
    return add(name, flags, v4(ip), v4(mask), broadcast ? v4(broadcast) : nullptr);
  }
  InterfaceList& inet6(const char* name, unsigned flags, const char* ip, const char* mask, std::uint32_t scope) {
    auto* address = v6(ip);
    reinterpret_cast<sockaddr_in6*>(address)->sin6_scope_id = scope;
    return add(name, flags, address, v6(mask), nullptr);
  }
  const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

 private:
  template <typename T>
  T& storage() {
    // Each address gets its own zeroed heap buffer. Growing the deque at its end leaves the
    // earlier buffers where they are, so the pointers already stored in entries stay valid.
    auto& bytes = addresses_.emplace_back(sizeof(T), 0);
    return *reinterpret_cast<T*>(bytes.data());
  }
  sockaddr* v4(const char* text) {
    auto& address = storage<sockaddr_in>();
    address.sin_family = AF_INET;
    inet_pton(AF_INET, text, &address.sin_addr);
    return reinterpret_cast<sockaddr*>(&address);
  }
  sockaddr* v6(const char* text) {
    auto& address = storage<sockaddr_in6>();
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &address.sin6_addr);
    return reinterpret_cast<sockaddr*>(&address);
  }
  InterfaceList& add(const char* name, unsigned flags, sockaddr* address, sockaddr* mask, sockaddr* broadcast) {
    ifaddrs entry{};
    // The name is not copied: it has to outlive the list, as the string literals in these tests
    // do.
    entry.ifa_name = const_cast<char*>(name);
    entry.ifa_flags = flags;
    entry.ifa_addr = address;
    entry.ifa_netmask = mask;
    entry.ifa_broadaddr = broadcast;
    entries_.push_back(entry);
    // Links every entry to its successor. The last one keeps the null ifa_next of its
    // value-initialization, which ends the list.
    for (std::size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].ifa_next = &entries_[i + 1];
    return *this;
  }

  // A deque, since push_back must not move the entries that ifa_next and head() point at; a vector
  // would move them when it grows.
  std::deque<ifaddrs> entries_;
  std::deque<std::vector<char>> addresses_;
};

TEST(OsNetworkConfigurationTest, GroupsFormatsAndSortsTheEntries) {
  constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
  InterfaceList list;
  // Nine entries under four names. The names are unsorted and wlan0 has four entries, so both
  // grouping and sorting have work to do.
  list.link("wlan0", kUp | IFF_BROADCAST, {0xac, 0xde, 0x48, 0x00, 0x11, 0x22})
      .inet4("wlan0", kUp | IFF_BROADCAST, "192.168.1.20", "255.255.255.0", "192.168.1.255")
      .inet6("wlan0", kUp, "fe80::1c2:3ff:fe44:5566", "ffff:ffff:ffff:ffff::", 999999)
      .inet4("wlan0", kUp | IFF_BROADCAST, "10.0.0.2", "255.0.0.0", "10.255.255.255")
      .link("lo", kUp | IFF_LOOPBACK, {0, 0, 0, 0, 0, 0})
      .inet4("lo", kUp | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0", nullptr)
      .inet6("lo", kUp | IFF_LOOPBACK, "::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 0)
      .link("eth1", IFF_UP | IFF_BROADCAST, {})
      .inet4("wlan0:1", kUp | IFF_BROADCAST, "192.168.1.21", "255.255.255.0", "192.168.1.255");
  // Records the order of the MTU queries: one for each interface, not for each entry, and by
  // sorted name.
  std::vector<std::string> mtuAsked;
  auto configuration = networkConfigurationFrom(list.head(), [&](const std::string& name) {
    mtuAsked.push_back(name);
    return name == "lo" ? 65536 : 1500;
  });

  ASSERT_EQ(configuration.interfaces.size(), 4u);
  const auto& eth1 = configuration.interfaces[0];
  // IFF_UP without IFF_RUNNING is not reported as up, and a link entry without bytes gives no MAC
  // address.
  EXPECT_EQ(eth1, (NetworkInterfaceDto{"eth1", "eth1", false, false, false, 1500, std::nullopt, {}}));
  const auto& lo = configuration.interfaces[1];
  EXPECT_EQ(lo, (NetworkInterfaceDto{
                    "lo",
                    "lo",
                    true,
                    true,
                    false,
                    65536,
                    std::nullopt,
                    {{"0:0:0:0:0:0:0:1", 128, std::nullopt, "IPv6"}, {"127.0.0.1", 8, std::nullopt, "IPv4"}}}));
  const auto& wlan = configuration.interfaces[2];
  EXPECT_EQ(wlan.name, "wlan0");
  EXPECT_EQ(wlan.macAddress, "ac:de:48:00:11:22");
  EXPECT_FALSE(wlan.isVirtual);
  ASSERT_EQ(wlan.addresses.size(), 3u);
  EXPECT_EQ(wlan.addresses[0], (NetworkAddressDto{"10.0.0.2", 8, "10.255.255.255", "IPv4"}));
  EXPECT_EQ(wlan.addresses[1], (NetworkAddressDto{"192.168.1.20", 24, "192.168.1.255", "IPv4"}));
  // No interface is expected to have index 999999, so the number itself stands as the zone. Four
  // ffff groups of 16 bits make the prefix 64.
  EXPECT_EQ(wlan.addresses[2], (NetworkAddressDto{"fe80:0:0:0:1c2:3ff:fe44:5566%999999", 64, std::nullopt, "IPv6"}));
  const auto& alias = configuration.interfaces[3];
  // The alias stays an interface of its own instead of adding its address to wlan0, and it is the
  // one reported as virtual.
  EXPECT_EQ(alias.name, "wlan0:1");
  EXPECT_TRUE(alias.isVirtual);
  EXPECT_EQ(mtuAsked, (std::vector<std::string>{"eth1", "lo", "wlan0", "wlan0:1"}));
}

TEST(OsNetworkConfigurationTest, FormatsAddressesInFullForm) {
  struct Case {
    const char* address;
    std::string zone;
    const char* text;
  };
  const Case cases[] = {
      {"::", "", "0:0:0:0:0:0:0:0"},
      {"2001:db8::ff00:42:8329", "", "2001:db8:0:0:0:ff00:42:8329"},
      {"FE80::ABCD", "eth0", "fe80:0:0:0:0:0:0:abcd%eth0"},
      {"::ffff:192.0.2.1", "", "0:0:0:0:0:ffff:c000:201"},
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, 16> bytes{};
    ASSERT_EQ(inet_pton(AF_INET6, c.address, bytes.data()), 1) << c.address;
    EXPECT_EQ(formatInet6Address(bytes, c.zone), c.text);
  }
  const std::uint8_t mac[] = {0x0a, 0xff, 0, 1, 2, 3};
  EXPECT_EQ(formatMacAddress(mac), "0a:ff:00:01:02:03");
  EXPECT_EQ(formatMacAddress({}), "");
}

TEST(OsNetworkConfigurationTest, ScopedAddressesNameTheirInterface) {
  // if_nametoindex returns 0 for an unknown name, so the test stops here on a machine without
  // "lo".
  auto index = if_nametoindex("lo");
  ASSERT_NE(index, 0u);
  InterfaceList list;
  // The entry is called eth9 but carries the index of lo. The expected "%lo" proves that the zone
  // comes from the scope id and not from the entry's name.
  list.inet6("eth9", IFF_UP, "fe80::1", "ffff:ffff:ffff:ffff::", index);
  auto configuration = networkConfigurationFrom(list.head(), [](const std::string&) { return 1500; });
  EXPECT_EQ(configuration.interfaces.at(0).addresses.at(0).ipAddress, "fe80:0:0:0:0:0:0:1%lo");
}

}  // namespace
}  // namespace tavo::rest
