/*
 * Drives a real watcher thread against a scripted fake server, with a process table and dialogs
 * the tests fill themselves, and checks what the user would see: statuses, log lines, echoed
 * console lines, questions and the number of starts. A script holds one block per server start,
 * divided by "---", and start() sets the watcher going. Conditions reached on other threads are
 * polled with eventually, and window state is read through onGui because it belongs to the GUI
 * thread. A final block of "exit 0" makes the watcher end the launcher, so quit_ marks the end of
 * many scenarios. Tables that run several scenarios call resetWatcher first, since one watcher can
 * be started only once.
 */
#include "launcher/server_watcher.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "launcher/watcher_fixture.h"

namespace tavo::launcher {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using Clock = std::chrono::steady_clock;

class ServerWatcherTest : public test::WatcherFixture {};

// Follows one whole run, from cleaning the user data to quitting. Exit code 0 counts as a wanted
// end, so there is no second start and the launcher quits.
TEST_F(ServerWatcherTest, RunsTheServerWithItsEnvironmentAndEndsTheLauncherOnExitZero) {
  auto envFile = scratch_.path() / "env.txt";
  // The first four prints differ only in how the line ends or in being empty. The echo must drop
  // CRLF and CR alike and still pass on the blank line, giving "first", "crlf line", "", "cr
  // line".
  script("print first\nprint-crlf crlf line\nprint \nprint-cr cr line\nenv " + envFile.string() +
         "\nstartline\nprint after\nsleep 200\nexit 0\n");
  start();
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
  EXPECT_TRUE(watcher().hasEndedGracefully());
  EXPECT_TRUE(watcher().join(5s));

  auto lines = echoes();
  // Four printed lines, the start line and "after" make six. The ASSERT also protects the begin()
  // + 4 range below from running past the end of a shorter list.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"first", "crlf line", "", "cr line"}));
  // The line printed after the start line must arrive too: finding the start marker does not end
  // the reading of the console.
  EXPECT_EQ(lines.back(), "after");
  EXPECT_EQ(startLines().size(), 1u);
  // The ports the watcher took from the running server must equal the configured ones. The URL is
  // window state and is read on the GUI thread, while the HTTP port is atomic and can be read from
  // here.
  auto httpsPort = config_.httpsPortProperty().get();
  EXPECT_EQ(onGui([&] { return watcher().getFrontendUrl(); }), "https://localhost:" + std::to_string(httpsPort));
  EXPECT_EQ(watcher().actualHttpPort(), config_.httpPortProperty().get());
  // The whole list is compared, so a repeated, additional or reordered status fails the test as
  // well as a missing one.
  auto seen = statuses();
  // The watcher's last act ends whatever server it still holds, an ended one included.
  EXPECT_EQ(seen, (std::vector<std::string>{"Cleaning up user data...", "Starting...", "TavoSuite is running.",
                                            "Shutting down forcefully..."}));

  auto env = test::readText(envFile);
  const auto data = (scratch_.path() / "data").string();
  for (const auto& entry :
       {"tavosuite.user-dir=" + data, "db.path=" + data + "/projects", "log.file=" + data + "/logs/logs.log",
        "http.port=" + std::to_string(config_.httpPortProperty().get()),
        "tavosuite.runtime-dir=" + (scratch_.path() / "app").string(),
        "CUDA_HOME=" + (scratch_.path() / "app/cuda").string(),
        "PATH=/usr/bin:/bin:" + (scratch_.path() / "app/cuda").string()}) {
    // The newline ties the match to the end of the value: without it, an expected port 9080 would
    // also be found in 90801.
    EXPECT_NE(env.find(entry + "\n"), std::string::npos) << entry;
  }
  EXPECT_TRUE(log_.contains("No existing instances found"));
  EXPECT_TRUE(log_.contains("Server ended gracefully or on our command. Exiting..."));
}

// Servers that end with neither exit code 0 nor a request are started again. The kind of end
// decides the status text and the pause: printed errors bring the long pause, a bare exit code or
// a signal only the minimum interval between starts.
TEST_F(ServerWatcherTest, RestartTableOfAServerThatEndsOnItsOwn) {
  struct Case {
    const char* name;
    std::string firstRun;
    std::string status;
    std::chrono::milliseconds atLeast;  // between the two starts
  };
  // A signal shows up as 128 plus its number, so the segmentation fault, signal 11, reads as exit
  // code 139. Several error messages are joined by a newline into one status. An error that
  // happens to contain "started in" must still be treated as an error and not as the start line.
  const Case cases[] = {
      {"silent exit", "exit 3", "TavoSuite terminated with exit code 3. Restarting...", delays_.minStartInterval},
      {"crash by signal", "segv", "TavoSuite terminated with exit code 139. Restarting...", delays_.minStartInterval},
      {"errors", "error First\nerror Second\nexit 1", "First\nSecond", delays_.afterErrors},
      {"error with start marker", "error oops started in 1s\nexit 1", "oops started in 1s", delays_.afterErrors},
      {"grandchild keeps the pipe", "grandchild 20000\nexit 4", "TavoSuite terminated with exit code 4. Restarting...",
       delays_.minStartInterval},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetWatcher();
    // Each case expects its own two starts, so the count file left beside the script by the case
    // before is removed first.
    std::filesystem::remove(scriptPath().string() + ".count");
    script(c.firstRun + "\n---\nexit 0\n");
    // Taken before start(), so the measured time covers both starts and the pause between them and
    // can be compared with the pause as a lower bound.
    auto started = Clock::now();
    start();
    ASSERT_TRUE(eventually([&] { return quit_.load(); }));
    auto elapsed = Clock::now() - started;
    EXPECT_EQ(starts(), 2);
    EXPECT_TRUE(statusSeen(c.status));
    EXPECT_GE(elapsed, c.atLeast);
    // The upper bound catches a watcher that hangs on something other than its pauses, for example
    // on a console pipe that a grandchild still holds open after the server itself has ended.
    EXPECT_LT(elapsed, 10s);
    // No script here prints a genuine start line, so the callback for it must not have run, not
    // even for the error that contains the marker.
    EXPECT_TRUE(startLines().empty());
    watcher().join();
  }
}

// A database error in the console suspends automatic restarts: the watcher raises restartRequired
// and stays in its wait until restartAfterCrash or a close.
TEST_F(ServerWatcherTest, StorageErrorWaitsForTheUsersRestart) {
  script(
      "print 2026-12-18 18:20:07,123 [1] ERROR [tavo.db] (main) tavo::db::StorageError: corrupt [3.40.1/6]\n"
      "exit 1\n---\nexit 0\n");
  start();
  ASSERT_TRUE(eventually([&] { return onGui([&] { return watcher().restartRequiredProperty().get(); }); }));
  // Sleeps 200 ms longer than the pause after ordinary errors. A watcher that wrongly took this
  // for an ordinary crash would have started the second run by then, and the count below would be
  // 2.
  std::this_thread::sleep_for(delays_.afterErrors + 200ms);
  EXPECT_EQ(starts(), 1) << "no start without the user";
  EXPECT_TRUE(statusSeen(
      "Your database file is corrupted. Visit docs.tavosuite.example and search database to learn how to restore it."));
  EXPECT_TRUE(onGui([&] { return watcher().errorProperty().get(); }));
  watcher().restartAfterCrash();
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
  EXPECT_EQ(starts(), 2);
  // The flag must drop once the user has restarted, or the window would go on asking for a restart
  // that has already happened.
  EXPECT_FALSE(onGui([&] { return watcher().restartRequiredProperty().get(); }));
  watcher().restartAfterCrash();  // nothing waits: ignored
}

// A different storage error leads into the same wait. Here setShouldStop alone has to wake it, and
// the end counts as graceful although the server's last exit code was 1.
TEST_F(ServerWatcherTest, ClosingDuringTheStorageWaitEndsTheLauncherWithoutAStart) {
  script("print x tavo::db::StorageError: busy [3.40.1/7]\nexit 1\n---\nexit 0\n");
  start();
  ASSERT_TRUE(eventually([&] { return onGui([&] { return watcher().restartRequiredProperty().get(); }); }));
  watcher().setShouldStop(true);
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
  EXPECT_EQ(starts(), 1);
  EXPECT_TRUE(watcher().hasEndedGracefully());
}

TEST_F(ServerWatcherTest, RequestedRestartOfARunningServerRunsTheActionWhileItIsStopped) {
  script("startline\nshutdown 204\nwait\n---\nstartline\nshutdown 204\nwait\n");
  start();
  // Waits for the running state before asking for the restart: until the start line has been read
  // the port is unknown, and the restart could not go through the HTTP request checked below.
  ASSERT_TRUE(eventually([&] { return onGui([&] { return watcher().runningProperty().get(); }); }));
  // Atomics, because the action writes them on the watcher thread while the test thread reads
  // them.
  std::atomic<bool> ranStopped{false};
  std::atomic<int> startsWhenRun{-1};
  // Keeps the first process object, since getProcess() returns a different one after the restart.
  // The action uses it to see that the old server is really dead.
  auto first = watcher().getProcess();
  watcher().restartProcess([&] {
    ranStopped = !first->isAlive();
    startsWhenRun = starts();
  });
  // The action runs before the next start, so a count of 2 means it has finished and both results
  // can be read. It saw a count of 1, which places it between the two starts.
  ASSERT_TRUE(eventually([&] { return starts() == 2; }));
  EXPECT_TRUE(ranStopped);
  EXPECT_EQ(startsWhenRun, 1);
  EXPECT_TRUE(statusSeen("Shutting down..."));
  EXPECT_NE(requests().find("POST /api/system/shutdown HTTP/1.1\r\n"), std::string::npos);
  EXPECT_EQ(startLines().size(), 1u) << "the update check starts once per launcher run";

  // Closing: the shutdown request ends the server, and the watcher ends the launcher whatever the exit code.
  ASSERT_TRUE(eventually([&] { return onGui([&] { return watcher().runningProperty().get(); }); }));
  ASSERT_TRUE(eventually([&] { return log_.contains("Executing action before starting server again"); }));
  // The flag is set before the request goes out, so that when the server ends the watcher already
  // knows about the close and does not start another one.
  watcher().setShouldStop(true);
  EXPECT_EQ(watcher().sendShutdownRequest(), ShutdownReply::taken);
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
  EXPECT_TRUE(log_.contains("Server response: 204 No Content"));
  EXPECT_TRUE(log_.contains("Server shutdown request sent"));
}

// Walks the complete escalation of a restart: the fake server does not answer the request, ignores
// SIGTERM and is finally killed. The last log check makes sure the kill is understood as the
// requested restart and not as a crash.
TEST_F(ServerWatcherTest, RestartOfAServerThatIgnoresEverythingEscalatesToKill) {
  script("startline\nignore-term\nwait\n---\nexit 0\n");
  start();
  ASSERT_TRUE(eventually([&] { return onGui([&] { return watcher().runningProperty().get(); }); }));
  watcher().restartProcess(nullptr);
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
  EXPECT_TRUE(log_.contains("Server shutdown request failed"));
  EXPECT_TRUE(log_.contains("Server did not take the shutdown request, asking its process to stop..."));
  EXPECT_TRUE(log_.contains("Server still running, destroying forcibly..."));
  EXPECT_TRUE(log_.contains("Interrupted with restart request, restarting..."));
}

// The server is already dead when the restart is requested, so there is nothing to stop, yet the
// action must still run before the second start. It therefore sees one start, not two.
TEST_F(ServerWatcherTest, RestartDuringThePauseAfterACrashRunsTheActionBeforeTheNextStart) {
  script("error Boom\nexit 1\n---\nexit 0\n");
  start();
  ASSERT_TRUE(eventually([&] { return statusSeen("Boom"); }));
  std::atomic<int> startsWhenRun{-1};
  watcher().restartProcess([&] { startsWhenRun = starts(); });
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
  EXPECT_EQ(startsWhenRun, 1);
}

// A restart requested before any server exists has nothing to stop. The first start absorbs it,
// and its action stays stored until that server ends.
TEST_F(ServerWatcherTest, RestartDuringTheInstanceCheckIsAbsorbedAndItsActionWaitsForTheNextEnd) {
  processes_.entries.push_back({{4242, 1, "/opt/tavoServer"}, true, false, false, 0, 0, onOurFolder()});
  dialogs_.killAnswers = {false};
  std::atomic<int> startsWhenRun{-1};
  // Requests the restart from inside the question, the moment at which the watcher is certainly in
  // the instance check and has not started a server.
  dialogs_.onKillQuestion = [&] { watcher().restartProcess([&] { startsWhenRun = starts(); }); };
  script("startline\nsleep 300\nexit 2\n---\nexit 0\n");
  start();
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
  // A value of 0 would mean the action ran before the first start. The status below shows that the
  // first server ended by its own exit code 2 and was not stopped by the absorbed request.
  EXPECT_EQ(startsWhenRun, 1);
  EXPECT_TRUE(statusSeen("TavoSuite terminated with exit code 2. Restarting..."));
}

// Three outcomes in one run: a cancelled question is asked again, an agreed kill is carried out,
// and a process that survives it is reported without keeping our own server from starting.
TEST_F(ServerWatcherTest, ExistingInstancesAreCheckedAgainKilledAndSurvivorsReported) {
  processes_.entries.push_back({{12, 1, "/opt/scenovaxServer-runner"}, true, false, false, 0, 0, onOurFolder()});
  processes_.entries.push_back({{345, 1, "/x/tavoServer/run"}, true, true, true, 0, 0, onOurFolder()});
  // An empty answer stands for a cancelled question and makes the watcher look again, true agrees
  // to the kill, and false, as used in other tests, goes on beside the running instance.
  dialogs_.killAnswers = {std::nullopt, true};
  script("exit 0\n");
  start();
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
  auto calls = dialogs_.calls();
  ASSERT_EQ(calls.size(), 3u);
  // Nothing changed between the two looks, so the repeated question has to be word for word the
  // same. The error that follows names only 345, because process 12 did end.
  EXPECT_EQ(calls[0], calls[1]);
  EXPECT_NE(calls[0].find("(process id: 12, 345)"), std::string::npos);
  EXPECT_EQ(calls[2],
            "error: Failed to terminate the running instance (process id: 345). Please close it manually "
            "and try again.");
  EXPECT_TRUE(log_.contains("User cancelled existing instance check, retrying"));
  EXPECT_TRUE(log_.contains("Killing existing instance"));
  EXPECT_EQ(starts(), 1);
}

// Of three servers with matching names, only the one on our folder may appear in the question.
// Asking about the others could make the user kill a server that does not disturb this one.
TEST_F(ServerWatcherTest, TheQuestionNamesOnlyServersThatWouldCollide) {
  const auto elsewhere = std::vector<std::pair<std::string, std::string>>{
      {"tavosuite.user-dir", (scratch_.path() / "elsewhere").string()}, {"http.port", "1"}, {"http.ssl-port", "2"}};
  // Another user's server: its environment and sockets are hidden, its port is not ours.
  processes_.entries.push_back(
      {{77, 1, "/home/other/tavo/scenovaxServer-runner"}, true, false, false, 0, 0, {1001, {}, {}, {}}});
  processes_.sockets = {{9080, 1001}};
  // Ours, on another folder and other ports.
  processes_.entries.push_back({{78, 1, "/opt/tavo/scenovaxServer-runner"},
                                true,
                                false,
                                false,
                                0,
                                0,
                                {1000, elsewhere, "/", std::vector<int>{}}});
  processes_.entries.push_back({{79, 1, "/opt/tavo/scenovaxServer-runner"}, true, false, false, 0, 0, onOurFolder()});
  dialogs_.killAnswers = {false};
  script("exit 0\n");
  start();
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
  auto calls = dialogs_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0],
            "kill? Another instance of TavoSuite is already running (process id: 79). What would you like to do?");
  EXPECT_EQ(starts(), 1);
  // The answer was to go on without a kill, so no process may have received a termination request,
  // neither the one in the question nor the two left out of it.
  for (const auto& entry : processes_.entries) EXPECT_EQ(entry.termRequests, 0) << entry.handle.pid;

  resetWatcher();
  // Removes process 79, the last one added. The two that remain do not collide, so the second run
  // asks nothing and the recorded calls stay at the single one from the first run.
  processes_.entries.pop_back();
  script("exit 0\n");
  start();
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
  EXPECT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_TRUE(log_.contains("No existing instances found"));
}

// The user answers once per launcher run. After a crash the same instance is only logged, so that
// an automatic restart does not stop at a dialog nobody may be there to answer.
TEST_F(ServerWatcherTest, ARestartAfterACrashAsksNothing) {
  processes_.entries.push_back({{12, 1, "/opt/scenovaxServer-runner"}, true, false, false, 0, 0, onOurFolder()});
  // A second answer is provided so that a wrongly repeated question would be answered and then
  // show up in the count of calls below.
  dialogs_.killAnswers = {false, false};
  script("exit 3\n---\nexit 0\n");
  start();
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
  EXPECT_EQ(starts(), 2);
  EXPECT_EQ(dialogs_.calls().size(), 1u);
  EXPECT_TRUE(log_.contains("Restarting beside running instance(s) with process id(s) 12"));
}

TEST_F(ServerWatcherTest, StartFailureIsShownAndRetried) {
  // All three execute bits are removed, because on Linux even root may execute a file as long as
  // one of them is set. Adding the owner's bit back later is enough for the retry to succeed.
  std::filesystem::permissions(
      serverPath_,
      std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::remove);
  script("exit 0\n");
  start();
  ASSERT_TRUE(eventually([&] { return log_.contains("I/O error while running the server"); }));
  EXPECT_TRUE(onGui([&] { return watcher().errorProperty().get(); }));
  std::filesystem::permissions(serverPath_, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  ASSERT_TRUE(eventually([&] { return quit_.load(); }));
}

// Unlike a failed start, a missing executable is not retried. The watcher thread ends by itself,
// which is why join succeeds without an interrupt, and the error stays visible.
TEST_F(ServerWatcherTest, MissingServerIsReportedAndNothingRuns) {
  std::filesystem::remove(serverPath_);
  start();
  ASSERT_TRUE(eventually([&] {
    return statusSeen(
        "Could not find the server executable. Please check that your installation is complete and restart.");
  }));
  EXPECT_TRUE(watcher().join(5s));
  EXPECT_TRUE(onGui([&] { return watcher().errorProperty().get(); }));
}

TEST_F(ServerWatcherTest, ServerWithoutStartLineGetsNoRequestAndEndsOnInterrupt) {
  script("print booting\nwait\n");
  start();
  // The process pointer alone would not show that the server has got anywhere. An echoed line
  // proves that its script runs and that its console is being read.
  ASSERT_TRUE(eventually([&] { return watcher().getProcess() != nullptr && !echoes().empty(); }));
  auto process = watcher().getProcess();
  watcher().setShouldStop(true);
  // No port is known before the start line: nothing to send to, and nothing failed.
  EXPECT_EQ(watcher().sendShutdownRequest(), ShutdownReply::noPort);
  EXPECT_FALSE(log_.contains("Sending shutdown request")) << log_.text();
  EXPECT_FALSE(log_.contains("ERROR")) << log_.text();
  // Neither the stop flag nor the request without a port touches a server that is already running.
  // Only the interrupt below makes the watcher end it.
  EXPECT_TRUE(process->isAlive());
  watcher().interrupt();
  EXPECT_TRUE(watcher().join(5s));
  // The watcher sends its last signal without waiting for the result, so the process may outlive
  // the join for a moment and its end is polled for.
  EXPECT_TRUE(eventually([&] { return !process->isAlive(); }, 3s)) << "SIGTERM from the final forced shutdown";
  EXPECT_TRUE(log_.contains("Destroying server process"));
}

// Calls sendShutdownRequest directly on the test thread, so its result and duration can be checked
// apart from the signals that shutDownServer would send afterwards.
TEST_F(ServerWatcherTest, ShutdownAnswersOtherThanSuccessAreLoggedAndBounded) {
  for (const char* mode : {"401", "hang"}) {
    SCOPED_TRACE(mode);
    resetWatcher();
    std::filesystem::remove(scriptPath().string() + ".count");
    script(std::string("startline\nshutdown ") + mode + "\nwait\n");
    start();
    ASSERT_TRUE(eventually([&] { return onGui([&] { return watcher().runningProperty().get(); }); }));
    // A capture of its own, opened once the server runs, keeps log lines of the start and of the
    // previous mode out of the checks, including the one that expects no ERROR.
    test::LogCapture log;
    auto before = Clock::now();
    auto reply = watcher().sendShutdownRequest();
    // A server that accepts the request and never answers may cost at most the connect limit plus
    // the answer limit, with one second of slack. With the default delays that is 2 + 5 + 1 = 8
    // seconds.
    EXPECT_LT(Clock::now() - before, delays_.shutdownConnect + delays_.shutdownAnswer + 1s);
    if (std::string(mode) == "401") {
      // Every close with credentials in force gets it: expected, so no ERROR.
      EXPECT_EQ(reply, ShutdownReply::refused);
      EXPECT_TRUE(log.contains("Server response: 401 Unauthorized"));
      EXPECT_FALSE(log.contains("ERROR")) << log.text();
    } else {
      EXPECT_EQ(reply, ShutdownReply::failed);
      EXPECT_TRUE(log.contains("ERROR [launcher.WatcherThread]")) << log.text();
      EXPECT_TRUE(log.contains("Server shutdown request failed")) << log.text();
    }
    // An unsuccessful request leaves the process alone. Turning to signals is up to the callers,
    // the close and the restart.
    EXPECT_TRUE(watcher().getProcess()->isAlive());
  }
}

// The API refuses the request while credentials are in force: the launcher owns the process and asks it to stop
// through SIGTERM, then kills it when that is ignored too, so one close ends the server and the launcher.
TEST_F(ServerWatcherTest, AShutdownRequestNotTakenStopsTheServerThroughItsProcess) {
  // The expected lines include level and thread name, so they also prove that the work ran on the
  // "stopper" thread and not on the caller's, and that a refusal is not logged as an error.
  const std::string refused =
      "INFO  [launcher.WatcherThread] (stopper) Server refused the shutdown request, since credentials are in force "
      "and the launcher has no login; asking its process to stop instead...";
  const std::string notTaken =
      "INFO  [launcher.WatcherThread] (stopper) Server did not take the shutdown request, asking its process to "
      "stop...";
  const std::string noPort =
      "INFO  [launcher.WatcherThread] (stopper) Server has not said its port yet, so no shutdown request can be "
      "sent; asking its process to stop...";
  struct Case {
    const char* name;
    const char* script;
    int exitCode;
    bool killed;
    std::string said;
    bool error;  // "Server shutdown request failed" at ERROR
    bool startLine = true;
  };
  // The exit codes tell which signal ended the server: 128 + 15 = 143 for SIGTERM and 128 + 9 =
  // 137 for SIGKILL. Only the script that ignores SIGTERM may reach the second.
  const Case cases[] = {
      {"refused, stops on SIGTERM", "startline\nshutdown 401\nwait\n", 128 + SIGTERM, false, refused, false},
      {"not listening", "startline\nwait\n", 128 + SIGTERM, false, notTaken, true},
      {"refused, ignores SIGTERM", "startline\nignore-term\nshutdown 401\nwait\n", 128 + SIGKILL, true, refused, false},
      {"before the start line", "print booting\nwait\n", 128 + SIGTERM, false, noPort, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetWatcher();
    std::filesystem::remove(scriptPath().string() + ".count");
    script(c.script);
    test::LogCapture log;
    start();
    ASSERT_TRUE(eventually([&] {
      // Without a start line the running state cannot be waited for, so this case goes by the
      // first echoed line instead.
      if (!c.startLine) return watcher().getProcess() != nullptr && !echoes().empty();
      return onGui([&] { return watcher().runningProperty().get(); });
    }));
    auto process = watcher().getProcess();
    watcher().setShouldStop(true);
    watcher().shutDownServer();
    ASSERT_TRUE(eventually([&] { return quit_.load(); }, 5s));
    // If the process has not ended within the second, the result is empty and differs from any
    // exit code, so a surviving server fails here too.
    EXPECT_EQ(process->waitFor(1s), c.exitCode);
    EXPECT_TRUE(watcher().hasEndedGracefully());
    EXPECT_TRUE(log.contains(c.said)) << log.text();
    // Compared with the expected flag and not merely searched for, so an error logged in a case
    // that should have none fails as well.
    EXPECT_EQ(log.contains("ERROR [launcher.WatcherThread] (stopper) Server shutdown request failed"), c.error)
        << log.text();
    EXPECT_EQ(log.contains("Sending shutdown request"), c.startLine) << log.text();
    EXPECT_EQ(log.contains("Server still running, destroying forcibly..."), c.killed);
  }
}

// One close ends the launcher whatever the watcher is doing: no server starts after it, a pause between two
// starts ends, and a watcher that has ended without a server ends the launcher too. Each within a fixed window,
// though every pause here lasts a minute.
TEST_F(ServerWatcherTest, ACloseEndsTheLauncherWhateverTheWatcherIsDoing) {
  // Set before resetWatcher builds the next watcher, since a watcher keeps its own copy of the
  // delays. With 60 s everywhere, an end within 3 s can only come from a pause that was cut short.
  delays_.afterErrors = 60s;
  delays_.afterIoError = 60s;
  delays_.minStartInterval = 60s;
  struct Case {
    const char* name;
    std::string script;
    std::function<void()> prepare;
    std::function<bool()> closeWhen;  // on the test thread; empty: the close comes from prepare's hook
    int starts;
  };
  // Looks up the watcher when called, not when the table is built, so it closes the one that
  // resetWatcher has made for the current case.
  const auto closeNow = [this] { watcher().shutDownServer(); };
  const Case cases[] = {
      // The close lands after the watcher's last look at the stop and before the start.
      {"before the first start",
       "startline\nwait\n",
       [&] {
         processes_.entries.push_back({{12, 1, "/opt/scenovaxServer-runner"}, true, false, false, 0, 0, onOurFolder()});
         // The answer tells the watcher to go on, so only the stop can keep the number of starts
         // at 0.
         dialogs_.killAnswers = {false};
         dialogs_.onKillQuestion = closeNow;
       },
       {},
       0},
      {"while the server starts up", "print booting\nwait\n", [] {}, [&] { return !echoes().empty(); }, 1},
      {"in the pause after a crash with errors", "error Boom\nexit 1\n---\nstartline\nwait\n", [] {},
       [&] { return log_.contains("Restarting in 60 seconds..."); }, 1},
      {"in the pause before a quick restart", "exit 3\n---\nstartline\nwait\n", [] {},
       [&] { return statusSeen("TavoSuite terminated with exit code 3. Restarting..."); }, 1},
      {"in the pause after a failed start", "startline\nwait\n",
       [&] {
         std::filesystem::permissions(serverPath_,
                                      std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                          std::filesystem::perms::others_exec,
                                      std::filesystem::perm_options::remove);
       },
       [&] { return log_.contains("I/O error while running the server"); }, 0},
      {"after the watcher ended without a server", "startline\nwait\n", [&] { std::filesystem::remove(serverPath_); },
       [&] {
         return statusSeen(
             "Could not find the server executable. Please check that your installation is "
             "complete and restart.");
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetWatcher();
    // Undoes what an earlier case prepared: its process entries, its question hook and its count
    // file. A case may also have deleted the server file, so a new copy is put in place.
    processes_.entries.clear();
    dialogs_.onKillQuestion = nullptr;
    std::filesystem::remove(scriptPath().string() + ".count");
    std::filesystem::copy_file(TAVO_FAKE_SERVER, serverPath_, std::filesystem::copy_options::overwrite_existing);
    script(c.script);
    c.prepare();
    // The log grows across all cases. Remembering its length lets the checks for absent messages
    // look only at what this case has written.
    const auto logBefore = log_.text().size();
    start();
    if (c.closeWhen) {
      ASSERT_TRUE(eventually(c.closeWhen));
      closeNow();
    }
    // Records the failure and moves on, where an ASSERT would leave the function and skip the
    // remaining cases.
    if (!eventually([&] { return quit_.load(); }, 3s)) {
      ADD_FAILURE() << "the launcher still runs 3 s after the close";
      continue;
    }
    EXPECT_TRUE(watcher().hasEndedGracefully());
    EXPECT_EQ(starts(), c.starts);
    // No server here has said its port: none is asked over HTTP, and nothing failed.
    auto logged = log_.text().substr(logBefore);
    EXPECT_EQ(logged.find("Sending shutdown request"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("Server shutdown request failed"), std::string::npos) << logged;
    // The pointer is null when no server was started. If there is one, waitFor must deliver an
    // exit code, because the launcher may not leave a running server behind.
    if (auto process = watcher().getProcess()) {
      EXPECT_TRUE(process->waitFor(1s).has_value()) << "the server ended";
    }
    EXPECT_TRUE(watcher().join(3s));
  }
}

}  // namespace
}  // namespace tavo::launcher
