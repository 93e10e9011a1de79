/*
 * Runs the controller against a fake companion that is a real child process, so pipes, signals and
 * reaping behave as they do in service. A test sends commands, then checks the lines the fake
 * recorded or the events its answers put in a queue. FAKE_ATEM_MODE picks a misbehaviour and is
 * set before the controller is built, because the child takes its environment when it starts. The
 * last test starts no process and checks how the companion's path is worked out.
 */
#include "switcher/atem/atem_controller.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "switcher/atem/testing/companion_fixture.h"
#include "switcher/switcher_errors.h"

namespace tavo::switcher::atem {
namespace {

using testing::CompanionFixture;
using testing::Lines;

// The end of the companion is kept as a flag beside the queue, so a test can wait for it without
// reading the events that came before. It is atomic because a callback sets it while the test's
// thread polls it.
class AtemControllerTest : public CompanionFixture {
 protected:
  // Starts the fake and collects its events.
  std::unique_ptr<AtemController> started() {
    auto controller = std::make_unique<AtemController>(io_, location());
    controller->start({.onEvent = [this](const AtemEvent& event) { events_.push(event); },
                       .onEnd = [this](std::exception_ptr) { ended_ = true; }});
    return controller;
  }
  EventQueue events_;
  std::atomic<bool> ended_{false};
};

// Events are taken in order, so the start-up line has to be read before the connection can be.
TEST_F(AtemControllerTest, CommandsAreWrittenAsLinesAndAnswersComeBackAsEvents) {
  auto controller = started();
  // The fake's start-up line on standard error.
  EXPECT_EQ(events_.next(), (AtemEvent{ErrorEvent{"fake ATEM companion started"}}));
  controller->connect("10.0.0.9");
  EXPECT_EQ(events_.next(), (AtemEvent{ConnectionEvent{ConnectionStatus::CONNECTED}}));
  // The answer names the same input and M/E as the command: input 3 on block 0 comes back as a
  // programme tally of {3}.
  controller->changeProgramInput(3, 0);
  EXPECT_EQ(events_.next(), (AtemEvent{TallyEvent{LiveMode::PROGRAM, 0, {3}}}));
  controller->changePreviewInput(-1, 0);
  controller->setUpstreamKeyerOnAir(1, 0, true);
  controller->setRecording(true);
  controller->setStreaming(false);
  controller->updateAvailableInputs();
  controller->connect(std::nullopt);
  // A write returns before the fake has read the line, so the record is compared only once all
  // eight commands are in it. The absent address of the last one is written as the word null.
  awaitRecord(8);
  EXPECT_EQ(record(), (Lines{"connect 10.0.0.9", "changeProgramInput 3 0", "changePreviewInput -1 0",
                             "setUpstreamKeyerOnAir 1 0 true", "setRecording true", "setStreaming false",
                             "getAvailableInputs", "connect null"}));
}

TEST_F(AtemControllerTest, LineBreaksAndEmptyCommandsAreRefusedUnwritten) {
  auto controller = started();
  // One call must stay one line: "connect 1\nexit" would otherwise arrive as two commands, the
  // second of which ends the companion.
  for (const char* command : {"connect 1\nexit", "connect 1\rexit", ""}) {
    EXPECT_THROW(controller->sendCommand(command), std::invalid_argument);
  }
  // A valid command follows the refused ones. As it is the sole line recorded, nothing of the
  // others reached the pipe.
  controller->sendCommand("updateState");
  awaitRecord(1);
  EXPECT_EQ(record(), Lines{"updateState"});
}

TEST_F(AtemControllerTest, AnExitedCompanionFailsWritesAndLeavesNoZombie) {
  auto controller = started();
  controller->sendCommand("exit");
  // The next write must find the reader gone, so the test waits for the end first.
  awaitTrue([&] { return ended_.load(); });
  pid_t pid = controller->pid();
  // The pipe's reader is gone: an I/O error, never a SIGPIPE that would end the test process.
  EXPECT_THROW(controller->sendCommand("updateState"), SwitcherIoError);
  // Closing reports the failed write too, yet it still has to reap the child, which the next check
  // proves.
  EXPECT_THROW(controller->close(), SwitcherIoError);
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // already reaped
  EXPECT_THROW(controller->sendCommand("updateState"), SwitcherIoError);
}

TEST_F(AtemControllerTest, CloseKillsAndReapsARunningCompanion) {
  auto controller = started();
  pid_t pid = controller->pid();
  controller->close();
  // waitpid would give 0 for a child still running and the pid for a zombie; -1 means that no such
  // child is left.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  awaitTrue([&] { return ended_.load(); });
}

TEST_F(AtemControllerTest, AFloodOnStandardErrorDoesNotStallTheEvents) {
  ::setenv("FAKE_ATEM_MODE", "stderr-flood", 1);
  auto controller = started();
  controller->connect("10.0.0.9");
  // A reader of standard output alone would stall the fake once the error pipe is full. The fake writes its
  // start-up line and 1024 flood lines before it reads the command, so the connection comes within those.
  constexpr int kFloodLines = 1 + 1024;
  bool connected = false;
  // Up to 1026 events are read: 1025 error lines and then the connection itself.
  for (int seen = 0; seen <= kFloodLines && !connected; ++seen) {
    auto event = events_.next();
    connected = std::holds_alternative<ConnectionEvent>(event);
    if (event == AtemEvent{ErrorEvent{"<none>"}}) break;  // nothing came within the patience
  }
  EXPECT_TRUE(connected);
}

TEST_F(AtemControllerTest, ACompanionThatStopsReadingFailsTheCommandInTimeAndIsEnded) {
  ::setenv("FAKE_ATEM_MODE", "deaf", 1);
  auto controller = started();
  const pid_t pid = controller->pid();
  // A Linux pipe holds 64 KiB by default, so 256 KiB cannot be written unless the fake reads.
  const std::string command = "connect " + std::string(256 * 1024, 'x');  // more than a pipe holds
  // The write runs on its own thread so that the test can measure it and step in if it hangs.
  auto sent = std::async(std::launch::async, [&] {
    try {
      controller->sendCommand(command);
      return std::string("written");
    } catch (const SwitcherIoError& error) {
      return std::string(error.what());
    }
  });
  const bool inTime =
      sent.wait_for(AtemController::kWriteTimeout + std::chrono::seconds(3)) == std::future_status::ready;
  // Without this, a hanging write would hang the test as well, since both get() and the future's
  // destructor wait for the thread.
  if (!inTime) ::kill(pid, SIGKILL);  // frees a write that would wait for ever
  EXPECT_TRUE(inTime) << "the command still waited for the companion";
  EXPECT_EQ(sent.get(), "The ATEM companion took no command within 2000 ms");
  awaitTrue([&] { return ended_.load(); });
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // already reaped
  EXPECT_THROW(controller->sendCommand("updateState"), SwitcherIoError);
  // This must not throw, unlike after a companion's own exit: the timed-out command has already
  // ended and reaped the process.
  controller->close();
}

TEST_F(AtemControllerTest, AMissingCompanionFailsNamingItsPath) {
  auto missing = location();
  missing.executable = missing.folder / "no-such-companion";
  try {
    // The constructor itself launches the program, so the failure shows here without a call to
    // start().
    AtemController controller(io_, missing);
    FAIL() << "a missing program started";
  } catch (const SwitcherIoError& error) {
    EXPECT_NE(std::string(error.what()).find(missing.executable.string()), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos) << error.what();
  }
}

TEST_F(AtemControllerTest, AClosedControllerSaysSoBeforeLookingAtTheCommand) {
  auto controller = started();
  controller->close();
  // On an open controller the first two texts raise invalid_argument. Here that type would escape
  // the catch below and fail the test.
  for (const char* command : {"", "connect 1\nexit", "updateState"}) {
    try {
      controller->sendCommand(command);
      ADD_FAILURE() << "written: " << command;
    } catch (const SwitcherIoError& error) {
      EXPECT_STREQ(error.what(), "ATEM not initialized") << command;
    }
  }
}

TEST(CompanionLocationTest, FolderAndProgramFollowTheLaunchModeAndTheSystem) {
  struct Case {
    const char* why;
    bool development;
    const char* system;
    CompanionLocation expected;
  };
  const Case cases[] = {
      {"installed, Linux: the bundle's Resources",
       false,
       "Linux",
       {"/opt/tavo/Resources/atem-client/", "/opt/tavo/Resources/atem-client/atem"}},
      {"installed, macOS: \"darwin\" holds \"win\" but is not Windows",
       false,
       "Darwin",
       {"/opt/tavo/Resources/atem-client/", "/opt/tavo/Resources/atem-client/atem"}},
      {"installed, Windows: below the runtime folder",
       false,
       "Windows 11",
       {"/opt/tavo/app/bin/atem-client/", "/opt/tavo/app/bin/atem-client/atem.exe"}},
      {"installed, Windows in capitals",
       false,
       "WINDOWS",
       {"/opt/tavo/app/bin/atem-client/", "/opt/tavo/app/bin/atem-client/atem.exe"}},
      {"development: the runtime folder is ignored, dot segments stay",
       true,
       "Linux",
       {"/work/server/../switcher/switcher-atem/js-atem-client/dist/",
        "/work/server/../switcher/switcher-atem/js-atem-client/dist/atem"}},
      {"development on Windows",
       true,
       "Windows 10",
       {"/work/server/../switcher/switcher-atem/js-atem-client/dist/",
        "/work/server/../switcher/switcher-atem/js-atem-client/dist/atem.exe"}},
  };
  for (const auto& c : cases) {
    // Both the runtime folder and the working directory are passed each time, so a path built from
    // the wrong one shows up.
    EXPECT_EQ(resolveCompanion(c.development, "/opt/tavo/app/bin", "/work/server", c.system), c.expected) << c.why;
  }
  EXPECT_FALSE(isWindowsSystem(hostSystemName()));  // these tests run on Linux
}

}  // namespace
}  // namespace tavo::switcher::atem
