#pragma once

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/logging.h"
#include "runtime/executor.h"
#include "switcher/driver_events.h"
#include "switcher/roland/roland_constants.h"
#include "switcher/switcher_io.h"

namespace tavo::switcher::roland {

// The client's view of the connection changed.
struct ConnectionEvent {
  ConnectionStatus status;
  bool operator==(const ConnectionEvent&) const = default;
};
// The live state changed: a tally report, or a key's bus or source.
struct TallyEvent {
  bool operator==(const TallyEvent&) const = default;
};
// The switcher answered the version query.
struct VersionEvent {
  bool operator==(const VersionEvent&) const = default;
};
using RolandEvent = std::variant<ConnectionEvent, TallyEvent, VersionEvent>;

// "ConnectionEvent[status=CONNECTED]", "TallyEvent[]", "VersionEvent[]"
std::string toString(const RolandEvent& event);

// Frames the V-160HD's character stream into lines: a line ends at LF or ";" (both dropped), and the two prompts
// end a line as soon as their last character is in, since the switcher sends nothing after them and waits.
// Lines longer than kMaxLineBytes are dropped.
class RolandLineReader {
 public:
  // Appends `bytes` and hands every line completed to `line`.
  void feed(std::string_view bytes, const std::function<void(std::string)>& line);
  void reset();

  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

 private:
  std::string line_;
  bool dropping_ = false;
};

// One V-160HD over its LAN control protocol: connects, answers the password prompt, polls the four keys every
// 500 ms once logged in, follows the tally reports, writes parameters, and reconnects 5 s after the connection
// is lost. Bytes are read and written on the switcher I/O thread; every line is then handled on the driver's
// event queue, where `consumer` receives the events in line order, from this and every later connection.
class RolandV160Client : public std::enable_shared_from_this<RolandV160Client> {
 public:
  struct Settings {
    std::string ip;
    int port = 8023;
    std::string password;  // never logged
  };
  using Consumer = std::function<void(const RolandEvent&)>;

  static std::shared_ptr<RolandV160Client> create(SwitcherIo& io, runtime::ScheduledExecutor& executor,
                                                  DriverEvents::Post post, Settings settings, Consumer consumer);
  ~RolandV160Client();

  // Opens the connection (5 s at most) and sends "VER;"; the switcher errors of connectTcp on failure.
  void initConnection();
  // Stops for good: the connection, the poll, the log-in retry and a pending reconnection.
  void close();
  // "DTH:<address>,<data>...;". NotConnectedError while no connection is open (lost, or closed).
  void sendCommand(RolandCommand command, const std::vector<std::string>& data);

  std::vector<SwitcherInput> getProgramInputs() const;
  std::vector<SwitcherInput> getPreviewInputs() const;
  std::vector<PnP> getProgramPnPs() const;
  std::vector<PnP> getPreviewPnPs() const;

  // Handles one received line (on the event queue); public for tests of the protocol.
  std::vector<RolandEvent> handleIncomingData(const std::string& text);

  static constexpr std::chrono::milliseconds kConnectTimeout{5000};
  static constexpr std::chrono::milliseconds kPollInterval{500};
  static constexpr std::chrono::milliseconds kAuthRetryDelay{500};
  static constexpr std::chrono::seconds kReconnectDelay{5};

 private:
  // One opened socket; a replaced link's last completions are recognised and dropped.
  struct Link;

  RolandV160Client(SwitcherIo& io, runtime::ScheduledExecutor& executor, DriverEvents::Post post, Settings settings,
                   Consumer consumer);
  void readMore(const std::shared_ptr<Link>& link);
  void writeNext(const std::shared_ptr<Link>& link);
  void onLine(const std::shared_ptr<Link>& link, std::string line);
  void lost(const std::shared_ptr<Link>& link, const std::string& why);
  void emit(const std::vector<RolandEvent>& events);
  std::optional<RolandEvent> parseAuthentication(const std::string& line);
  std::vector<RolandEvent> parseMessages(const std::string& text);
  std::optional<RolandEvent> parseMessage(std::string_view text);
  std::optional<RolandEvent> parseDthMessage(const std::string& address, const std::string& data);
  RolandEvent parseTallyData(const std::string& data);
  void updateTally(const std::string& inputId, const std::string& tallyKey);
  std::optional<RolandEvent> parseKeyData(const std::string& keyHex, const std::string& parameter,
                                          const std::string& data);
  std::optional<RolandEvent> parseVersionInfo(const std::vector<std::string>& fields);
  void scheduleDataUpdate();
  void updateData();
  void scheduleReconnect();
  void sendRawCommand(std::string text);
  void sendString(const std::string& text);
  void closeSocket();

  SwitcherIo& io_;
  runtime::ScheduledExecutor& executor_;
  DriverEvents::Post post_;
  const Settings settings_;
  Consumer consumer_;
  std::atomic<bool> running_{true};
  std::mutex connectMutex_;   // held through initConnection and close
  mutable std::mutex mutex_;  // the fields below
  std::shared_ptr<Link> link_;
  int authAttempts_ = 0;
  std::shared_ptr<runtime::TaskHandle> reconnectTask_;
  std::shared_ptr<runtime::TaskHandle> dataUpdateTask_;
  std::shared_ptr<runtime::TaskHandle> authRetryTask_;
  std::map<std::string, std::pair<SwitcherInput, TallyState>> tallies_;  // by input id
  std::map<PnP, bool> programPnPs_;
  std::map<PnP, bool> previewPnPs_;
  std::map<PnP, SwitcherInput> pnpSources_;
  core::Logger logger_{"tavo.switcher.roland"};
};

}  // namespace tavo::switcher::roland
