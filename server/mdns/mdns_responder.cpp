/*
 * Announces local services over multicast DNS, answers queries for them and tracks other hosts'
 * services for listeners. One io thread runs the socket and timers and owns the services, cache
 * and browsers; public methods that need these post a task there and wait. Responses fill the
 * cache, evaluateBrowsers compares it with what each browser already knows, and the differences go
 * as events to a one-thread pool, so a slow listener does not hold up the network. A periodic tick
 * expires records and repeats browse queries.
 */
#include "mdns/mdns_responder.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <future>
#include <set>
#include <thread>

#include "core/logging.h"
#include "mdns/dns_message.h"
#include "runtime/thread.h"
#include "runtime/thread_pool.h"

namespace tavo::mdns {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// TTLs are in seconds. Records that depend on the host name or address (SRV and A) use the short
// one, PTR and TXT the long one, and the last is a ceiling for answers to plain resolvers.
constexpr std::uint32_t kHostTtl = 120;
constexpr std::uint32_t kServiceTtl = 4500;
constexpr std::uint32_t kLegacyTtl = 10;
constexpr const char* kServicesName = "_services._dns-sd._udp.local.";

// "Studio.cam" becomes "Studio\.cam"; unescaped, its dot would split the instance into two labels.
// instanceOf undoes this.
std::string escapeInstance(std::string_view instance) {
  std::string out;
  for (char c : instance) {
    if (c == '.' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The instance label of "<instance>.<type>", or nullopt when the name is not of that type.
std::optional<std::string> instanceOf(std::string_view name, std::string_view type) {
  // The length check comes first because the subtractions after it are unsigned: a name no longer
  // than the type plus its dot would wrap around. It also rules out an empty instance.
  if (name.size() <= type.size() + 1 || !sameName(name.substr(name.size() - type.size()), type) ||
      name[name.size() - type.size() - 1] != '.') {
    return std::nullopt;
  }
  std::string_view label = name.substr(0, name.size() - type.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    // A backslash makes the next character literal. A bare dot means more than one label stands
    // before the type, so "a.b._http._tcp.local." is no instance of "_http._tcp.local.".
    if (label[i] == '\\' && i + 1 < label.size())
      ++i;
    else if (label[i] == '.')
      return std::nullopt;
    out += label[i];
  }
  return out;
}

// DNS names ignore ASCII case, so the maps here use the lowered form as key and keep the announced
// spelling in the value.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string machineHostLabel() {
  char name[256] = {};
  // Passing one byte less than the zeroed buffer leaves a terminator in place even when the name
  // is cut. An empty name falls back like a failed call.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "tavosuite";
  std::string label(name);
  return label.substr(0, label.find('.'));
}

// The caller must pass an A or AAAA record: any length but 4 is copied into a 16-byte array. IPv6
// gets brackets so that ":port" can be appended directly.
std::string addressText(const DnsRecord& record) {
  if (record.address.size() == 4) {
    asio::ip::address_v4::bytes_type bytes;
    std::copy(record.address.begin(), record.address.end(), bytes.begin());
    return asio::ip::address_v4(bytes).to_string();
  }
  asio::ip::address_v6::bytes_type bytes;
  std::copy(record.address.begin(), record.address.end(), bytes.begin());
  return "[" + asio::ip::address_v6(bytes).to_string() + "]";
}

}  // namespace

std::string ServiceInfo::qualifiedName() const {
  return escapeInstance(instance) + "." + type;
}

std::optional<std::string> ServiceInfo::txtValue(std::string_view key) const {
  return mdns::txtValue(txt, key);
}

std::vector<std::string> ServiceInfo::httpUrls() const {
  std::vector<std::string> urls;
  auto path = txtValue("path").value_or("");
  // A path that is itself a URL is returned alone, whatever the addresses and port. Otherwise
  // "video" becomes "/video", and each address gives one URL, in the order of the list.
  if (path.find("://") != std::string::npos) return {path};
  if (!path.empty() && path.front() != '/') path = "/" + path;
  for (const auto& address : addresses) urls.push_back("http://" + address + ":" + std::to_string(port) + path);
  return urls;
}

std::string ServiceInfo::description() const {
  std::string text = qualifiedName() + " at ";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) text += ", ";
    text += addresses[i] + ":" + std::to_string(port);
  }
  text += " (" + host + "), resolved, txt [";
  for (std::size_t i = 0; i < txt.size(); ++i) text += (i > 0 ? ", " : "") + txt[i];
  return text + "]";
}

// Handlers hold a bare pointer to this object, so it must outlive the io thread; the destructor of
// MdnsResponder sees to that through close, which joins the thread.
struct MdnsResponder::Impl {
  struct Service {
    ServiceRegistration registration;
    std::string qualifiedName;
    // False while probing runs; until then answer passes over the service.
    bool announced = false;
  };
  struct CacheEntry {
    DnsRecord record;
    // The time of arrival decides what a cache-flush record may displace, apart from the expiry
    // that follows from the TTL.
    Clock::time_point received;
    Clock::time_point expires;
  };
  struct Known {
    std::string instance{};
    // The last info passed to listeners; a new event is sent when a fresh resolution differs from
    // it.
    std::optional<ServiceInfo> resolved{};
    Clock::time_point lastQuery{};
  };
  struct Browser {
    std::string type;
    std::vector<std::shared_ptr<ServiceListener>> listeners;
    std::map<std::string, Known> known;  // by lower-case instance name
    // Zero marks a browser that has not asked yet or was restarted; the next query then sets the
    // first interval.
    std::chrono::milliseconds interval{0};
    Clock::time_point nextQuery{};
  };

  explicit Impl(ResponderSettings s)
      : settings(std::move(s)),
        events({.name = "mdns-events", .threads = 1, .threadName = [](int) { return std::string("mdns-events"); }}),
        socket(io),
        ticker(io) {
    address = asio::ip::make_address_v4(settings.address);
    auto groupAddress = asio::ip::make_address_v4(settings.group);
    hostName = (settings.hostName.empty() ? machineHostLabel() : settings.hostName) + ".local.";
    socket.open(udp::v4());
    // Address and port reuse must be set before bind, so that other mDNS programs on this machine
    // can hold the same port.
    socket.set_option(udp::socket::reuse_address(true));
    int on = 1;
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    socket.bind(udp::endpoint(asio::ip::address_v4::any(), settings.port));
    // Read back because settings.port may be 0, in which case the system chooses. The group
    // endpoint below uses this number for the same reason.
    boundPort = socket.local_endpoint().port();
    if (groupAddress.is_multicast()) {
      socket.set_option(asio::ip::multicast::join_group(groupAddress, address));
      socket.set_option(asio::ip::multicast::outbound_interface(address));
      // Loopback lets programs on this machine hear us. It also brings our own packets back to
      // receive.
      socket.set_option(asio::ip::multicast::enable_loopback(true));
      socket.set_option(asio::ip::multicast::hops(255));
    } else {
      // A group address that is not multicast is accepted as a plain or broadcast destination.
      socket.set_option(asio::socket_base::broadcast(true));
    }
    group = udp::endpoint(groupAddress, boundPort);
  }

  // The first receive and the timer are queued before the thread starts, because io.run returns
  // when it has no work.
  void start() {
    receive();
    tick();
    ioThread = runtime::Thread("mdns-io", [self = this] {
      try {
        self->io.run();
      } catch (const std::exception& e) {
        self->logger.error("mDNS responder stopped: %s", e.what());
      }
    });
  }

  // Runs `task` on the io thread and waits for its result; the default after close.
  template <typename T, typename F>
  T call(F task) {
    auto fallback = [] {
      if constexpr (!std::is_void_v<T>) return T{};
    };
    if (closed) return fallback();
    // Shared, because after the time-out below the task may still run and set its result when the
    // caller has gone. For the same reason tasks must capture by value, not refer to the caller's
    // locals. A call from the io thread would wait for itself.
    auto promise = std::make_shared<std::promise<T>>();
    auto result = promise->get_future();
    asio::post(io, [promise, task = std::move(task)]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          task();
          promise->set_value();
        } else {
          promise->set_value(task());
        }
      } catch (...) {
        // The exception is rethrown in the calling thread by result.get().
        promise->set_exception(std::current_exception());
      }
    });
    if (result.wait_for(10s) != std::future_status::ready) return fallback();
    return result.get();
  }

  void receive() {
    // One buffer and one sender serve all packets. That works because handlePacket finishes before
    // the next receive is started; work put off until later must copy what it needs.
    socket.async_receive_from(asio::buffer(buffer), sender, [self = this](auto error, std::size_t size) {
      if (error == asio::error::operation_aborted || !self->socket.is_open()) return;
      if (!error) self->handlePacket(std::span<const std::uint8_t>(self->buffer.data(), size), self->sender);
      self->receive();
    });
  }

  void tick() {
    // The timer is armed again after housekeeping has run, so two runs do not overlap; cancelling
    // it ends the chain.
    ticker.expires_after(250ms);
    ticker.async_wait([self = this](auto error) {
      if (error) return;
      self->housekeeping();
      self->tick();
    });
  }

  // Failures are logged, not thrown: a message over a limit or a network that is down must not end
  // the io thread, and UDP gives no promise of delivery anyway.
  void send(const DnsMessage& message, const udp::endpoint& to) {
    try {
      auto bytes = encodeDnsMessage(message);
      boost::system::error_code error;
      socket.send_to(asio::buffer(bytes), to, 0, error);
      if (error) TAVO_LOG_DEBUG(logger, "mDNS send to %s failed: %s", to.address().to_string(), error.message());
    } catch (const std::exception& e) {
      logger.debug("mDNS message not sent: %s", e.what());
    }
  }

  // Our records.
  DnsRecord ptrRecord(const Service& service) const {
    // No cache-flush bit here: many hosts own PTR records under the same type name, and flushing
    // would drop theirs. The SRV, TXT and A records belong to this host alone and do carry it.
    DnsRecord r{.name = service.registration.type, .type = dns_type::PTR, .ttl = kServiceTtl};
    r.target = service.qualifiedName;
    return r;
  }
  DnsRecord srvRecord(const Service& service) const {
    DnsRecord r{.name = service.qualifiedName, .type = dns_type::SRV, .cacheFlush = true, .ttl = kHostTtl};
    r.priority = service.registration.priority;
    r.weight = service.registration.weight;
    r.port = service.registration.port;
    r.target = hostName;
    return r;
  }
  DnsRecord txtRecord(const Service& service) const {
    DnsRecord r{.name = service.qualifiedName, .type = dns_type::TXT, .cacheFlush = true, .ttl = kServiceTtl};
    for (const auto& [key, value] : service.registration.txt) r.texts.push_back(key + "=" + value);
    return r;
  }
  DnsRecord aRecord() const {
    DnsRecord r{.name = hostName, .type = dns_type::A, .cacheFlush = true, .ttl = kHostTtl};
    auto bytes = address.to_bytes();
    r.address.assign(bytes.begin(), bytes.end());
    return r;
  }
  // Answers the question which service types exist, by pointing the common enumeration name at
  // this service's type.
  DnsRecord enumerationRecord(const Service& service) const {
    DnsRecord r{.name = kServicesName, .type = dns_type::PTR, .ttl = kServiceTtl};
    r.target = service.registration.type;
    return r;
  }

  static bool matches(const DnsQuestion& question, const DnsRecord& record) {
    return sameName(question.name, record.name) && (question.type == dns_type::ANY || question.type == record.type);
  }

  void handlePacket(std::span<const std::uint8_t> packet, const udp::endpoint& from) {
    DnsMessage message;
    try {
      message = parseDnsMessage(packet);
    } catch (const DnsFormatError& e) {
      TAVO_LOG_DEBUG(logger, "Ignoring a malformed mDNS packet from %s: %s", from.address().to_string(), e.what());
      return;
    }
    if (message.isResponse()) {
      handleResponse(message);
    } else {
      answer(message, from);
    }
  }

  void answer(const DnsMessage& query, const udp::endpoint& from) {
    // A query from another port comes from a plain resolver that does not listen on the group, so
    // it needs an ordinary unicast reply.
    bool legacy = from.port() != boundPort;
    std::vector<DnsRecord> answers;
    std::vector<DnsRecord> additionals;
    // Two services on this host share the A record, and two of one type share the enumeration
    // record; each should go out once.
    auto add = [](std::vector<DnsRecord>& list, const DnsRecord& record) {
      for (const auto& held : list) {
        if (held.sameData(record)) return;
      }
      list.push_back(record);
    };
    for (const auto& question : query.questions) {
      for (const auto& service : services) {
        if (!service.announced) continue;
        auto ptr = ptrRecord(service);
        if (matches(question, ptr)) {
          add(answers, ptr);
          // The additionals save the asker further queries: a PTR answer brings along what is
          // needed to connect.
          add(additionals, srvRecord(service));
          add(additionals, txtRecord(service));
          add(additionals, aRecord());
        }
        auto enumeration = enumerationRecord(service);
        if (matches(question, enumeration)) add(answers, enumeration);
        for (const auto& record : {srvRecord(service), txtRecord(service)}) {
          if (matches(question, record)) {
            add(answers, record);
            if (record.type == dns_type::SRV) add(additionals, aRecord());
          }
        }
        if (matches(question, aRecord())) add(answers, aRecord());
      }
    }
    // Known answers the asker already holds with at least half their TTL left are not repeated.
    std::erase_if(answers, [&](const DnsRecord& record) {
      return std::any_of(query.answers.begin(), query.answers.end(),
                         [&](const DnsRecord& known) { return known.sameData(record) && known.ttl >= record.ttl / 2; });
    });
    // Silence is the normal reply when we have nothing to add.
    if (answers.empty()) return;
    // An ANY question can put the same SRV or A record in both lists; the answer section keeps it.
    std::erase_if(additionals, [&](const DnsRecord& record) {
      return std::any_of(answers.begin(), answers.end(), [&](const DnsRecord& a) { return a.sameData(record); });
    });

    DnsMessage response{.flags = DnsMessage::kResponseFlags};
    response.answers = std::move(answers);
    response.additionals = std::move(additionals);
    if (legacy) {
      // A plain resolver: its id and questions back, short TTLs, no cache-flush bits, to it alone.
      response.id = query.id;
      response.questions = query.questions;
      for (auto* section : {&response.answers, &response.additionals}) {
        for (auto& record : *section) {
          record.ttl = std::min(record.ttl, kLegacyTtl);
          record.cacheFlush = false;
        }
      }
      send(response, from);
      return;
    }
    // The reply goes to the asker alone when every question carries the unicast bit; a single one
    // without it sends the reply to the group.
    bool unicast = !query.questions.empty() && std::all_of(query.questions.begin(), query.questions.end(),
                                                           [](const DnsQuestion& q) { return q.unicastResponse; });
    send(response, unicast ? from : group);
  }

  // The whole packet is cached before the browsers are evaluated, so a PTR with its SRV, TXT and
  // address records leads to added and resolved in one pass.
  void handleResponse(const DnsMessage& message) {
    auto now = Clock::now();
    for (const auto* section : {&message.answers, &message.additionals}) {
      for (const auto& record : *section) {
        checkConflict(record);
        cacheInsert(record, now);
      }
    }
    evaluateBrowsers(now);
  }

  void checkConflict(const DnsRecord& record) {
    // A TTL of 0 withdraws a record, so it claims nothing.
    if (record.ttl == 0) return;
    auto conflicting = [&](const DnsRecord& ours) {
      return ours.type == record.type && sameName(ours.name, record.name) && !ours.sameData(record);
    };
    bool conflict = conflicting(aRecord());
    for (const auto& service : services)
      conflict = conflict || conflicting(srvRecord(service)) || conflicting(txtRecord(service));
    // insert reports whether the name is new to the set, which limits the warning to one per name.
    // Our own looped-back records hold the same data and do not count as conflicts.
    if (conflict && warnedConflicts.insert(lowered(record.name)).second) {
      logger.warn("Another host on the network answers for the mDNS name %s; keeping it", record.name);
    }
  }

  void cacheInsert(const DnsRecord& record, Clock::time_point now) {
    // Cache flush replaces older records of the same name and type, but spares those that came
    // within the last second. Two A records of one host sent 10 ms apart both stay, while one
    // received five seconds ago with another address goes.
    if (record.cacheFlush) {
      std::erase_if(cache, [&](const CacheEntry& entry) {
        return entry.record.type == record.type && sameName(entry.record.name, record.name) &&
               entry.received < now - 1s && !entry.record.sameData(record);
      });
    }
    // A repeated record renews its entry in place, so the cache holds one entry per distinct data.
    for (auto& entry : cache) {
      if (!entry.record.sameData(record)) continue;
      // A goodbye lets the record go one second later.
      entry.expires = record.ttl == 0 ? now + 1s : now + std::chrono::seconds(record.ttl);
      entry.record.ttl = record.ttl;
      entry.received = now;
      return;
    }
    // A goodbye for a record we do not hold leaves nothing to remember.
    if (record.ttl == 0) return;
    cache.push_back({record, now, now + std::chrono::seconds(record.ttl)});
  }

  // A service counts as resolved when live SRV and TXT records and at least one address of the SRV
  // target are cached. The pointers into the cache hold because nothing here changes it.
  std::optional<ServiceInfo> resolve(const std::string& type, const std::string& instance, Clock::time_point now) {
    ServiceInfo info{.instance = instance, .type = type};
    auto name = info.qualifiedName();
    const DnsRecord* srv = nullptr;
    const DnsRecord* txt = nullptr;
    for (const auto& entry : cache) {
      if (entry.expires <= now || !sameName(entry.record.name, name)) continue;
      if (entry.record.type == dns_type::SRV) srv = &entry.record;
      if (entry.record.type == dns_type::TXT) txt = &entry.record;
    }
    if (!srv || !txt) return std::nullopt;
    info.host = srv->target;
    info.port = srv->port;
    info.txt = txt->texts;
    std::vector<std::string> v6;
    for (const auto& entry : cache) {
      if (entry.expires <= now || !sameName(entry.record.name, srv->target)) continue;
      if (entry.record.type == dns_type::A) info.addresses.push_back(addressText(entry.record));
      if (entry.record.type == dns_type::AAAA) v6.push_back(addressText(entry.record));
    }
    // IPv4 addresses come first, so listeners that try them in order start there.
    info.addresses.insert(info.addresses.end(), v6.begin(), v6.end());
    if (info.addresses.empty()) return std::nullopt;
    return info;
  }

  void notify(Browser& browser, void (ServiceListener::*callback)(const ServiceEvent&), ServiceEvent event) {
    for (const auto& listener : browser.listeners) {
      // The listener and event are copied into the task, so it does not matter if the browser
      // changes before it runs. The pool's single thread keeps events in the order they were
      // posted, and an exception from one listener does not reach the others.
      events.execute([listener, callback, event] {
        try {
          ((*listener).*callback)(event);
        } catch (const std::exception& e) {
          core::Logger("tavo.mdns").warn("mDNS listener failed: %s", e.what());
        }
      });
    }
  }

  void evaluateBrowsers(Clock::time_point now) {
    for (auto& [key, browser] : browsers) {
      // Lowered name to announced spelling; when two PTR records differ in case alone, the first
      // one's spelling is kept.
      std::map<std::string, std::string> current;
      for (const auto& entry : cache) {
        if (entry.expires <= now || entry.record.type != dns_type::PTR || !sameName(entry.record.name, browser.type)) {
          continue;
        }
        if (auto instance = instanceOf(entry.record.target, browser.type))
          current.emplace(lowered(*instance), *instance);
      }
      for (auto it = browser.known.begin(); it != browser.known.end();) {
        if (current.contains(it->first)) {
          ++it;
          continue;
        }
        // The event takes its copy of the instance name before the entry is erased.
        notify(browser, &ServiceListener::serviceRemoved, {it->second.instance, browser.type, {}});
        it = browser.known.erase(it);
      }
      for (const auto& [lower, instance] : current) {
        // The entry is made on first sight, and serviceAdded is posted ahead of any
        // serviceResolved for it.
        auto [it, added] = browser.known.try_emplace(lower, Known{.instance = instance});
        if (added) notify(browser, &ServiceListener::serviceAdded, {instance, browser.type, {}});
        auto info = resolve(browser.type, instance, now);
        if (info && info != it->second.resolved) {
          it->second.resolved = info;
          notify(browser, &ServiceListener::serviceResolved, {instance, browser.type, *info});
        } else if (!info && now - it->second.lastQuery >= 1s) {
          it->second.lastQuery = now;
          ServiceInfo name{.instance = instance, .type = browser.type};
          DnsMessage query;
          query.questions.push_back({.name = name.qualifiedName(), .type = dns_type::SRV});
          query.questions.push_back({.name = name.qualifiedName(), .type = dns_type::TXT});
          send(query, group);
        }
      }
    }
  }

  void housekeeping() {
    auto now = Clock::now();
    // Expired entries go first, and the evaluation after it then reports the services that
    // vanished with them.
    std::erase_if(cache, [&](const CacheEntry& entry) { return entry.expires <= now; });
    evaluateBrowsers(now);
    for (auto& [key, browser] : browsers) {
      if (now < browser.nextQuery) continue;
      sendBrowseQuery(browser, now);
      // The gaps double up to the limit: a first interval of 1 s gives queries 1, 2, 4 and 8 s
      // apart.
      browser.interval = browser.interval.count() == 0 ? settings.firstQueryInterval
                                                       : std::min(browser.interval * 2, settings.maxQueryInterval);
      browser.nextQuery = now + browser.interval;
    }
  }

  void sendBrowseQuery(const Browser& browser, Clock::time_point now) {
    DnsMessage query;
    query.questions.push_back({.name = browser.type, .type = dns_type::PTR});
    for (const auto& entry : cache) {
      if (entry.record.type != dns_type::PTR || !sameName(entry.record.name, browser.type)) continue;
      auto left = std::chrono::duration_cast<std::chrono::seconds>(entry.expires - now).count();
      // Records past half their life are left out, so that their owners answer and refresh them.
      // With a TTL of 4500, one with 3000 s left is listed and one with 2000 s is not.
      if (left * 2 < static_cast<long>(entry.record.ttl)) continue;
      auto known = entry.record;
      // The remaining time is sent, not the original TTL, because the responder compares it with
      // its own.
      known.ttl = static_cast<std::uint32_t>(left);
      query.answers.push_back(known);
    }
    send(query, group);
  }

  // Creates the browser on first use, after which housekeeping goes on asking for the type, even
  // when the call came from list and no listener exists. The reference stays valid while the map
  // grows.
  Browser& browser(const std::string& type) {
    auto& entry = browsers[lowered(type)];
    entry.type = type;
    return entry;
  }

  // Sends three probes 250 ms apart, then announces, about 750 ms after the first. Timers carry
  // the index and not a reference, because services may grow or be cleared in between.
  void probe(std::size_t index, int round) {
    if (index >= services.size()) return;
    auto& service = services[index];
    if (round < 3) {
      DnsMessage query;
      query.questions.push_back({.name = service.qualifiedName, .type = dns_type::ANY, .unicastResponse = round == 0});
      query.questions.push_back({.name = hostName, .type = dns_type::ANY, .unicastResponse = round == 0});
      // The authority section shows the records we mean to use, so another host probing for the
      // same name can compare them with its own.
      query.authorities = {srvRecord(service), txtRecord(service), aRecord()};
      send(query, group);
      schedule(250ms, [this, index, round] { probe(index, round + 1); });
      return;
    }
    service.announced = true;
    announce(service, 1);
    // The announcement is repeated after a second in case the first was lost.
    schedule(1s, [this, index] {
      if (index < services.size() && services[index].announced) announce(services[index], 1);
    });
  }

  void announce(const Service& service, std::uint32_t ttlFactor) {
    DnsMessage response{.flags = DnsMessage::kResponseFlags};
    response.answers = {ptrRecord(service), srvRecord(service), txtRecord(service), aRecord(),
                        enumerationRecord(service)};
    // A factor of 1 keeps the TTLs; 0 turns the announcement into a goodbye.
    for (auto& record : response.answers) record.ttl *= ttlFactor;
    send(response, group);
  }

  template <typename F>
  void schedule(std::chrono::milliseconds delay, F task) {
    // The handler holds the timer too; without that share it would be destroyed on return and the
    // wait cancelled.
    auto timer = std::make_shared<asio::steady_timer>(io, delay);
    timer->async_wait([self = this, timer, task = std::move(task)](auto error) mutable {
      if (!error && self->socket.is_open()) task();
    });
  }

  ResponderSettings settings;
  core::Logger logger{"tavo.mdns"};
  runtime::ThreadPool events;
  // Declared before the socket and ticker, which are built on it and must be destroyed before it.
  asio::io_context io;
  udp::socket socket;
  asio::steady_timer ticker;
  asio::ip::address_v4 address;
  udp::endpoint group;
  std::uint16_t boundPort = 0;
  std::string hostName;
  // A datagram longer than this is cut to the buffer's size.
  std::array<std::uint8_t, 9000> buffer{};
  udp::endpoint sender;
  runtime::Thread ioThread;
  // Atomic because callers' threads read it, unlike the state below.
  std::atomic<bool> closed{false};
  // Below: the io thread's alone.
  std::vector<Service> services;
  std::vector<CacheEntry> cache;
  std::map<std::string, Browser> browsers;
  std::set<std::string> warnedConflicts;
};

MdnsResponder::MdnsResponder(ResponderSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {
  impl_->start();
}

MdnsResponder::~MdnsResponder() {
  close();
}

// Set in the constructor and left alone after that, so it can be read without going through the io
// thread; the same holds for the port.
const std::string& MdnsResponder::hostName() const {
  return impl_->hostName;
}

std::uint16_t MdnsResponder::port() const {
  return impl_->boundPort;
}

void MdnsResponder::addServiceListener(const std::string& type, std::shared_ptr<ServiceListener> listener) {
  impl_->call<void>([impl = impl_.get(), type, listener] {
    auto& browser = impl->browser(type);
    browser.listeners.push_back(listener);
    // A new listener hears of what is already known, then the network is asked at once.
    for (const auto& [key, known] : browser.known) {
      impl->events.execute(
          [listener, event = ServiceEvent{known.instance, browser.type, {}}] { listener->serviceAdded(event); });
    }
    // Starts the back-off afresh; the query goes out at the next tick, within about 250 ms.
    browser.interval = std::chrono::milliseconds(0);
    browser.nextQuery = Clock::now();
    // Forgetting the resolved infos makes the next evaluation report them again, after the
    // serviceAdded events posted above. Listeners that were there before hear them a second time.
    for (auto& [key, known] : browser.known) known.resolved.reset();
  });
}

// Returns once the first probe is sent; the service is not yet announced at that point.
void MdnsResponder::registerService(const ServiceRegistration& service) {
  impl_->call<void>([impl = impl_.get(), service] {
    ServiceInfo name{.instance = service.instance, .type = service.type};
    impl->services.push_back({service, name.qualifiedName(), false});
    impl->probe(impl->services.size() - 1, 0);
  });
}

std::vector<ServiceInfo> MdnsResponder::list(const std::string& type, std::chrono::milliseconds wait) {
  auto deadline = Clock::now() + wait;
  impl_->call<void>([impl = impl_.get(), type] {
    auto& browser = impl->browser(type);
    impl->sendBrowseQuery(browser, Clock::now());
  });
  auto snapshot = [&] {
    return impl_->call<std::vector<ServiceInfo>>([impl = impl_.get(), type] {
      std::vector<ServiceInfo> found;
      auto now = Clock::now();
      // Keyed by lowered name, which gives one entry per instance and a sorted result.
      std::map<std::string, ServiceInfo> byName;
      for (const auto& entry : impl->cache) {
        if (entry.expires <= now || entry.record.type != dns_type::PTR || !sameName(entry.record.name, type)) continue;
        auto instance = instanceOf(entry.record.target, type);
        if (!instance) continue;
        if (auto info = impl->resolve(type, *instance, now)) byName.emplace(lowered(*instance), *info);
      }
      for (auto& [key, info] : byName) found.push_back(std::move(info));
      return found;
    });
  };
  // Answers come within a second or so; wait that long, and on to the limit while nothing has come.
  auto settle = Clock::now() + std::min<std::chrono::milliseconds>(wait, 1000ms);
  while (true) {
    auto found = snapshot();
    auto now = Clock::now();
    if (now >= deadline || (now >= settle && !found.empty()) || impl_->closed) return found;
    std::this_thread::sleep_for(100ms);
  }
}

// Sends goodbyes for what was announced, then clears the list; a pending probe finds its index out
// of range and stops. It has to come before close, after which call no longer runs tasks.
void MdnsResponder::unregisterAllServices() {
  impl_->call<void>([impl = impl_.get()] {
    for (const auto& service : impl->services) {
      if (service.announced) impl->announce(service, 0);
    }
    impl->services.clear();
  });
}

void MdnsResponder::close() {
  // The flag goes up first, so new calls return defaults at once, and a second close, such as the
  // destructor's, does nothing.
  if (impl_->closed.exchange(true)) return;
  // The timer and socket are used on the io thread, so they are shut down there as well.
  asio::post(impl_->io, [impl = impl_.get()] {
    boost::system::error_code ignored;
    impl->ticker.cancel();
    impl->socket.close(ignored);
    impl->io.stop();
  });
  // The io thread is joined before the pool closes, because until then it may still post events.
  if (impl_->ioThread.joinable()) impl_->ioThread.join();
  impl_->events.close(std::chrono::seconds(2));
}

}  // namespace tavo::mdns
