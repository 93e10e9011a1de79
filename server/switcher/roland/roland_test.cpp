/*
 * Tests the Roland driver at three levels. The constants and the line reader are called directly;
 * the protocol tests hand single lines to a client without a connection and compare the events and
 * log texts; the switcher tests connect over TCP to a fake mixer and compare the exact lines it
 * received. Polls and reconnections run on a virtual clock that the test advances, while socket
 * traffic takes real time, so its effects are awaited with eventually or awaitLine before they are
 * checked.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "devices/testing/log_capture.h"
#include "runtime/virtual_time_scheduler.h"
#include "switcher/roland/roland_constants.h"
#include "switcher/roland/roland_v160_client.h"
#include "switcher/roland/roland_v160_switcher.h"
#include "switcher/switcher_errors.h"
#include "testing/eventually.h"
#include "testing/fake_roland_switcher.h"

namespace tavo::switcher::roland {
namespace {

using Strings = std::vector<std::string>;

using tavo::testing::eventually;

TEST(RolandConstantsTest, AddressesKeysTalliesAndInputs) {
  EXPECT_THROW(forPnPKey(0, false), std::invalid_argument);
  EXPECT_THROW(forPnPKey(5, true), std::invalid_argument);
  EXPECT_EQ(forPnPKey(3, true), RolandCommand::PNP_KEY3_PVW);
  EXPECT_EQ(address(forPnPKey(3, true)), "001D01");
  EXPECT_EQ(address(forPnPKey(1, false)), "001B00");
  EXPECT_EQ(request(allRequestCommands().front()), "001B00,000001");
  EXPECT_EQ(request(allRequestCommands().back()), "001E02,000001");
  // The match is exact: lower case, the byte after the last key and an empty string are all
  // refused, and the message repeats the text as given.
  for (const char* hex : {"1b", "1F", ""}) {
    try {
      pnpFromHex(hex);
      ADD_FAILURE() << hex;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Unknown PnP hex: ") + hex);
    }
  }
  EXPECT_EQ(pnpFromHex("1E"), PnP::KEY4);
  EXPECT_EQ(tallyStateFromKey("03"), TallyState::PROGRAM_AND_PREVIEW);
  for (const char* key : {"04", "3", ""}) EXPECT_EQ(tallyStateFromKey(key), std::nullopt) << key;

  const auto& inputs = knownInputs();
  // 20 INPUT, 8 HDMI, 8 SDI, 16 Still and 4 keys make 56, in that order, which is why index 20 is
  // the first HDMI input.
  ASSERT_EQ(inputs.size(), 56u);
  EXPECT_EQ(inputs.front(), (SwitcherInput{"20", "INPUT 1"}));
  EXPECT_EQ(inputs[20], (SwitcherInput{"00", "HDMI 1"}));
  EXPECT_EQ(inputs.back(), (SwitcherInput{"key4", "PnP Key 4"}));
  // The number in a name is the id's distance from the start of its range plus one: 0x2A - 0x20 =
  // 10 gives INPUT 11, and 0x0A - 0x08 = 2 gives SDI 3.
  const std::pair<const char*, const char*> named[] = {{"2A", "INPUT 11"}, {"0A", "SDI 3"}, {"1A", "Still 11"}};
  for (const auto& [id, name] : named) EXPECT_EQ(inputById(id)->name, name) << id;
  // INPUT 20 has id 33, so 34 is the first id past the range.
  EXPECT_EQ(inputById("34"), nullptr);
  EXPECT_EQ(inputById("0a"), nullptr);
  EXPECT_EQ(switcherInput(PnP::KEY2).id, "key2");
}

TEST(RolandLineReaderTest, LinesEndAtTerminatorsAndPromptsAtTheirLastCharacter) {
  struct Case {
    std::vector<std::string> chunks;
    Strings lines;
  };
  // A line ends at ";" or "\n", so a "\r" before the newline stays in the text. Prompts have no
  // terminator and are delivered at their last character, even when split over two chunks. Empty
  // lines are dropped. A line over the limit is discarded up to its terminator, so "tail" goes
  // with it and reading resumes at "ACK".
  const Case cases[] = {
      {{"ACK;DTH:001B00,01;"}, {"ACK", "DTH:001B00,01"}},
      {{"Welcome to V-160HD.\r\n"}, {"Welcome to V-160HD.\r"}},
      {{"Enter pass", "word:"}, {"Enter password:"}},
      {{"Authentication error.\r\nEnter password:"}, {"Authentication error.\r", "Enter password:"}},
      {{"Wait a moment...ACK;"}, {"Wait a moment...", "ACK"}},
      {{";;\n\n"}, {}},
      {{std::string(RolandLineReader::kMaxLineBytes + 10, 'x'), "tail;ACK;"}, {"ACK"}},
  };
  for (const auto& [chunks, expected] : cases) {
    // A new reader for each case, because it keeps unfinished text between calls to feed.
    RolandLineReader reader;
    Strings lines;
    for (const auto& chunk : chunks) reader.feed(chunk, [&](std::string line) { lines.push_back(std::move(line)); });
    EXPECT_EQ(lines, expected) << chunks.front().substr(0, 40);
  }
}

// Lines handled by a client that has no connection: what it would send only logs "Cannot send".
class RolandProtocolTest : public ::testing::Test {
 protected:
  std::vector<RolandEvent> handle(const std::string& line) { return client_->handleIncomingData(line); }

  devices::testing::LogCapture log_;
  runtime::VirtualTimeScheduler scheduler_;
  SwitcherIo io_;
  // The third argument runs each task inside the call that hands it over, so the tests can check
  // results without waiting.
  std::shared_ptr<RolandV160Client> client_ = RolandV160Client::create(
      io_, scheduler_, [](std::function<void()> task) { task(); }, {"127.0.0.1", 8023, "secret"}, nullptr);
};

TEST_F(RolandProtocolTest, MessagesAndWhatTheyLog) {
  using Events = std::vector<RolandEvent>;
  struct Case {
    const char* line;
    Events events;
    const char* logged;
  };
  // The order of the rows matters, because one client handles them all and keeps its state. The
  // second "DTH:001B00,01" gives no event since the key is already on programme, and the second
  // "DTH:001C02,05" gives none since the source is unchanged. A tally report gives its event even
  // when its only state cannot be read.
  const Case cases[] = {
      {"ACK", {}, nullptr},
      {"ERR:0", {}, "Error from switcher: 0"},
      {"XYZ", {}, "Invalid command received: XYZ - too short1"},
      {"DTH:001B00", {}, "Invalid command received: DTH:001B00 - too short suffix ([001B00])"},
      {"FOO:1,2", {}, "Unhandled data: FOO - 1 - 2"},
      {"VER:V-160HD,1.00", {VersionEvent{}}, "Model: V-160HD, Version: 1.00"},
      {"VER:V-160HD", {}, "Invalid command received: VER:V-160HD - too short suffix ([V-160HD])"},
      {"DTH:001B03,01", {}, "Unknown PnP key state: 03"},
      {"DTH:0C0100,01", {}, "Unhandled DTH data: 0C0100 - 01"},
      {"DTH:1234,01", {}, "Unhandled DTH data: 1234 - 01"},
      {"DTH:001B00,01", {TallyEvent{}}, "PnP key KEY1 program: true"},
      {"DTH:001B00,01", {}, nullptr},
      {"DTH:001B00,00", {TallyEvent{}}, "PnP key KEY1 program: false"},
      {"DTH:001D01,01", {TallyEvent{}}, "PnP key KEY3 preview: true"},
      {"DTH:001C02,05", {TallyEvent{}}, "PnP key KEY2 source: SwitcherInput[id=05, name=HDMI 6"},
      {"DTH:001C02,05", {}, nullptr},
      {"DTH:001C02,99", {}, "Unknown input: 99"},
      {"DTH:0C0000,0102000300", {TallyEvent{}}, "Program: [SwitcherInput[id=00"},
      {"DTH:0C0000,0a", {TallyEvent{}}, "Unknown tally state: 0A"},
      {"DTH:0C0000,zz", {TallyEvent{}}, "Invalid tally data for input 00: zz"},
  };
  for (const auto& [line, events, logged] : cases) {
    // Cleared for each row, so that a text logged by an earlier row cannot satisfy this one.
    log_.clear();
    EXPECT_EQ(handle(line), events) << line;
    // A null text means that the log is not checked for this row, not that it must be empty.
    if (logged) {
      EXPECT_TRUE(log_.contains(logged)) << line;
    }
  }
  // 0a and zz left input 00 as the five-pair report set it.
  auto ids = [](const std::vector<SwitcherInput>& inputs) {
    Strings out;
    for (const auto& input : inputs) out.push_back(input.id);
    return out;
  };
  // Each pair of digits belongs to the input whose id is the pair's position. 01 02 00 03 00 puts
  // 00 on programme, 01 on preview, 02 off, 03 on both and 04 off.
  EXPECT_EQ(ids(client_->getProgramInputs()), (Strings{"00", "03"}));
  EXPECT_EQ(ids(client_->getPreviewInputs()), (Strings{"01", "03"}));
  // 1F is the byte after key 4's 1E, so it names no key, and the exception leaves
  // handleIncomingData.
  EXPECT_THROW(handle("DTH:001F00,01"), std::invalid_argument);  // the reader logs it and goes on

  // Key 3 is set before key 1, yet the list comes back in key order. Key 3 is also still on
  // preview from the table's "DTH:001D01,01": programme and preview are kept apart for each key.
  handle("DTH:001D00,01");
  handle("DTH:001B00,01");
  EXPECT_EQ(client_->getProgramPnPs(), (std::vector<PnP>{PnP::KEY1, PnP::KEY3}));
  EXPECT_EQ(client_->getPreviewPnPs(), (std::vector<PnP>{PnP::KEY3}));
}

TEST_F(RolandProtocolTest, ALongTallyReportNamesTheInputsItDoesNotKnow) {
  // 54 pairs cover the ids 00 to 35 in hexadecimal. The last known input is 33, so exactly the
  // last two pairs have no input.
  handle("DTH:0C0000," + std::string(2 * 54, '0'));
  EXPECT_TRUE(log_.contains("Unknown input: 34"));
  EXPECT_TRUE(log_.contains("Unknown input: 35"));
  EXPECT_FALSE(log_.contains("Unknown input: 33"));
}

TEST_F(RolandProtocolTest, LogInDialogue) {
  using Events = std::vector<RolandEvent>;
  // The prompt and both refusals report RECONNECT, as the log-in is still under way; the wait
  // message is what reports the failed authentication.
  EXPECT_EQ(handle("Enter password:"), (Events{ConnectionEvent{ConnectionStatus::RECONNECT}}));
  EXPECT_EQ(handle("Authentication error."), (Events{ConnectionEvent{ConnectionStatus::RECONNECT}}));
  EXPECT_EQ(handle("Authentication error. Try again"), (Events{ConnectionEvent{ConnectionStatus::RECONNECT}}));
  EXPECT_EQ(handle("Wait a moment..."),
            (Events{ConnectionEvent{ConnectionStatus::DISCONNECTED_AUTHENTICATION_FAILED}}));
  EXPECT_TRUE(log_.contains("Authentication failed after 2 attempts."));
  // The prompt makes the client try to send the password. Without a connection that attempt is
  // logged, and the log text must not carry the password.
  EXPECT_FALSE(log_.contains("secret"));
}

TEST_F(RolandProtocolTest, ThePromptAfterTwoFailuresGivesUp) {
  using Events = std::vector<RolandEvent>;
  handle("Authentication error.");
  handle("Authentication error.");
  // The same prompt that reports RECONNECT at the start of a log-in ends it here, because two
  // refusals have already been counted.
  EXPECT_EQ(handle("Enter password:"), (Events{ConnectionEvent{ConnectionStatus::DISCONNECTED}}));
}

TEST_F(RolandProtocolTest, AWaitRetriesTheLogInUnlessWelcomedFirst) {
  handle("Wait a moment...");
  scheduler_.advanceBy(RolandV160Client::kAuthRetryDelay);
  EXPECT_TRUE(log_.contains("Retrying authentication after wait..."));
  // Without this the retry logged by the first half would make the check for its absence fail.
  log_.clear();
  handle("Wait a moment...");
  // The welcome arrives before the delay has passed, so the pending retry must not run when the
  // clock reaches it.
  handle("Welcome to V-160HD.");
  scheduler_.advanceBy(RolandV160Client::kAuthRetryDelay);
  EXPECT_FALSE(log_.contains("Retrying authentication after wait..."));
  EXPECT_TRUE(log_.contains("Successfully authenticated."));
  client_->close();
}

// Connects a real driver to a fake mixer on the local host. Each test calls configure before
// connect; until then the driver has its default properties.
class RolandSwitcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counts the updates of the driver. The counter is atomic because an update need not arrive on
    // the test's thread.
    subscription_ = roland_.getUpdateStream().subscribe([this](const SwitcherUpdate&) { ++signals_; });
  }

  // Sets a background input for keys 2 and 4 only. Key 1 is left without one on purpose: tests use
  // it for the refusal of a key that has no background.
  void configure(std::uint16_t port, std::string password = "secret", std::string key2 = "0A") {
    auto props = std::make_shared<RolandV160Properties>();
    props->ip = "127.0.0.1";
    props->port = port;
    props->password = std::move(password);
    props->key2BackgroundInput = std::move(key2);
    props->key4BackgroundInput = "08";
    roland_.setProperties(props);
  }

  // The DTH writes the fake received since `from`.
  Strings writesSince(std::size_t from) const {
    auto lines = fake_.lines();
    Strings writes;
    for (auto i = from; i < lines.size(); ++i) {
      // The tally line sent at log-in is also a DTH line, so it is left out by its text. Polls
      // begin with RQH and drop out by the prefix, so a poll that runs between two writes does not
      // disturb the comparison.
      if (lines[i].rfind("DTH:", 0) == 0 && lines[i] != "DTH:0C0100,01;") writes.push_back(lines[i]);
    }
    return writes;
  }

  devices::testing::LogCapture log_;
  runtime::VirtualTimeScheduler scheduler_;
  SwitcherIo io_;
  testing::FakeRolandSwitcher fake_{"secret"};
  RolandV160Switcher roland_{scheduler_, false, io_};
  std::atomic<int> signals_{0};
  // Members are destroyed from the last to the first: the subscription ends before the counter it
  // writes to and the switcher it came from, and the switcher goes before the scheduler and I/O
  // object it was built with. Keep this order.
  runtime::Subscription subscription_;
};

TEST_F(RolandSwitcherTest, ANewDriverKnowsItsInputsAndNothingLive) {
  EXPECT_EQ(roland_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_TRUE(roland_.getLiveInputs(LiveMode::PROGRAM).empty());
  EXPECT_EQ(roland_.getKnownInputs().size(), 56u);
  EXPECT_EQ(roland_.getModelInfo(), (ModelInfo{"Roland V160", -1}));
  EXPECT_EQ(roland_.getRecordingState(), SwitcherRecordingState::UNKNOWN);
  EXPECT_TRUE(roland_.getAvailableOverlays().empty());
  EXPECT_TRUE(roland_.getProperties()->equals(RolandV160Properties{}));
}

TEST_F(RolandSwitcherTest, CommandsItCannotCarryOutFailAndSendNothing) {
  // Never connected, refused at connect, and logged out by a wrong password: a cut finds no connection.
  EXPECT_THROW(roland_.setLiveMode("02", LiveMode::PROGRAM), NotConnectedError);
  std::uint16_t gone = 0;
  {
    // Created only to obtain a port; once it is destroyed at the end of the block nothing listens
    // there, so connect is refused.
    testing::FakeRolandSwitcher closed("x");
    gone = closed.port();
  }
  configure(gone);
  EXPECT_THROW(roland_.connect(), SwitcherIoError);
  EXPECT_THROW(roland_.setLiveMode("02", LiveMode::PREVIEW), NotConnectedError);
  configure(fake_.port(), "wrong");
  EXPECT_THROW(roland_.connect(), SwitcherIoError);
  EXPECT_THROW(roland_.setLiveMode("02", LiveMode::PROGRAM), NotConnectedError);

  // A key without a background input names what to set, connected or not.
  try {
    // The driver is logged out at this point, so getting this error instead of NotConnectedError
    // shows that the background is checked before the connection.
    roland_.setLiveMode("key1", LiveMode::PROGRAM);
    ADD_FAILURE() << "a key without background was taken as cut";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "key1 has no background input: set key1BackgroundInput first");
  }
  EXPECT_TRUE(log_.contains("Can't set live mode, PnP background input is empty"));
  EXPECT_THROW(roland_.setRecording(true), UnsupportedCommandError);
  EXPECT_THROW(roland_.setStreaming(true), UnsupportedCommandError);
  // Gives a line sent by mistake time to reach the fake, as its absence cannot be awaited.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The three lines come from the one connect with the wrong password; the refused commands and
  // the connect to the closed port added none.
  EXPECT_EQ(fake_.lines(), (Strings{"VER;", "wrong", "wrong"}));

  configure(fake_.port());
  roland_.connect();
  ASSERT_TRUE(fake_.awaitLine("DTH:0C0100,01;"));
  EXPECT_THROW(roland_.setLiveMode("key1", LiveMode::PREVIEW), std::invalid_argument);
  EXPECT_THROW(roland_.setRecording(false), UnsupportedCommandError);
}

TEST_F(RolandSwitcherTest, LogsInPollsAndCuts) {
  configure(fake_.port());
  roland_.connect();
  ASSERT_TRUE(fake_.awaitLine("DTH:0C0100,01;"));
  ASSERT_TRUE(eventually([&] { return roland_.getConnectionStatus() == ConnectionStatus::CONNECTED; }));
  EXPECT_EQ(fake_.lines(), (Strings{"VER;", "secret", "VER", "DTH:0C0100,01;"}));
  // The first poll is due at once, without moving the clock. Its 12 requests follow the 4 log-in
  // lines at indexes 4 to 15, and the next poll brings the total to 28.
  scheduler_.runDue();
  ASSERT_TRUE(fake_.awaitLines(16));
  auto lines = fake_.lines();
  EXPECT_EQ(lines[4], "RQH:001B00,000001;");
  EXPECT_EQ(lines[15], "RQH:001E02,000001;");
  scheduler_.advanceBy(RolandV160Client::kPollInterval);
  ASSERT_TRUE(fake_.awaitLines(28));

  struct Case {
    const char* input;
    LiveMode mode;
    Strings writes;
  };
  // The order of the writes is part of the check. For a plain input the four keys are switched off
  // first and the input is selected last. For a key its background is selected first, then the key
  // is switched on and the other three off. Key names are case-sensitive, so "KEY1" is sent as a
  // plain input id.
  const Case cases[] = {
      {"02",
       LiveMode::PROGRAM,
       {"DTH:001B00,00;", "DTH:001C00,00;", "DTH:001D00,00;", "DTH:001E00,00;", "DTH:002100,02;"}},
      {"02",
       LiveMode::PREVIEW,
       {"DTH:001B00,00;", "DTH:001C00,00;", "DTH:001D00,00;", "DTH:001E00,00;", "DTH:002101,02;"}},
      {"key2",
       LiveMode::PROGRAM,
       {"DTH:002100,0A;", "DTH:001C00,01;", "DTH:001B00,00;", "DTH:001D00,00;", "DTH:001E00,00;"}},
      {"key2",
       LiveMode::PREVIEW,
       {"DTH:002101,0A;", "DTH:001C01,01;", "DTH:001B01,00;", "DTH:001D01,00;", "DTH:001E01,00;"}},
      {"key4",
       LiveMode::PROGRAM,
       {"DTH:002100,08;", "DTH:001E00,01;", "DTH:001B00,00;", "DTH:001C00,00;", "DTH:001D00,00;"}},
      {"KEY1",
       LiveMode::PROGRAM,
       {"DTH:001B00,00;", "DTH:001C00,00;", "DTH:001D00,00;", "DTH:001E00,00;", "DTH:002100,KEY1;"}},
  };
  for (const auto& [input, mode, writes] : cases) {
    // Taken before the cut, so that only the lines of this cut are compared.
    auto from = fake_.lines().size();
    roland_.setLiveMode(input, mode);
    ASSERT_TRUE(eventually([&] { return writesSince(from).size() >= writes.size(); })) << input;
    EXPECT_EQ(writesSince(from), writes) << input;
  }
  // The programme selection of 08 came back as a tally report.
  ASSERT_TRUE(eventually([&] {
    auto live = roland_.getLiveInputs(LiveMode::PROGRAM);
    return !live.empty() && live.front() == "08";
  }));
  EXPECT_FALSE(log_.contains("secret"));

  // After a disconnect the last state stays readable.
  roland_.disconnect();
  EXPECT_EQ(roland_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_FALSE(roland_.getLiveInputs(LiveMode::PROGRAM).empty());
}

TEST_F(RolandSwitcherTest, ACutTheSwitcherRefusesOrLeavesUnansweredFails) {
  configure(fake_.port());
  roland_.connect();
  ASSERT_TRUE(eventually([&] { return roland_.getConnectionStatus() == ConnectionStatus::CONNECTED; }));
  roland_.setLiveMode("02", LiveMode::PROGRAM);  // answered ACK, line by line
  log_.clear();
  fake_.answerWritesWith("ERR:0;");
  // The error names the first line of the cut, the one that switches key 1 off, although the lines
  // after it are refused as well.
  const std::string refusal = "The Roland V-160HD refused DTH:001B00,00 (ERR:0)";
  // Three cuts of five lines make 15 refusals. The first and the tenth are logged, the tenth
  // falling in the second cut, which is why the log ends with exactly two entries.
  for (int i = 0; i < 3; ++i) {
    try {
      roland_.setLiveMode("03", LiveMode::PROGRAM);
      // Timeouts have their own handler ahead of the one for SwitcherIoError, so a refusal
      // reported as silence fails the test with a clear text.
      ADD_FAILURE() << "a refused cut was taken as carried out";
    } catch (const SwitcherTimeoutError& error) {
      ADD_FAILURE() << "a refusal was taken for silence: " << error.what();
    } catch (const SwitcherIoError& error) {
      EXPECT_EQ(error.what(), refusal);
    }
  }
  // Each cut is five refused lines; a refusal that repeats is logged once.
  ASSERT_TRUE(eventually([&] { return log_.contains("Error from switcher: 0 (10 times in a row)"); }));
  EXPECT_EQ(log_.matching("Error from switcher: 0"),
            (Strings{"Error from switcher: 0", "Error from switcher: 0 (10 times in a row)"}));
  EXPECT_EQ(log_.matching("refused DTH"), Strings{refusal});

  // From here the fake gives no answer to writes, so the cut must end with a timeout and not wait
  // for ever.
  fake_.answerWritesWith(std::nullopt);
  EXPECT_THROW(roland_.setLiveMode("03", LiveMode::PROGRAM), SwitcherTimeoutError);
  // The next reads' answers show the unanswered lines lost theirs, so the next cut is answered by its own.
  fake_.answerWritesWith("ACK;");
  scheduler_.runDue();
  scheduler_.advanceBy(RolandV160Client::kPollInterval);
  ASSERT_TRUE(fake_.awaitLine("RQH:001E02,000001;"));
  roland_.setLiveMode("03", LiveMode::PROGRAM);
  ASSERT_TRUE(eventually([&] { return roland_.getLiveInputs(LiveMode::PROGRAM) == Strings{"03"}; }));
  EXPECT_EQ(roland_.getConnectionStatus(), ConnectionStatus::CONNECTED);
}

// A switcher that leaves its polls unanswered still answers each cut line; those answers are the cut's.
TEST_F(RolandSwitcherTest, ACutIsAnsweredByItsOwnLinesWhileReadsGoUnanswered) {
  configure(fake_.port());
  roland_.connect();
  ASSERT_TRUE(eventually([&] { return roland_.getConnectionStatus() == ConnectionStatus::CONNECTED; }));
  fake_.answerReads(false);
  // Three rounds let unanswered reads pile up. If an answer were credited to the oldest line still
  // waiting, a read would use it up and the cut would be left without one.
  for (const char* input : {"02", "03", "04"}) {
    auto before = fake_.lines().size();
    scheduler_.runDue();
    scheduler_.advanceBy(RolandV160Client::kPollInterval);
    ASSERT_TRUE(fake_.awaitLines(before + 1));  // a poll went out, and goes unanswered
    EXPECT_NO_THROW(roland_.setLiveMode(input, LiveMode::PROGRAM)) << input;
  }
  EXPECT_EQ(roland_.getConnectionStatus(), ConnectionStatus::CONNECTED);
}

TEST_F(RolandSwitcherTest, IdsThatWouldBreakTheLineAreRefused) {
  // The background input of key 2 carries the separator here. "key2" is itself a valid id, so its
  // refusal below shows that the configured background is checked too.
  configure(fake_.port(), "secret", "0A;DTH:002104");
  roland_.connect();
  ASSERT_TRUE(fake_.awaitLine("DTH:0C0100,01;"));
  auto from = fake_.lines().size();
  for (const char* input : {"02;DTH:002104", "02,03", "02\n", "key2"}) {
    EXPECT_THROW(roland_.setLiveMode(input, LiveMode::PROGRAM), std::invalid_argument) << input;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Even the lines that switch the keys off must be missing: the id has to be checked before the
  // first line of a cut is sent.
  EXPECT_TRUE(writesSince(from).empty());
}

TEST_F(RolandSwitcherTest, AWrongPasswordFailsTheConnectWithTheStatusTheLogInReports) {
  configure(fake_.port(), "wrong");
  try {
    roland_.connect();  // its answer waits for the log-in's outcome
    ADD_FAILURE() << "a refused log-in answered as connected";
  } catch (const SwitcherIoError& error) {
    EXPECT_STREQ(error.what(), "The Roland V-160HD refused the log-in: authentication failed after 2 attempts");
  }
  EXPECT_EQ(roland_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  // The password is sent twice, once for each attempt, before the client gives up.
  EXPECT_EQ(fake_.lines(), (Strings{"VER;", "wrong", "wrong"}));
  EXPECT_TRUE(log_.contains("Authentication failed after 2 attempts."));
  // This password is also an ordinary word, so a log text that happens to use it would fail the
  // test as well.
  EXPECT_FALSE(log_.contains("wrong"));
}

// Accepts the connection and never says a word.
class SilentPeer final : public tavo::testing::FakeTcpPeer {
 public:
  SilentPeer() : FakeTcpPeer(0) { start(); }
  // Stopped in this destructor because consume is virtual: once the SilentPeer part is gone, a
  // call would no longer reach it.
  ~SilentPeer() override { stop(); }

 protected:
  void consume(std::string& pending) override {
    // Records each complete line without its newline and leaves an unfinished rest in pending for
    // the next call.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      record(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
};

TEST_F(RolandSwitcherTest, ALogInThatNeverCompletesFailsTheConnectAndCutsFindNoConnection) {
  SilentPeer silent;
  configure(silent.port());
  // The log-in is waited for a bounded time; then what connect reports and the status agree.
  try {
    // The virtual clock is not advanced in this test, so the limit runs in real time and the call
    // takes about three seconds.
    roland_.connect();
    ADD_FAILURE() << "a switcher that never logged the client in answered as connected";
  } catch (const SwitcherIoError& error) {
    EXPECT_STREQ(error.what(), "The Roland V-160HD did not complete the log-in within 3000 ms");
  }
  EXPECT_EQ(roland_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_EQ(signals_, 2);  // RECONNECT, then DISCONNECTED
  EXPECT_THROW(roland_.setLiveMode("02", LiveMode::PROGRAM), NotConnectedError);
  EXPECT_EQ(silent.lines(), Strings{"VER;"});
}

// The client's own socket to `port`, found among the process's descriptors.
int clientSocketTo(std::uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // getpeername fails for files and for listening sockets, which skips them. The fake's accepted
    // socket is skipped too, because its peer is the client's own port and not the port searched
    // for.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port) {
      return fd;
    }
  }
  return -1;
}

TEST_F(RolandSwitcherTest, AFailedWriteOnlyAsksForANewConnection) {
  // The fake must keep the connection when the client's sending side closes; otherwise its own
  // close would reach the client as a read error and hide the failed write.
  fake_.keepHalfClosedConnections();
  configure(fake_.port());
  roland_.connect();
  ASSERT_TRUE(fake_.awaitLine("DTH:0C0100,01;"));
  ASSERT_TRUE(eventually([&] { return roland_.getConnectionStatus() == ConnectionStatus::CONNECTED; }));
  int socket = clientSocketTo(fake_.port());
  ASSERT_GE(socket, 0);
  // The log-in has already logged its events, and one of them could defeat the check below that no
  // RECONNECT event appears.
  log_.clear();
  ASSERT_EQ(::shutdown(socket, SHUT_WR), 0);  // writes fail from now on, reads still work

  try {
    roland_.setLiveMode("02", LiveMode::PROGRAM);
    ADD_FAILURE() << "a cut whose lines could not be written was taken as sent";
  } catch (const SwitcherIoError& error) {
    // Only the beginning is compared, since the rest is the system's error text.
    EXPECT_EQ(std::string(error.what()).rfind("Failed to send data: ", 0), 0u) << error.what();
  }
  ASSERT_TRUE(eventually([&] { return log_.contains("Failed to send data: "); }));
  ASSERT_TRUE(eventually([&] { return log_.contains("Reconnection scheduled in 5 seconds."); }));
  // No event and no other text: the status stays as the switcher last reported it.
  EXPECT_FALSE(log_.contains("Socket error while reading data"));
  EXPECT_FALSE(log_.contains("Roland event: ConnectionEvent[status=RECONNECT]"));
  EXPECT_EQ(roland_.getConnectionStatus(), ConnectionStatus::CONNECTED);

  scheduler_.advanceBy(RolandV160Client::kReconnectDelay);
  // The status has stayed CONNECTED since the first connection, so it cannot show that a new one
  // was made; the fake's count can.
  ASSERT_TRUE(eventually([&] { return fake_.connections() == 2; }));
  ASSERT_TRUE(eventually([&] { return roland_.getConnectionStatus() == ConnectionStatus::CONNECTED; }));
}

TEST_F(RolandSwitcherTest, AFailedReconnectionIsTriedAgain) {
  // Held by pointer so that the test can destroy it midway; the port is kept for its successor.
  auto first = std::make_unique<testing::FakeRolandSwitcher>("secret");
  const auto port = first->port();
  configure(port);
  roland_.connect();
  ASSERT_TRUE(first->awaitLine("DTH:0C0100,01;"));
  first.reset();  // the switcher goes away and nothing listens
  // The timer must be set before the clock moves, or advancing would pass it by and the
  // reconnection would not run.
  ASSERT_TRUE(eventually([&] { return log_.contains("Reconnection scheduled in 5 seconds."); }));
  EXPECT_EQ(roland_.getConnectionStatus(), ConnectionStatus::RECONNECT);
  // The same text is awaited again after the failed attempt, and the first entry would satisfy
  // that wait too early.
  log_.clear();
  scheduler_.advanceBy(RolandV160Client::kReconnectDelay);
  ASSERT_TRUE(eventually([&] { return log_.contains("Failed to reconnect: "); }));
  ASSERT_TRUE(eventually([&] { return log_.contains("Reconnection scheduled in 5 seconds."); }));

  testing::FakeRolandSwitcher back("secret", port);
  scheduler_.advanceBy(RolandV160Client::kReconnectDelay);
  ASSERT_TRUE(eventually([&] { return roland_.getConnectionStatus() == ConnectionStatus::CONNECTED; }));
  EXPECT_EQ(back.connections(), 1);
}

TEST_F(RolandSwitcherTest, ALostConnectionComesBackToTheSameDriver) {
  configure(fake_.port());
  roland_.connect();
  ASSERT_TRUE(fake_.awaitLine("DTH:0C0100,01;"));
  ASSERT_TRUE(eventually([&] { return roland_.getConnectionStatus() == ConnectionStatus::CONNECTED; }));
  fake_.dropConnection();
  ASSERT_TRUE(eventually([&] { return roland_.getConnectionStatus() == ConnectionStatus::RECONNECT; }));
  EXPECT_TRUE(log_.contains("Socket error while reading data: end of stream"));
  // The poll stopped with the connection: nothing to count on a lost line.
  auto before = fake_.lines().size();
  // One second is less than the five of the reconnection, so a line that arrives now could only
  // come from a poll that is still running.
  scheduler_.advanceBy(std::chrono::seconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fake_.lines().size(), before);
  scheduler_.advanceBy(RolandV160Client::kReconnectDelay);
  ASSERT_TRUE(eventually([&] { return roland_.getConnectionStatus() == ConnectionStatus::CONNECTED; }));
  EXPECT_EQ(fake_.connections(), 2);
  // A cut on the new connection, confirmed by the tally, shows that more than the status has
  // recovered.
  roland_.setLiveMode("03", LiveMode::PROGRAM);
  ASSERT_TRUE(eventually([&] { return roland_.getLiveInputs(LiveMode::PROGRAM) == Strings{"03"}; }));
}

TEST_F(RolandSwitcherTest, NothingListening) {
  std::uint16_t port = 0;
  {
    testing::FakeRolandSwitcher gone("x");
    port = gone.port();
  }
  configure(port);
  EXPECT_THROW(roland_.connect(), SwitcherIoError);
  EXPECT_EQ(roland_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  // A refused connect still announces two updates, as many as a log-in that runs out of time.
  EXPECT_EQ(signals_, 2);
}

}  // namespace
}  // namespace tavo::switcher::roland
