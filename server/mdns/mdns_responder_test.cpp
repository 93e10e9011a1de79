/*
 * Runs real responders against each other, and against plain UDP sockets, over the loopback
 * interface. The first responder in a test takes a port from the kernel, and the second responder
 * or the raw queries are pointed at it through port(). Listener callbacks arrive on another
 * thread, so the tests poll for an expected event or answer until a time limit passes. Raw queries
 * go through one helper that hands back a single reply, or nothing when none comes within a
 * second.
 */
#include "mdns/mdns_responder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "mdns/dns_message.h"
#include "testing/eventually.h"

namespace tavo::mdns {
namespace {

using namespace std::chrono_literals;
using tavo::testing::eventually;

// Everything on lo: the group is lo's broadcast address and every responder shares one kernel-chosen port.
ResponderSettings loopback(std::uint16_t port, std::string hostName) {
  // Browse queries start 200 ms apart and double to the 2 s cap (200, 400, 800, 1600, 2000), so
  // several fall within the 10 s that the tests wait.
  return {.address = "127.0.0.1", .group = "127.255.255.255", .port = port, .hostName = std::move(hostName),
          .firstQueryInterval = 200ms, .maxQueryInterval = 2s};
}

// Keeps events in arrival order. Callbacks write on the responder's event thread while the test
// thread reads, so each access takes the mutex and the getters return copies.
class RecordingListener final : public ServiceListener {
 public:
  void serviceAdded(const ServiceEvent& event) override { note("added " + event.name); }
  void serviceRemoved(const ServiceEvent& event) override { note("removed " + event.name); }
  void serviceResolved(const ServiceEvent& event) override {
    std::lock_guard lock(mutex_);
    // Info and event text are stored under one lock, so once a test has seen "resolved ..." the
    // matching info is there to read.
    resolved_.push_back(event.info);
    events_.push_back("resolved " + event.name);
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool saw(const std::string& event) const {
    // events() locks for itself; holding mutex_ around this call would deadlock, as std::mutex is
    // not recursive.
    auto all = events();
    return std::find(all.begin(), all.end(), event) != all.end();
  }
  std::vector<ServiceInfo> resolved() const {
    std::lock_guard lock(mutex_);
    return resolved_;
  }

 private:
  void note(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<ServiceInfo> resolved_;
};

// The TXT map sorts by key, so "path" comes before "type" whatever the order written here; the
// expected description text relies on that.
ServiceRegistration camera() {
  return {.type = "_http._tcp.local.",
          .instance = "Studio cam",
          .port = 8081,
          .txt = {{"type", "mjpeg"}, {"path", "stream"}}};
}

// A plain resolver's query from its own port, sent to lo's broadcast address; the answer that comes back to it.
std::optional<DnsMessage> legacyQuery(std::uint16_t port, const DnsMessage& query) {
  // The socket is never bound, so the kernel gives it a port of its own on the first send. A
  // source port other than the responder's is what marks the query as coming from a legacy asker.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Needed for SO_BROADCAST: without that option the kernel refuses to send to a broadcast
  // address.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(0x7FFFFFFF);
  auto bytes = encodeDnsMessage(query);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  std::optional<DnsMessage> answer;
  pollfd waiting{fd, POLLIN, 0};
  // A timeout returns 0 and leaves the answer empty, which callers read as "not answered".
  if (::poll(&waiting, 1, 1000) == 1) {
    std::uint8_t buffer[9000];
    auto size = ::recv(fd, buffer, sizeof buffer, 0);
    // The check comes before the cast because a failed recv gives -1, which would become a huge
    // length.
    if (size > 0) answer = parseDnsMessage(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(size)));
  }
  ::close(fd);
  return answer;
}

TEST(MdnsResponder, ABrowserResolvesAnAnnouncedServiceAndHearsItsGoodbye) {
  MdnsResponder announcer(loopback(0, "cam1"));
  MdnsResponder browser(loopback(announcer.port(), "browser"));
  auto listener = std::make_shared<RecordingListener>();
  browser.addServiceListener("_http._tcp.local.", listener);
  announcer.registerService(camera());

  // Fatal on failure, since front() on the next line must not run on an empty vector.
  ASSERT_TRUE(eventually([&] { return listener->saw("resolved Studio cam"); }, 10s));
  auto info = listener->resolved().front();
  EXPECT_EQ(info.host, "cam1.local.");
  EXPECT_EQ(info.port, 8081);
  EXPECT_EQ(info.addresses, (std::vector<std::string>{"127.0.0.1"}));
  // The TXT path "stream" holds no "://", so it is appended to address and port rather than taken
  // as the whole URL.
  EXPECT_EQ(info.httpUrls(), (std::vector<std::string>{"http://127.0.0.1:8081/stream"}));
  EXPECT_EQ(info.txtValue("type"), "mjpeg");
  EXPECT_EQ(listener->events().front(), "added Studio cam");

  auto listed = browser.list("_http._tcp.local.", 3s);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].description(),
            "Studio cam._http._tcp.local. at 127.0.0.1:8081 (cam1.local.), resolved, txt [path=stream, type=mjpeg]");

  // The announcer object stays alive here, so the removal the browser reports comes from the
  // goodbye and not from a closed socket.
  announcer.unregisterAllServices();
  EXPECT_TRUE(eventually([&] { return listener->saw("removed Studio cam"); }, 10s));
}

TEST(MdnsResponder, AnswersAPlainResolverDirectlyWithItsIdAndShortTtls) {
  MdnsResponder responder(loopback(0, "tavosuite"));
  responder.registerService({.type = "_http._tcp.local.",
                             .instance = "tavosuite",
                             .port = 8080,
                             .txt = {{"path", "index.html"}, {"https_port", "8443"}}});
  DnsMessage query{.id = 0x4242};
  query.questions.push_back({.name = "_http._tcp.local.", .type = dns_type::PTR});
  // Each try overwrites this, so after the wait it holds the reply that ended it. An unanswered
  // try takes up to a second.
  std::optional<DnsMessage> answer;
  // Probing comes first; until it has ended the service is not answered for.
  ASSERT_TRUE(eventually([&] { return (answer = legacyQuery(responder.port(), query)).has_value(); }, 10s));

  EXPECT_EQ(answer->id, 0x4242);
  EXPECT_TRUE(answer->isResponse());
  // A plain resolver matches a reply by its ID and question, so both must come back unchanged.
  EXPECT_EQ(answer->questions, query.questions);
  ASSERT_EQ(answer->answers.size(), 1u);
  EXPECT_EQ(answer->answers[0].target, "tavosuite._http._tcp.local.");
  bool srv = false, txt = false, a = false;
  for (const auto& record : answer->additionals) {
    // Plain resolvers know nothing of mDNS cache upkeep, so the TTL is capped at 10 seconds. The
    // cache-flush bit must be clear because they would read it as part of the record class.
    EXPECT_LE(record.ttl, 10u);
    EXPECT_FALSE(record.cacheFlush);
    if (record.type == dns_type::SRV) srv = record.port == 8080 && record.target == "tavosuite.local.";
    if (record.type == dns_type::TXT) txt = txtValue(record.texts, "https_port") == "8443";
    if (record.type == dns_type::A) a = record.address == std::vector<std::uint8_t>{127, 0, 0, 1};
  }
  EXPECT_TRUE(srv && txt && a);

  // A question for a name it does not hold goes unanswered.
  DnsMessage other{.id = 7};
  other.questions.push_back({.name = "_ipp._tcp.local.", .type = dns_type::PTR});
  // The responder has already answered for its own service, so silence here cannot be put down to
  // probing. This check takes the helper's full second.
  EXPECT_FALSE(legacyQuery(responder.port(), other).has_value());
}

TEST(MdnsResponder, AGarbledPacketIsIgnoredAndAnswersGoOn) {
  MdnsResponder responder(loopback(0, "tavosuite"));
  responder.registerService({.type = "_http._tcp.local.", .instance = "tavosuite", .port = 8080});
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(responder.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::uint8_t garbage[] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 0x0C};
  ::sendto(fd, garbage, sizeof garbage, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);

  // Asked after the garbled packet on the same port, so a reply shows that the receiving side is
  // still running. It asks for the host's address record rather than the service.
  DnsMessage query{.id = 1};
  query.questions.push_back({.name = "tavosuite.local.", .type = dns_type::A});
  EXPECT_TRUE(eventually([&] { return legacyQuery(responder.port(), query).has_value(); }, 10s));
}

TEST(MdnsResponder, CannotOpenOnAnAddressThatIsNone) {
  // Port 0 rules out a port already in use as the cause of the exception.
  EXPECT_THROW(MdnsResponder(ResponderSettings{.address = "not-an-address", .port = 0}), std::exception);
}

}  // namespace
}  // namespace tavo::mdns
