/*
 * Runs one TCP session with a Roland V-160HD: it logs in, polls, matches answers to requests and
 * turns received lines into events. The I/O thread owns the socket and its queue of writes, the
 * posted event queue parses lines and reconnects, and the executor's timers start the poll and the
 * retries. Received bytes pass through RolandLineReader to onLine and the parse methods and end at
 * the consumer; outgoing text passes through sendString to writeNext. mutex_ guards the state
 * these threads share and is not recursive, so it is released before a wait is answered, the
 * consumer is called or close() runs. connectMutex_ is taken before mutex_, never after it.
 */
#include "switcher/roland/roland_v160_client.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <condition_variable>
#include <cstdio>

#include "switcher/data/list_text.h"
#include "switcher/switcher_errors.h"
#include "switcher/tcp_connect.h"

namespace tavo::switcher::roland {
namespace {

// Strips spaces and control characters, such as the CR left over when a line ends in CR LF. The
// cast to unsigned keeps bytes from 0x80 up from comparing as negative and being stripped too.
std::string_view trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// Splits like a regular-expression split: empty pieces at the end are dropped.
std::vector<std::string> split(std::string_view text, char separator) {
  // "a;;b;" gives "a", "" and "b": an empty piece in the middle stays, so later fields keep their
  // positions. Empty text gives no pieces at all, so callers check the size before indexing.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    auto end = text.find(separator, start);
    pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

// Both prompts must match the switcher's text byte for byte, because RolandLineReader ends a line
// on them without waiting for a terminator.
constexpr std::string_view kPasswordPrompt = "Enter password:";
constexpr std::string_view kWaitPrompt = "Wait a moment...";
// Lines whose answer is still due beyond this many are forgotten, oldest first: a switcher that never answers
// would otherwise let the poll's reads pile up.
constexpr std::size_t kMaxUnanswered = 1024;

// Made as an exception_ptr because the error is raised on another thread, the one blocked in
// carryOut.
std::exception_ptr endedError() {
  return std::make_exception_ptr(SwitcherIoError("The connection to the Roland V-160HD ended before it answered"));
}

}  // namespace

std::string toString(const RolandEvent& event) {
  if (auto* connection = std::get_if<ConnectionEvent>(&event)) {
    return "ConnectionEvent[status=" + std::string(switcher::toString(connection->status)) + "]";
  }
  return std::holds_alternative<TallyEvent>(event) ? "TallyEvent[]" : "VersionEvent[]";
}

void RolandLineReader::feed(std::string_view bytes, const std::function<void(std::string)>& line) {
  for (char c : bytes) {
    // The terminator also ends the dropping of an overlong line, so the next line starts clean.
    // Empty lines are not reported, which also covers the LF that follows a ";" or a prompt.
    if (c == '\n' || c == ';') {
      if (!std::exchange(dropping_, false) && !line_.empty()) line(std::move(line_));
      line_.clear();
      continue;
    }
    if (dropping_) continue;
    line_ += c;
    // A line of exactly kMaxLineBytes is kept; one more byte discards what was gathered, and the
    // rest is skipped up to the next terminator.
    if (line_.size() > kMaxLineBytes) {
      dropping_ = true;
      line_.clear();
      continue;
    }
    // Compared with the whole line gathered so far, so a prompt is recognised only at the start of
    // a line. A terminator that arrives later finds line_ empty and reports nothing.
    if (line_ == kPasswordPrompt || line_ == kWaitPrompt) {
      line(std::move(line_));
      line_.clear();
    }
  }
}

// Forgets a half-received line and any dropping in progress.
void RolandLineReader::reset() {
  line_.clear();
  dropping_ = false;
}

// The answers one command still waits for; settled by the first refusal or the last answer.
struct RolandV160Client::CommandWait {
  std::mutex mutex;
  std::condition_variable settled;
  std::size_t left = 0;
  std::exception_ptr failure;

  // Called once for each answered line and again if failWaiting already counted that line. With
  // two lines out, a failed write brings left to 0, and an ACK that still arrives must leave it at
  // 0 instead of wrapping round. The first error is kept; later ones do not replace it.
  void answer(std::exception_ptr error) {
    {
      std::lock_guard lock(mutex);
      if (left > 0) --left;
      if (error && !failure) failure = std::move(error);
    }
    settled.notify_all();
  }
};

struct RolandV160Client::Link {
  explicit Link(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
  // On the I/O thread only.
  boost::asio::ip::tcp::socket socket;
  // One read is outstanding at a time, so a single buffer is enough. The read handler holds the
  // Link, which keeps the buffer alive until the read completes.
  std::array<char, 4096> buffer{};
  RolandLineReader reader;
  // The front line is the one being written while writing is true. Appending to a deque leaves
  // references to its elements valid, so new lines can be queued during a write.
  std::deque<std::string> writes;
  bool writing = false;
  // Set once, by a read error or by closeSocket. From then on, completions and posted sends for
  // this link do nothing more with the socket.
  bool ended = false;
};

std::shared_ptr<RolandV160Client> RolandV160Client::create(SwitcherIo& io, runtime::ScheduledExecutor& executor,
                                                           DriverEvents::Post post, Settings settings,
                                                           Consumer consumer) {
  // The constructor is private, so std::make_shared cannot reach it. The client has to be owned by
  // a shared_ptr because its handlers use shared_from_this.
  return std::shared_ptr<RolandV160Client>(
      new RolandV160Client(io, executor, std::move(post), std::move(settings), std::move(consumer)));
}

RolandV160Client::RolandV160Client(SwitcherIo& io, runtime::ScheduledExecutor& executor, DriverEvents::Post post,
                                   Settings settings, Consumer consumer)
    : io_(io),
      executor_(executor),
      post_(std::move(post)),
      settings_(std::move(settings)),
      consumer_(std::move(consumer)) {}

// A pending read or write holds a shared pointer to the client, so an open connection keeps it
// alive even when its owner lets go; close() ends that. The timers hold weak pointers and do not
// delay destruction.
RolandV160Client::~RolandV160Client() {
  running_ = false;
  std::lock_guard lock(mutex_);
  for (auto* task : {&reconnectTask_, &authRetryTask_, &dataUpdateTask_}) {
    if (*task) (*task)->cancel(true);
  }
}

// Blocks the calling thread for as long as connecting takes. When connectTcp throws, link_ is
// already empty and nothing is scheduled here: the caller decides, as the reconnect task does by
// scheduling its next attempt.
void RolandV160Client::initConnection() {
  std::lock_guard connecting(connectMutex_);
  // The old connection goes first, so a reconnection asked for by a failed write never leaves two
  // links open, and commands waiting on the old one fail at once.
  closeSocket();
  auto link = std::make_shared<Link>(connectTcp(io_, settings_.ip, settings_.port, kConnectTimeout));
  {
    std::lock_guard lock(mutex_);
    // running_ never becomes true again, so a call made after close() drops its new socket here
    // and publishes no link.
    if (!running_) {
      boost::system::error_code ignored;
      link->socket.close(ignored);
      return;
    }
    link_ = link;
  }
  logger_.info("Connected to %s:%d", settings_.ip, settings_.port);
  // The first read is started on the I/O thread, because the fields of the Link are used without a
  // lock there.
  boost::asio::post(io_.context(), [self = shared_from_this(), link] { self->readMore(link); });
  // Sent without a kind, so it is not queued as waiting for an answer; tracking starts after the
  // log-in.
  sendString("VER;");
  logger_.info("Roland V-160HD client initialized.");
}

// Keeps one read going for the life of the link: each completion feeds the reader, posts the
// finished lines and starts the next read.
void RolandV160Client::readMore(const std::shared_ptr<Link>& link) {
  if (link->ended) return;
  link->socket.async_read_some(
      boost::asio::buffer(link->buffer),
      [self = shared_from_this(), link](const boost::system::error_code& error, std::size_t size) {
        // closeSocket sets ended before it closes the socket, so the read it aborts stops here and
        // is not reported as a lost connection.
        if (link->ended) return;
        if (error) {
          // The end of the stream counts as a read error: the switcher went away.
          link->ended = true;
          auto why = error == boost::asio::error::eof ? std::string("end of stream") : error.message();
          self->post_([self, link, why] { self->lost(link, why); });
          return;
        }
        // The lines are copied out of the buffer before readMore lets the next read overwrite it.
        // A line split over two reads is held in the reader until its end arrives.
        link->reader.feed(std::string_view(link->buffer.data(), size), [&](std::string line) {
          self->post_([self, link, line = std::move(line)]() mutable { self->onLine(link, std::move(line)); });
        });
        self->readMore(link);
      });
}

void RolandV160Client::onLine(const std::shared_ptr<Link>& link, std::string line) {
  {
    // Lines may still be queued when their link is replaced or closed; the comparison drops them,
    // so they cannot settle requests of the new connection. The lock ends before parsing, which
    // takes mutex_ again.
    std::lock_guard lock(mutex_);
    if (link != link_ || !running_) return;
  }
  try {
    // An exception from the consumer is caught here as well; any further events of the same line
    // are then not delivered.
    emit(handleIncomingData(line));
  } catch (const std::exception& error) {
    // One bad line is reported and the reading goes on.
    logger_.warn("Failed to handle line from switcher: %s (%s)", line, error.what());
  }
}

// Runs without mutex_ held, so the consumer may call the getters from inside the callback.
void RolandV160Client::emit(const std::vector<RolandEvent>& events) {
  for (const auto& event : events) {
    if (consumer_) consumer_(event);
  }
}

void RolandV160Client::lost(const std::shared_ptr<Link>& link, const std::string& why) {
  std::deque<Unanswered> dropped;
  {
    std::lock_guard lock(mutex_);
    // A link that close() or initConnection has already replaced is no loss: without this check
    // its late report would start an unwanted reconnection.
    if (link != link_ || !running_) return;
    link_.reset();
    // No poll while the connection is lost: its writes would only meet a closed socket.
    if (dataUpdateTask_) dataUpdateTask_->cancel(true);
    dropped.swap(unanswered_);
  }
  // Answered after mutex_ is released, as each wait has its own lock. The callers blocked in
  // carryOut wake with SwitcherIoError instead of sitting out their limit.
  for (auto& request : dropped) {
    if (request.wait) request.wait->answer(endedError());
  }
  boost::asio::post(io_.context(), [link] {
    boost::system::error_code ignored;
    link->socket.close(ignored);
  });
  logger_.error("Socket error while reading data: %s", why);
  emit({ConnectionEvent{ConnectionStatus::RECONNECT}});
  scheduleReconnect();
}

// Log-in lines are tried first, because the protocol parser would take them for malformed
// commands.
std::vector<RolandEvent> RolandV160Client::handleIncomingData(const std::string& text) {
  auto line = std::string(trim(text));
  if (auto event = parseAuthentication(line)) return {*event};
  return parseMessages(line);
}

std::optional<RolandEvent> RolandV160Client::parseAuthentication(const std::string& line) {
  // The prompt is answered at most until two refusals have been counted. Prompt, error (1),
  // prompt, error (2): the third prompt closes the client instead of sending the password again.
  if (line == kPasswordPrompt) {
    int attempts = 0;
    {
      std::lock_guard lock(mutex_);
      attempts = authAttempts_;
    }
    if (attempts >= 2) {
      logger_.error("Authentication failed after 2 attempts.");
      close();
      return ConnectionEvent{ConnectionStatus::DISCONNECTED};
    }
    logger_.info("Authenticating with device...");
    // Sent without a kind, so the password never enters unanswered_, whose lines are quoted in
    // refusal messages.
    sendString(settings_.password);
    return ConnectionEvent{ConnectionStatus::RECONNECT};
  }
  if (line.starts_with("Authentication error.")) {
    logger_.warn("Authentication failed.");
    int attempts = 0;
    {
      std::lock_guard lock(mutex_);
      attempts = ++authAttempts_;
    }
    logger_.info("Auth attempts: %d", attempts);
    return ConnectionEvent{ConnectionStatus::RECONNECT};
  }
  if (line.starts_with(kWaitPrompt)) {
    logger_.info("Waiting before authentication...");
    std::unique_lock lock(mutex_);
    if (authAttempts_ >= 2) {
      // close() locks mutex_ itself, so holding it here would deadlock.
      lock.unlock();
      logger_.error("Authentication failed after 2 attempts.");
      close();
      return ConnectionEvent{ConnectionStatus::DISCONNECTED_AUTHENTICATION_FAILED};
    }
    // The weak pointer and the running_ check let a retry that fires late do nothing once the
    // client is closed or gone.
    authRetryTask_ = executor_.schedule(
        [weak = weak_from_this()] {
          auto self = weak.lock();
          if (!self || !self->running_) return;
          self->logger_.info("Retrying authentication after wait...");
          self->sendString(self->settings_.password);
        },
        kAuthRetryDelay);
    return ConnectionEvent{ConnectionStatus::RECONNECT};
  }
  if (line == "Welcome to V-160HD.") {
    logger_.info("Successfully authenticated.");
    {
      // Only a successful log-in clears the count; a new connection by itself does not. The
      // pending retry is cancelled so that the password is not sent as a command after the log-in.
      std::lock_guard lock(mutex_);
      authAttempts_ = 0;
      if (authRetryTask_) authRetryTask_->cancel(true);
      authRetryTask_.reset();
    }
    // Goes straight to sendString because sendRawCommand would file it as a WRITE, and the next
    // ACK would then be credited to it.
    sendString("VER", Unanswered::Kind::VERSION);
    // Before the poll's first run, so the tally request goes out first.
    sendRawCommand("DTH:0C0100,01;");
    scheduleDataUpdate();
    return ConnectionEvent{ConnectionStatus::CONNECTED};
  }
  return std::nullopt;
}

// The line reader has already cut at ";", so a received line yields one piece here; text passed
// directly to handleIncomingData may hold several commands.
std::vector<RolandEvent> RolandV160Client::parseMessages(const std::string& text) {
  std::vector<RolandEvent> events;
  for (const auto& piece : split(text, ';')) {
    if (auto event = parseMessage(piece)) events.push_back(*event);
  }
  return events;
}

std::optional<RolandEvent> RolandV160Client::parseMessage(std::string_view raw) {
  auto text = std::string(trim(raw));
  if (text.empty()) return std::nullopt;
  if (text == "ACK") {
    answered(Unanswered::Kind::WRITE, "", std::nullopt);
    switcherErrors_.recovered();
    return std::nullopt;
  }
  // Only the first two parts are used, so anything after a second colon is ignored. "ERR:0" gives
  // "ERR" and the code "0".
  auto parts = split(text, ':');
  if (parts.size() < 2) {
    logger_.warn("Invalid command received: %s - too short%zu", text, parts.size());
    return std::nullopt;
  }
  if (parts[0].starts_with("ERR")) {
    answered(Unanswered::Kind::WRITE, "", parts[1]);
    switcherErrors_.failed(parts[1]);
    return std::nullopt;
  }
  auto command = std::string(trim(parts[0]));
  // Settled before the fields are checked, so a VER line with too few fields still counts as the
  // answer to its query.
  if (command.starts_with("VER")) answered(Unanswered::Kind::VERSION, "", std::nullopt);
  auto fields = split(trim(parts[1]), ',');
  if (fields.size() < 2) {
    logger_.warn("Invalid command received: %s - too short suffix (%s)", text, listText(fields));
    return std::nullopt;
  }
  auto addressText = std::string(trim(fields[0]));
  auto data = std::string(trim(fields[1]));
  if (command.starts_with("DTH")) {
    // Settles the matching read whether or not parseDthMessage can use the data, so an unknown
    // value does not leave the read waiting.
    answered(Unanswered::Kind::READ, addressText, std::nullopt);
    return parseDthMessage(addressText, data);
  }
  if (command.starts_with("VER")) return parseVersionInfo(fields);
  logger_.warn("Unhandled data: %s - %s - %s", command, addressText, data);
  return std::nullopt;
}

std::optional<RolandEvent> RolandV160Client::parseDthMessage(const std::string& addressText, const std::string& data) {
  // The address is three two-digit groups. 002100 splits into 00, 21 and 00: key data for key 21,
  // parameter 00. An address starting 0C00 is a tally report whatever its last group is.
  if (addressText.size() == 6) {
    auto b1 = addressText.substr(0, 2);
    auto b2 = addressText.substr(2, 2);
    if (b1 == "0C" && b2 == "00") return parseTallyData(data);
    if (b1 == "00") return parseKeyData(b2, addressText.substr(4, 2), data);
  }
  logger_.warn("Unhandled DTH data: %s - %s", addressText, data);
  return std::nullopt;
}

// Each pair of digits is one input's state and its position is the input's id. "0100" stores key
// 01 for input 00 and key 00 for input 01; an odd last digit is ignored. Every report gives a
// TallyEvent, even when nothing changed.
RolandEvent RolandV160Client::parseTallyData(const std::string& data) {
  for (std::size_t i = 0; 2 * i + 1 < data.size(); ++i) {
    char id[3];
    std::snprintf(id, sizeof id, "%02X", static_cast<unsigned>(i & 0xFF));
    int value = 0;
    auto pair = std::string_view(data).substr(2 * i, 2);
    auto [end, error] = std::from_chars(pair.data(), pair.data() + pair.size(), value, 16);
    // Checking the end as well rejects half-valid pairs: "0G" parses as 0 but stops after one
    // digit. The pair is skipped and the inputs after it are still read.
    if (error != std::errc() || end != pair.data() + pair.size()) {
      logger_.warn("Invalid tally data for input %s: %s", std::string(id), std::string(pair));
      continue;
    }
    char key[3];
    // Formatting the number again gives the lookup upper-case digits, so "0a" is looked up as
    // "0A".
    std::snprintf(key, sizeof key, "%02X", static_cast<unsigned>(value));
    updateTally(std::string(id), std::string(key));
  }
  // The getters lock mutex_, so no lock may be held at this point.
  logger_.info("Program: %s", listText(getProgramInputs()));
  logger_.info("Preview: %s", listText(getPreviewInputs()));
  return TallyEvent{};
}

void RolandV160Client::updateTally(const std::string& inputId, const std::string& tallyKey) {
  const auto* input = inputById(inputId);
  if (!input) {
    logger_.warn("Unknown input: %s", inputId);
    return;
  }
  auto state = tallyStateFromKey(tallyKey);
  if (!state) {
    logger_.warn("Unknown tally state: %s", tallyKey);
    return;
  }
  std::lock_guard lock(mutex_);
  tallies_.insert_or_assign(inputId, std::pair{*input, *state});
}

// The poll repeats the same values every 500 ms, so an event is returned only for a change. The
// first value seen for a key counts as a change, even when it is off.
std::optional<RolandEvent> RolandV160Client::parseKeyData(const std::string& keyHex, const std::string& parameter,
                                                          const std::string& data) {
  auto key = pnpFromHex(keyHex);
  if (parameter == "00" || parameter == "01") {
    // Any value other than exactly "01" counts as off.
    bool on = data == "01";
    bool program = parameter == "00";
    {
      std::lock_guard lock(mutex_);
      auto& keys = program ? programPnPs_ : previewPnPs_;
      auto known = keys.find(key);
      if (known != keys.end() && known->second == on) return std::nullopt;
      keys[key] = on;
    }
    logger_.info(program ? "PnP key %s program: %s" : "PnP key %s preview: %s", toString(key), on ? "true" : "false");
    return TallyEvent{};
  }
  if (parameter == "02") {
    const auto* input = inputById(data);
    if (!input) {
      logger_.warn("Unknown input: %s", data);
      return std::nullopt;
    }
    {
      std::lock_guard lock(mutex_);
      auto known = pnpSources_.find(key);
      if (known != pnpSources_.end() && known->second == *input) return std::nullopt;
      pnpSources_.insert_or_assign(key, *input);
    }
    logger_.info("PnP key %s source: %s", toString(key), input->toString());
    return TallyEvent{};
  }
  logger_.warn("Unknown PnP key state: %s", parameter);
  return std::nullopt;
}

std::optional<RolandEvent> RolandV160Client::parseVersionInfo(const std::vector<std::string>& fields) {
  if (fields.size() >= 2) {
    logger_.info("Model: %s, Version: %s", fields[0], fields[1]);
    return VersionEvent{};
  }
  std::string joined;
  for (const auto& field : fields) joined += (joined.empty() ? "" : ",") + field;
  logger_.warn("Invalid version info: %s", joined);
  return std::nullopt;
}

void RolandV160Client::scheduleDataUpdate() {
  logger_.info("Scheduling data update...");
  std::lock_guard lock(mutex_);
  // Each log-in starts a poll, so the one before is cancelled; otherwise the reads would double
  // after a reconnection.
  if (dataUpdateTask_ && !dataUpdateTask_->isDone()) dataUpdateTask_->cancel(true);
  dataUpdateTask_ = executor_.scheduleAtFixedRate(
      [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->updateData();
      },
      std::chrono::nanoseconds::zero(), kPollInterval);
}

void RolandV160Client::updateData() {
  try {
    // With no link, each send logs an error and returns without throwing.
    for (auto command : allRequestCommands()) sendRawCommand("RQH:" + std::string(request(command)) + ";");
  } catch (const std::exception& error) {
    logger_.error("Failed to update data: %s", error.what());
  }
}

// Called from the event queue after a loss and from the I/O thread after a failed write, so the
// check for a pending task and its replacement happen under one lock.
void RolandV160Client::scheduleReconnect() {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  // One attempt pending at a time; a later failure does not push it further away.
  if (reconnectTask_ && !reconnectTask_->isDone()) return;
  logger_.info("Scheduling reconnection...");
  reconnectTask_ = executor_.schedule(
      [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Connecting waits for the switcher; that happens on the event queue, not on the shared scheduler.
        self->post_([self] {
          if (!self->running_) return;
          self->logger_.info("Attempting reconnection...");
          try {
            self->initConnection();
          } catch (const std::exception& error) {
            self->logger_.error("Failed to reconnect: %s", error.what());
            // Tried again 5 s later: nothing else reconnects a lost switcher, and one failed attempt (the mixer
            // still booting) would otherwise leave it lost for good with the status saying RECONNECT.
            self->scheduleReconnect();
          }
        });
      },
      kReconnectDelay);
  logger_.info("Reconnection scheduled in 5 seconds.");
}

namespace {

// A command at address 002100 with the data "99" becomes "DTH:002100,99;".
std::string dthLine(RolandCommand command, const std::vector<std::string>& data) {
  std::string line = "DTH:" + std::string(address(command));
  for (const auto& item : data) line += "," + item;
  return line + ";";
}

}  // namespace

// Holds only for the moment of the check. A link lost right afterwards is caught by sendString,
// which fails the command's wait.
void RolandV160Client::requireLink() {
  bool linked = false;
  {
    std::lock_guard lock(mutex_);
    linked = link_ != nullptr;
  }
  if (!linked) {
    // The driver's write is its caller's command: it fails instead of vanishing.
    logger_.error("Cannot send: not connected.");
    throw NotConnectedError("Cannot send: not connected.");
  }
}

void RolandV160Client::sendCommand(RolandCommand command, const std::vector<std::string>& data) {
  requireLink();
  sendRawCommand(dthLine(command, data));
}

// Must not be called on the event queue: the answers are handled there, so the call would block
// them and run into its limit. With no lines it returns as soon as requireLink passes.
void RolandV160Client::carryOut(const std::vector<CommandLine>& lines, std::chrono::milliseconds limit) {
  requireLink();
  // Shared with the queued requests, which can outlive this call after a timeout; their late
  // answers then settle a wait nobody is watching.
  auto wait = std::make_shared<CommandWait>();
  wait->left = lines.size();
  for (const auto& [command, data] : lines) sendRawCommand(dthLine(command, data), wait);
  std::unique_lock lock(wait->mutex);
  // The first refusal ends the wait even while other lines are unanswered; those lines have been
  // sent or queued and are not taken back.
  if (!wait->settled.wait_for(lock, limit, [&] { return wait->left == 0 || wait->failure; })) {
    throw SwitcherTimeoutError("The Roland V-160HD did not answer the command within " + std::to_string(limit.count()) +
                               " ms");
  }
  if (wait->failure) std::rethrow_exception(wait->failure);
}

bool RolandV160Client::answered(Unanswered::Kind kind, const std::string& address,
                                const std::optional<std::string>& error) {
  auto answers = [&](const Unanswered& request) {
    // A read's line starts with "RQH:", so its address begins at position 4. The seven characters
    // compared are the six of the address and its comma, so 002100 does not match a read of
    // 002101.
    return request.kind == kind && (kind != Unanswered::Kind::READ || request.line.compare(4, 7, address + ",") == 0);
  };
  Unanswered request;
  std::vector<std::shared_ptr<CommandWait>> skipped;
  {
    std::lock_guard lock(mutex_);
    // A line unanswered this long lost its answer, which must not be taken for a later line's.
    const auto now = std::chrono::steady_clock::now();
    while (!unanswered_.empty() && now - unanswered_.front().sent > kAnswerLostAfter) unanswered_.pop_front();
    // The switcher answers in order, so an answer shows that the requests before the one it answers lost theirs.
    // ACK and ERR answer the first write: a read is answered by its DTH line, so a poll left unanswered must not take
    // a cut's answer. An ERR with no write waiting answers the first request (a read the switcher refused). A DTH or
    // VER line answers the first read or version query it fits; one that fits none the switcher sent by itself.
    auto found = std::find_if(unanswered_.begin(), unanswered_.end(), answers);
    // On an empty queue begin() equals end(), so the next check returns false for an ERR as well.
    if (found == unanswered_.end() && kind == Unanswered::Kind::WRITE && error) found = unanswered_.begin();
    if (found == unanswered_.end()) return false;
    // With a write followed by a read of 002100 in the queue, a DTH line for 002100 matches the
    // read. The write before it is removed too, and its caller gets a SwitcherTimeoutError.
    for (auto earlier = unanswered_.begin(); earlier != found; ++earlier) {
      if (earlier->wait) skipped.push_back(earlier->wait);
    }
    // The request is moved out so that its wait can be answered after the lock is released.
    request = std::move(*found);
    unanswered_.erase(unanswered_.begin(), std::next(found));
  }
  for (const auto& wait : skipped) {
    wait->answer(std::make_exception_ptr(SwitcherTimeoutError("The Roland V-160HD answered a later request first")));
  }
  if (request.wait) {
    auto line = std::string_view(request.line);
    if (line.ends_with(';')) line.remove_suffix(1);
    request.wait->answer(error ? std::make_exception_ptr(SwitcherIoError("The Roland V-160HD refused " +
                                                                         std::string(line) + " (ERR:" + *error + ")"))
                               : nullptr);
  }
  return true;
}

void RolandV160Client::failWaiting(const std::string& why) {
  std::vector<std::shared_ptr<CommandWait>> waits;
  {
    std::lock_guard lock(mutex_);
    for (const auto& request : unanswered_) {
      if (request.wait) waits.push_back(request.wait);
    }
  }
  // The requests stay queued: answers to the lines that did go out still come in order.
  auto error = std::make_exception_ptr(SwitcherIoError(why));
  for (const auto& wait : waits) wait->answer(error);
}

// Expects one command per call, as the whole text is queued as one request with one expected
// answer. "RQH:" makes it a READ; everything else is a WRITE.
void RolandV160Client::sendRawCommand(std::string text, std::shared_ptr<CommandWait> wait) {
  text = std::string(trim(text));
  if (!text.ends_with(';')) text += ';';
  auto kind = text.starts_with("RQH:") ? Unanswered::Kind::READ : Unanswered::Kind::WRITE;
  sendString(text, kind, std::move(wait));
}

// May be called from any thread: it only picks the current link and posts the rest to the I/O
// thread. Without a link it does not throw, but fails the wait if there is one.
void RolandV160Client::sendString(const std::string& text, std::optional<Unanswered::Kind> answered,
                                  std::shared_ptr<CommandWait> wait) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(mutex_);
    link = link_;
  }
  if (!link) {
    logger_.error("Cannot send: not connected.");
    if (wait) wait->answer(endedError());
    return;
  }
  boost::asio::post(io_.context(), [self = shared_from_this(), link, text, answered, wait = std::move(wait)] {
    // The link may have ended between the post and this run; failing the wait here spares its
    // caller the full limit.
    if (link->ended) {
      if (wait) wait->answer(endedError());
      return;
    }
    if (answered) {
      // Queued here, on the thread that writes, so the order of the queue is the order on the wire.
      std::optional<Unanswered> forgotten;
      {
        std::lock_guard lock(self->mutex_);
        self->unanswered_.push_back({*answered, text, wait, std::chrono::steady_clock::now()});
        // One goes in and at most one comes out, so the queue never stays above kMaxUnanswered. A
        // command waiting on the forgotten line is failed, outside the lock.
        if (self->unanswered_.size() > kMaxUnanswered) {
          forgotten = std::move(self->unanswered_.front());
          self->unanswered_.pop_front();
        }
      }
      if (forgotten && forgotten->wait) forgotten->wait->answer(endedError());
    }
    link->writes.push_back(text + "\n");
    // Two async_write calls must not overlap on one socket, or their bytes could mix. A running
    // write picks up the new line when it completes.
    if (!link->writing) self->writeNext(link);
  });
}

// Writes one line after another, each completion starting the next, until the queue is empty or
// the link has ended.
void RolandV160Client::writeNext(const std::shared_ptr<Link>& link) {
  if (link->writes.empty() || link->ended) {
    link->writing = false;
    return;
  }
  link->writing = true;
  // The buffer only refers to the string, so the line stays at the front of the queue until the
  // handler removes it.
  boost::asio::async_write(link->socket, boost::asio::buffer(link->writes.front()),
                           [self = shared_from_this(), link](const boost::system::error_code& error, std::size_t) {
                             link->writes.pop_front();
                             if (error && !link->ended) {
                               // The connection stays as it is: a broken one also fails its reads, which
                               // report the loss; a write alone only asks for a new connection.
                               self->logger_.error("Failed to send data: %s", error.message());
                               self->failWaiting("Failed to send data: " + error.message());
                               self->scheduleReconnect();
                             }
                             self->writeNext(link);
                           });
}

// Waits for a connection attempt in progress, since initConnection holds the same mutex.
void RolandV160Client::close() {
  std::lock_guard connecting(connectMutex_);
  logger_.info("Closing RolandV160Client...");
  // Cleared before the tasks are cancelled: a scheduleReconnect running at the same time either
  // sees false and stops, or has stored its task by the time the loop below cancels it.
  running_ = false;
  closeSocket();
  std::lock_guard lock(mutex_);
  for (auto* task : {&reconnectTask_, &authRetryTask_, &dataUpdateTask_}) {
    if (*task) (*task)->cancel(true);
  }
}

void RolandV160Client::closeSocket() {
  std::shared_ptr<Link> link;
  std::deque<Unanswered> dropped;
  {
    std::lock_guard lock(mutex_);
    // Taking the link out under the lock means only one caller closes it and later sends find
    // none. Calling this with no connection open is harmless.
    link = std::exchange(link_, nullptr);
    dropped.swap(unanswered_);
  }
  for (auto& request : dropped) {
    if (request.wait) request.wait->answer(endedError());
  }
  if (!link) return;
  boost::asio::post(io_.context(), [link] {
    // Comes before the close, so that the handlers aborted by it see ended and stay quiet.
    link->ended = true;
    boost::system::error_code ignored;
    link->socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    link->socket.close(ignored);
  });
}

// Returns copies in order of input id. A lost connection does not clear the stored tallies, so the
// last known state is still returned until a new report replaces it.
std::vector<SwitcherInput> RolandV160Client::getProgramInputs() const {
  std::lock_guard lock(mutex_);
  std::vector<SwitcherInput> inputs;
  for (const auto& [id, tally] : tallies_) {
    if (onProgram(tally.second)) inputs.push_back(tally.first);
  }
  return inputs;
}

std::vector<SwitcherInput> RolandV160Client::getPreviewInputs() const {
  std::lock_guard lock(mutex_);
  std::vector<SwitcherInput> inputs;
  for (const auto& [id, tally] : tallies_) {
    if (onPreview(tally.second)) inputs.push_back(tally.first);
  }
  return inputs;
}

std::vector<PnP> RolandV160Client::getProgramPnPs() const {
  std::lock_guard lock(mutex_);
  std::vector<PnP> keys;
  // A key reported as off stays in the map with false, while a key never reported is missing;
  // neither is returned.
  for (const auto& [key, on] : programPnPs_) {
    if (on) keys.push_back(key);
  }
  return keys;
}

std::vector<PnP> RolandV160Client::getPreviewPnPs() const {
  std::lock_guard lock(mutex_);
  std::vector<PnP> keys;
  for (const auto& [key, on] : previewPnPs_) {
    if (on) keys.push_back(key);
  }
  return keys;
}

}  // namespace tavo::switcher::roland
