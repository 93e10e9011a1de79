/*
 * Searches for Sony devices over UDP broadcast. Subscribing queues a job on the worker, which
 * opens a socket, sends the enquiry and polls for replies until the network has been quiet for the
 * receive timeout. Each datagram is checked for its header, split into key and value fields and
 * turned into a device for the sink. The teardown and the job share just a cancel flag, which the
 * job looks at between short waits; a cancelled run ends without completing or failing the stream.
 */
#include "discovery/sony_device_discoverer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <system_error>

namespace tavo::discovery {
namespace {

// Longest single wait for a reply, and so roughly how long a cancelled run may go on holding its
// worker.
constexpr auto kPollSlice = std::chrono::milliseconds(100);

// An empty string counts as blank too, since all_of is true for an empty range.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Bytes as US-ASCII (others become U+FFFD), without leading and trailing characters up to the space.
std::string asciiSegment(const std::uint8_t* data, std::size_t begin, std::size_t end) {
  while (begin < end && data[begin] <= 0x20) ++begin;
  while (end > begin && data[end - 1] <= 0x20) --end;
  // A segment of nothing but spaces ends up empty here. The parser still stores it, and
  // firstNonBlank later skips it.
  std::string text;
  for (std::size_t i = begin; i < end; ++i) {
    if (data[i] > 0x7F) {
      text += "\xEF\xBF\xBD";
    } else {
      text += static_cast<char>(data[i]);
    }
  }
  return text;
}

// The order of the keys is the order of preference: a key that is missing or blank gives way to
// the next one.
std::optional<std::string> firstNonBlank(const SonyDeviceDiscoverer::Properties& properties,
                                         std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    auto it = std::find_if(properties.begin(), properties.end(), [&](const auto& entry) { return entry.first == key; });
    if (it != properties.end() && !isBlank(it->second)) return it->second;
  }
  return std::nullopt;
}

sockaddr_in ipv4(const std::string& address, int port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
  // inet_pton takes numeric dotted addresses only, so a host name in the settings ends the run
  // with this error.
  if (::inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "Not an IPv4 address: " + address);
  }
  return socketAddress;
}

// Reads errno at the moment of the call, so it has to be called before anything else can overwrite
// the failed call's code.
std::system_error socketError(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

// The run's socket, closed on every way out.
struct Socket {
  // A failed ::socket also yields -1, and the destructor then has nothing to close.
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Shared by the teardown and the queued job, so the flag lives until the later of the two lets go
// of it.
struct SonyDeviceDiscoverer::Run {
  std::atomic<bool> cancelled{false};
};

SonyDiscoverySettings SonyDiscoverySettings::fromConfiguration(const core::Configuration& configuration) {
  SonyDiscoverySettings settings;
  // A key that is present but empty counts as unset and leaves the default in place; the same
  // holds for the two below.
  if (auto value = configuration.find("discovery.sony.bind-address"); value && !value->empty()) {
    settings.bindAddress = *value;
  }
  if (auto value = configuration.find("discovery.sony.port"); value && !value->empty()) {
    settings.port = static_cast<int>(configuration.getInt("discovery.sony.port"));
  }
  if (auto value = configuration.find("discovery.sony.destination"); value && !value->empty()) {
    settings.destination = *value;
  }
  return settings;
}

SonyDeviceDiscoverer::SonyDeviceDiscoverer(runtime::Executor& worker, SonyDiscoverySettings settings)
    : worker_(worker), settings_(std::move(settings)) {}

const std::vector<std::uint8_t>& SonyDeviceDiscoverer::enquiry() {
  static const std::vector<std::uint8_t> bytes{0x02, 'E', 'N', 'Q', ':', 'n', 'e', 't', 'w', 'o', 'r', 'k', 0xFF, 0x03};
  return bytes;
}

runtime::Stream<DiscoveredDevice> SonyDeviceDiscoverer::discoverDevices() {
  // Captures `this`, so the discoverer must outlive its subscriptions and the jobs they queued.
  return runtime::Stream<DiscoveredDevice>([this](const runtime::SinkPtr<DiscoveredDevice>& sink) {
    auto run = std::make_shared<Run>();
    // Registered before the job is queued, so a cancellation while it waits for a worker is not
    // missed: the job then returns before sending anything.
    sink->subscription()->addTeardown([run] { run->cancelled.store(true); });
    worker_.execute([this, sink, run] { runDiscovery(sink, run); });
  });
}

void SonyDeviceDiscoverer::runDiscovery(const runtime::SinkPtr<DiscoveredDevice>& sink,
                                        const std::shared_ptr<Run>& run) const {
  try {
    Socket socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) throw socketError("Cannot create the discovery socket");
    int on = 1;
    // Without SO_BROADCAST the system refuses to send to a broadcast address. SO_REUSEADDR is set
    // before bind so that several runs can hold the same port at once.
    if (::setsockopt(socket.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        ::setsockopt(socket.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
      throw socketError("Cannot configure the discovery socket");
    }
    // Bound before the enquiry goes out, so that even a reply that comes at once finds the port
    // open.
    auto local = ipv4(settings_.bindAddress, settings_.port);
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      throw socketError(("Cannot bind " + settings_.bindAddress + ":" + std::to_string(settings_.port)).c_str());
    }
    if (run->cancelled.load()) return;
    auto destination = ipv4(settings_.destination, settings_.port);
    const auto& bytes = enquiry();
    if (::sendto(socket.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof destination) < 0) {
      throw socketError("Cannot send the discovery enquiry");
    }
    auto deadline = std::chrono::steady_clock::now() + settings_.receiveTimeout;
    while (!run->cancelled.load()) {
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      // With 30 ms left the wait is 30 ms, not the full slice. Rounding up below turns a remainder
      // of 0.4 ms into 1 ms; a wait of 0 would make the loop spin until the deadline.
      auto wait = std::min<std::chrono::steady_clock::duration>(kPollSlice, deadline - now);
      pollfd waiting{socket.fd, POLLIN, 0};
      int ready =
          ::poll(&waiting, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) throw socketError("Cannot receive discovery replies");
      // Only the slice has run out, so the loop goes back to check the cancel flag and the
      // deadline.
      if (ready == 0) continue;
      // recvfrom cuts a longer datagram off at this size, and a field that loses its end byte that
      // way is dropped by the parser.
      std::vector<std::uint8_t> buffer(kReceiveBuffer);
      sockaddr_in sender{};
      socklen_t senderLength = sizeof sender;
      auto n = ::recvfrom(socket.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&sender),
                          &senderLength);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) throw socketError("Cannot receive discovery replies");
      // Any datagram extends the run, even one that parseResponse rejects. With a 2 s timeout, one
      // arriving after 1.5 s moves the end to 3.5 s.
      deadline = std::chrono::steady_clock::now() + settings_.receiveTimeout;
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
      if (auto device = parseResponse(buffer.data(), static_cast<std::size_t>(n), text)) sink->next(*device);
    }
    if (!run->cancelled.load()) sink->complete();
  } catch (const std::exception& e) {
    if (run->cancelled.load()) return;
    logger_.warn("Sony device discovery failed. Cause: %s", e.what());
    sink->error(std::current_exception());
  }
}

std::optional<DiscoveredDevice> SonyDeviceDiscoverer::parseResponse(const std::uint8_t* data, std::size_t length,
                                                                    const std::string& sender) {
  if (length < 5 || data[0] != 0x02 || data[1] != 'M' || data[2] != 'A' || data[3] != 'C') return std::nullopt;
  auto properties = parseProperties(data, length);
  DiscoveredDevice device;
  device.vendor = "Sony";
  // NAME comes last, so a device that reports nothing but a name shows it as both model and name.
  device.model = firstNonBlank(properties, {"MODEL", "INFO", "PRODUCT", "NAME"});
  device.deviceType = detectDeviceType(device.model, properties);
  // The address the device reports wins over the one the datagram came from, even where they
  // differ.
  device.ipAddress = firstNonBlank(properties, {"IPADR"}).value_or(sender);
  device.macAddress = firstNonBlank(properties, {"MAC"});
  device.serialNumber = firstNonBlank(properties, {"SERIAL", "SN", "SER"});
  device.name = firstNonBlank(properties, {"NAME"});
  device.softwareVersion = firstNonBlank(properties, {"SOFTVERSION"});
  return device;
}

SonyDeviceDiscoverer::Properties SonyDeviceDiscoverer::parseProperties(const std::uint8_t* data, std::size_t length) {
  Properties properties;
  if (length < 2) return properties;
  // Index 0 holds the start byte, so the first key begins at 1.
  std::size_t segmentStart = 1;
  std::optional<std::string> key;
  for (std::size_t i = 1; i < length; ++i) {
    if (data[i] == ':') {
      // Only the first colon of a field sets the key, but each colon moves the start of the value:
      // "NAME:a:b" gives NAME the value "b".
      if (!key && i > segmentStart) key = asciiSegment(data, segmentStart, i);
      segmentStart = i + 1;
    } else if (data[i] == 0xFF || data[i] == 0x03) {
      // An end byte without a key, such as the 0x03 straight after a 0xFF, stores nothing, and
      // neither does a key with no bytes after its colon.
      if (key && i > segmentStart) {
        auto value = asciiSegment(data, segmentStart, i);
        auto it = std::find_if(properties.begin(), properties.end(), [&](const auto& entry) { return entry.first == *key; });
        if (it != properties.end()) {
          // A repeated key takes the later value but keeps its first position, which keeps the
          // keys unique.
          it->second = value;
        } else {
          properties.emplace_back(*key, value);
        }
      }
      key.reset();
      segmentStart = i + 1;
    }
  }
  return properties;
}

std::string SonyDeviceDiscoverer::detectDeviceType(const std::optional<std::string>& model,
                                                   const Properties& properties) {
  auto text = firstNonBlank(properties, {"TYPE", "CATEGORY"});
  // The model is consulted only when the device states neither a type nor a category.
  if (!text) text = model;
  if (!text) return "unknown";
  std::string upper = *text;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  auto has = [&](const char* marker) { return upper.find(marker) != std::string::npos; };
  // Controllers are tested first because their text may also contain a camera marker: "IP CAMERA
  // CONTROLLER" contains "CAM".
  if (has("RM-IP") || has("CONTROLLER")) return "controller";
  if (has("FR7") || has("BRC") || has("CAM") || has("IPCARD")) return "camera";
  return "unknown";
}

}  // namespace tavo::discovery
