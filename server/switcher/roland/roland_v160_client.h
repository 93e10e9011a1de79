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
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error_episode.h"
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
  struct CommandLine {
    RolandCommand command;
    std::vector<std::string> data;
  };
  // Sends the lines of one command as sendCommand does and waits up to `limit` for the switcher's answer to each
  // ("ACK", or "ERR:<code>"): SwitcherIoError "The Roland V-160HD refused DTH:002100,99 (ERR:0)" at the first
  // refusal, SwitcherTimeoutError when the answers do not all come in time (the switcher may have taken it),
  // SwitcherIoError when the connection ends first.
  void carryOut(const std::vector<CommandLine>& lines, std::chrono::milliseconds limit);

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
  // The switcher answers each line at once; a request this old when a later answer comes lost its own.
  static constexpr std::chrono::milliseconds kAnswerLostAfter{2000};

 private:
  // One opened socket; a replaced link's last completions are recognised and dropped.
  struct Link;
  struct CommandWait;
  // A line written after the log-in and not answered yet. The switcher answers them in order: a write with ACK or
  // ERR, a read with the parameter's DTH line (or ERR), the version query with its VER line (or ERR).
  struct Unanswered {
    enum class Kind { WRITE, READ, VERSION };
    Kind kind = Kind::WRITE;
    std::string line;
    std::shared_ptr<CommandWait> wait;  // null where nobody waits
    std::chrono::steady_clock::time_point sent;
  };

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
  // NotConnectedError while no connection is open.
  void requireLink();
  // Fails every command still waiting for answers, as a write that failed leaves them unsent.
  void failWaiting(const std::string& why);
  void sendRawCommand(std::string text, std::shared_ptr<CommandWait> wait = nullptr);
  // Writes `text` and LF; with a kind, the line is one the switcher answers.
  void sendString(const std::string& text, std::optional<Unanswered::Kind> answered = std::nullopt,
                  std::shared_ptr<CommandWait> wait = nullptr);
  // An answer came: of the given kind (for a READ the parameter's address), with the switcher's error code if any.
  // False when it answers no request waiting (a report the switcher sends by itself).
  bool answered(Unanswered::Kind kind, const std::string& address, const std::optional<std::string>& error);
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
  std::deque<Unanswered> unanswered_;  // oldest first, in the order written
  core::Logger logger_{"tavo.switcher.roland"};
  // The poll's reads and a retried cut would otherwise log each refusal of a switcher that keeps refusing.
  core::ErrorEpisode switcherErrors_{logger_, "Error from switcher: ", core::ErrorEpisode::Level::WARN};
};

}  // namespace tavo::switcher::roland
