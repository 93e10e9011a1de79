/*
 * Drives one switcher through a client object that connect() replaces each time. The client's
 * events reach handle(), which publishes them as connection status and wakes the connect() that is
 * waiting for the log-in's outcome. Each connect() takes a new generation number, and events or
 * waits that carry an older number give up without touching the state. Cuts become a list of
 * command lines built in liveModeNormal() or liveModePnP() and sent through carryOut(). mutex_
 * guards the client pointer, the generation and the log-in fields, and is released before updates
 * are pushed or the client is asked to send.
 */
#include "switcher/roland/roland_v160_switcher.h"

#include <array>
#include <cstdio>
#include <stdexcept>

#include "switcher/latin1.h"
#include "switcher/switcher_errors.h"

namespace tavo::switcher::roland {
namespace {

// Ids go into "DTH:address,data;" unquoted, where these end the value.
constexpr std::string_view kSeparators = ";,";
// The position gives the key number: a match at index 2, "key3", is passed on as key 3. An id such
// as "key5" matches nothing here and is treated as a plain input.
constexpr std::array<std::string_view, 4> kKeyInputs = {"key1", "key2", "key3", "key4"};

}  // namespace

RolandV160Switcher::RolandV160Switcher(runtime::ScheduledExecutor& executor, bool devMode, SwitcherIo& io)
    : TypedSwitcher(executor, devMode), io_(io) {}

// The client is closed before the event queue it posts to, and both before the members that
// handle() uses are destroyed.
RolandV160Switcher::~RolandV160Switcher() {
  close();
  events_.close();
}

// The pointer is copied under the lock, so a caller can keep using its client unlocked even while
// another thread's connect() puts a new one in place.
std::shared_ptr<RolandV160Client> RolandV160Switcher::currentClient() const {
  std::lock_guard lock(mutex_);
  return client_;
}

// Leaves client_ and the connection status as they are; disconnect() is the one that also
// publishes DISCONNECTED.
void RolandV160Switcher::close() {
  if (auto client = currentClient()) client->close();
}

void RolandV160Switcher::connect() {
  if (auto old = currentClient()) old->close();
  auto props = properties();
  std::uint64_t generation = 0;
  std::shared_ptr<RolandV160Client> client;
  {
    std::lock_guard lock(mutex_);
    // The handler below captures this number. Raising it in the same locked block that clears the
    // log-in fields means that no event of the previous client can fill them in for the new one.
    generation = ++generation_;
    statusReported_ = false;
    loginOutcome_.reset();
    client = RolandV160Client::create(io_, executor(), events_.poster(), {props->ip, props->port, props->password},
                                      [this, generation](const RolandEvent& event) { handle(generation, event); });
    client_ = client;
  }
  setConnectionStatus(ConnectionStatus::RECONNECT);
  pushUpdate();
  try {
    client->initConnection();
  } catch (...) {
    setConnectionStatus(ConnectionStatus::DISCONNECTED);
    pushUpdate();
    throw;
  }
  bool loggedIn = false;
  {
    // The answer is the log-in's outcome, so that a wrong password does not answer as connected.
    std::unique_lock lock(mutex_);
    // The wait releases mutex_, which handle() needs to record the outcome. Testing the outcome in
    // the condition also covers a log-in that ended before the wait began.
    loginEnded_.wait_for(lock, kLoginTimeout, [&] { return generation_ != generation || loginOutcome_; });
    // Another connect() has taken over, and status and outcome now belong to it, so this call
    // returns without an error and without changing either.
    if (generation_ != generation) return;
    if (loginOutcome_ && *loginOutcome_ != ConnectionStatus::CONNECTED) {
      throw SwitcherIoError("The Roland V-160HD refused the log-in: authentication failed after 2 attempts");
    }
    // False only when the wait ran out with no outcome recorded.
    loggedIn = loginOutcome_.has_value();
    if (loggedIn) {
      // CONNECTED must not overwrite a newer word of the client's.
      if (statusReported_) return;
      setConnectionStatus(ConnectionStatus::CONNECTED);
    } else {
      ++generation_;  // the given-up client's late events must not set the status again
    }
  }
  if (!loggedIn) {
    // A switcher that never logs the client in would be sent cuts it does not take.
    client->close();
    setConnectionStatus(ConnectionStatus::DISCONNECTED);
    pushUpdate();
    throw SwitcherIoError("The Roland V-160HD did not complete the log-in within " +
                          std::to_string(kLoginTimeout.count()) + " ms");
  }
  pushUpdate();
}

void RolandV160Switcher::handle(std::uint64_t generation, const RolandEvent& event) {
  {
    // Checked before logging too, so an outdated event is neither logged nor pushed.
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;  // a replaced client's last events
  }
  logger_.info("Roland event: %s", toString(event));
  if (auto* connection = std::get_if<ConnectionEvent>(&event)) {
    std::lock_guard lock(mutex_);
    // The lock was released for logging, and a connect() may have raised the generation since, so
    // the number is compared again in the same locked block that writes the status.
    if (generation != generation_) return;
    statusReported_ = true;
    setConnectionStatus(connection->status);
    // RECONNECT is only an intermediate state, and the first outcome stays. If CONNECTED is
    // followed at once by DISCONNECTED, the status shows the drop while the log-in still counts as
    // having succeeded.
    if (connection->status != ConnectionStatus::RECONNECT && !loginOutcome_) {
      loginOutcome_ = connection->status;
      loginEnded_.notify_all();
    }
  }
  // Pushed for every kind of event, and outside the lock: a listener that calls getLiveInputs()
  // takes mutex_, which is not recursive.
  pushUpdate();
}

void RolandV160Switcher::disconnect() {
  if (auto client = currentClient()) {
    char id[32];
    std::snprintf(id, sizeof id, "%p", static_cast<const void*>(client.get()));
    logger_.info("Disconnecting Roland V-160 switcher client@%s", std::string(id));
    client->close();
  }
  logger_.info("Roland V-160 switcher disconnected");
  setConnectionStatus(ConnectionStatus::DISCONNECTED);
  pushUpdate();
}

// Plain inputs come first, then the keys on the same bus. Before the first connect() there is no
// client and the list is empty.
std::vector<std::string> RolandV160Switcher::getLiveInputs(LiveMode mode) const {
  auto client = currentClient();
  if (!client) return {};
  bool preview = mode == LiveMode::PREVIEW;
  std::vector<std::string> ids;
  for (const auto& input : preview ? client->getPreviewInputs() : client->getProgramInputs()) ids.push_back(input.id);
  for (auto key : preview ? client->getPreviewPnPs() : client->getProgramPnPs()) ids.push_back(switcherInput(key).id);
  return ids;
}

void RolandV160Switcher::setLiveMode(const std::string& input, LiveMode mode) {
  requireLineSafeId(input, kSeparators);
  for (std::size_t i = 0; i < kKeyInputs.size(); ++i) {
    if (input == kKeyInputs[i]) {
      liveModePnP(static_cast<int>(i) + 1, mode);
      return;
    }
  }
  liveModeNormal(input, mode);
}

std::shared_ptr<RolandV160Client> RolandV160Switcher::requireClient() const {
  requireConnected();
  auto client = currentClient();
  if (!client) {
    logger_.warn("Can't set live mode, client is null");
    throw NotConnectedError("Not connected (client was null)");
  }
  return client;
}

// Sends five lines: "00" for keys 1 to 4 on programme, then the input on the chosen bus.
void RolandV160Switcher::liveModeNormal(const std::string& input, LiveMode mode) {
  std::vector<RolandV160Client::CommandLine> lines;
  // Every key leaves programme, also for a preview change: the picture on air is then the plain input.
  for (int key = 1; key <= 4; ++key) lines.push_back({forPnPKey(key, false), {"00"}});
  lines.push_back({mode == LiveMode::PREVIEW ? RolandCommand::PST_SELECT : RolandCommand::PGM_SELECT, {input}});
  carryOut(lines);
}

// Throws before sending anything when there is no connection. Only a SwitcherIoError counts
// towards the repeated failure, and recovered() is reached only after a cut that worked.
void RolandV160Switcher::carryOut(const std::vector<RolandV160Client::CommandLine>& lines) {
  auto client = requireClient();
  try {
    client->carryOut(lines, kAnswerTimeout);
  } catch (const SwitcherIoError& error) {
    // The caller reports it; a refusal that repeats at each retry is logged here once.
    commandFailures_.failed(error.what());
    throw;
  }
  commandFailures_.recovered();
}

// keyIndex counts from 1. Key 2 on programme gives the background on PGM_SELECT, "01" for key 2,
// then "00" for keys 1, 3 and 4, all on the programme side. The background is checked before the
// connection, so a missing one is reported even while disconnected.
void RolandV160Switcher::liveModePnP(int keyIndex, LiveMode mode) {
  auto background = properties()->pnpBackgroundInputs().at(static_cast<std::size_t>(keyIndex - 1));
  if (background.empty()) {
    logger_.warn("Can't set live mode, PnP background input is empty");
    throw std::invalid_argument("key" + std::to_string(keyIndex) + " has no background input: set key" +
                                std::to_string(keyIndex) + "BackgroundInput first");
  }
  requireLineSafeId(background, kSeparators, "A key's background input");
  bool preview = mode == LiveMode::PREVIEW;
  std::vector<RolandV160Client::CommandLine> lines;
  lines.push_back({preview ? RolandCommand::PST_SELECT : RolandCommand::PGM_SELECT, {background}});
  lines.push_back({forPnPKey(keyIndex, preview), {"01"}});
  for (int key = 1; key <= 4; ++key) {
    if (key != keyIndex) lines.push_back({forPnPKey(key, preview), {"00"}});
  }
  carryOut(lines);
}

void RolandV160Switcher::setRecording(bool) {
  throw UnsupportedCommandError::of("recording");
}

void RolandV160Switcher::setStreaming(bool) {
  throw UnsupportedCommandError::of("streaming");
}

// The switcher built here holds no client until connect() is called on it.
void registerRolandV160Switcher(RegisteredSwitcherFactory& factory) {
  factory.registerDriver(SwitcherDriver::ROLAND_V160, [](const SwitcherContext& context) {
    return std::make_shared<RolandV160Switcher>(context.executor, context.devMode, context.io);
  });
}

}  // namespace tavo::switcher::roland
