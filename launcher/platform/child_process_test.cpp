/*
 * Runs real processes against ChildProcess and ProcProcessTable, and checks the opener's command
 * for several system names. Most children are /bin/sh scripts started through shell(), whose
 * output readAll() collects; the process table tests start a sleep, so that a process with a known
 * path, environment and folder can be looked up under /proc. The socket tests listen on a loopback
 * port in this very process and expect to find that port in the table.
 */
#include "launcher/platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>

#include "core/interruption.h"
#include "launcher/platform/desktop_opener.h"
#include "launcher/platform/process_table.h"
#include "launcher/process_manager.h"
#include "launcher/test_support.h"
#include "runtime/thread.h"

namespace tavo::launcher {
namespace {

using namespace std::chrono_literals;

// The environment given here is the child's whole environment, not an addition to the test's own,
// hence the PATH in the default.
std::unique_ptr<ChildProcess> shell(const std::string& command, EnvironmentEntries env = {{"PATH", "/usr/bin:/bin"}},
                                    std::filesystem::path folder = {}) {
  ChildProcessOptions options;
  options.executable = "/bin/sh";
  options.arguments = {"-c", command};
  options.environment = std::move(env);
  options.workingDirectory = std::move(folder);
  return ChildProcess::start(options);
}

std::string readAll(ChildProcess& process) {
  std::string text;
  char buffer[256];
  while (auto n = process.readOutput(buffer, sizeof buffer)) text.append(buffer, n);
  return text;
}

TEST(ChildProcessTest, ExitCodesIncludingDeathBySignal) {
  // The shell signals itself through $$: SIGSEGV is 11, so 128 + 11 = 139, and SIGKILL is 9, so
  // 137.
  const std::pair<const char*, int> cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"kill -SEGV $$", 139}, {"kill -9 $$", 137}};
  for (const auto& [command, code] : cases) {
    auto process = shell(command);
    EXPECT_EQ(process->waitForExit(), code) << command;
    EXPECT_FALSE(process->isAlive());
  }
}

TEST(ChildProcessTest, MergedOutputEnvironmentFolderAndNoStrayDescriptors) {
  test::ScratchFolder scratch("child");
  int stray = ::open("/dev/null", O_RDONLY);  // without close-on-exec, as some libraries leave theirs
  auto process = shell("echo out; echo err >&2; echo \"$GREETING\"; pwd; ls /proc/self/fd",
                       {{"PATH", "/usr/bin:/bin"}, {"GREETING", "hello there"}}, scratch.path());
  auto text = readAll(*process);
  ::close(stray);
  EXPECT_EQ(process->waitForExit(), 0);
  EXPECT_EQ(text.substr(0, text.find(scratch.path().string())), "out\nerr\nhello there\n");
  // The line printed by pwd divides the text: the echoes stand before it, the listing of ls starts
  // after its line break. The stray descriptor would show up as an additional number.
  auto descriptors = text.substr(text.find('\n', text.find(scratch.path().string())) + 1);
  // 0, 1, 2 and the one ls opens to read the folder.
  EXPECT_EQ(descriptors, "0\n1\n2\n3\n");
}

TEST(ChildProcessTest, OutputEndsWhenTheChildEndsEvenIfAGrandchildHoldsThePipe) {
  // The background sleep inherits the pipe and keeps its write end open for 30 seconds. A reader
  // that waited for the pipe alone would take that long, which the 10 second limit below tells
  // apart.
  auto process = shell("echo before; sleep 30 & echo after");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(readAll(*process), "before\nafter\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(process->waitForExit(), 0);
}

TEST(ChildProcessTest, TerminationAndInterruptibleWaits) {
  auto process = shell("trap '' TERM; echo ready; while true; do sleep 0.05; done");
  char buffer[16];
  // Waiting for "ready" makes sure the trap is set; a SIGTERM sent earlier could end the shell.
  EXPECT_GT(process->readOutput(buffer, sizeof buffer), 0u);
  process->terminate();
  EXPECT_EQ(process->waitFor(300ms), std::nullopt) << "TERM is ignored";
  {
    std::stop_source stop;
    core::ScopedStopToken scope(stop.get_token());
    // Requested before the calls, so both throw at their first look at the token. waitFor() looks
    // for an exit first, which is why the child must still be running here.
    stop.request_stop();
    EXPECT_THROW(process->readOutput(buffer, sizeof buffer), core::InterruptedError);
    EXPECT_THROW(process->waitFor(10s), core::InterruptedError);
  }
  process->kill();
  EXPECT_EQ(process->waitFor(5s), 137);
  process->kill();  // reaped: reaches nobody
}

TEST(ChildProcessTest, StartFailureIsAnError) {
  ChildProcessOptions options;
  options.executable = "/no/such/program";
  // The failed exec comes back as the result of posix_spawn, so start() throws and no object is
  // made for a child that never ran.
  EXPECT_THROW(ChildProcess::start(options), std::system_error);
}

TEST(ProcProcessTableTest, FindsACopyOfSleepByItsFolderAndEndsIt) {
  // The pid in the folder name keeps the needle from matching a process of another test run. The
  // program is copied because the table reports the path of the executable itself.
  const std::string needle = "needle" + std::to_string(::getpid());
  test::ScratchFolder scratch("table");
  auto folder = scratch.path() / needle;
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file("/bin/sleep", folder / "sleep");
  ChildProcessOptions options;
  options.executable = folder / "sleep";
  options.arguments = {"30"};
  auto child = ChildProcess::start(options);

  ProcProcessTable table;
  auto found = ProcessManager::findProcessesByNeedle(table, {needle});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, child->pid());
  EXPECT_EQ(found[0].executable, (folder / "sleep").string());
  EXPECT_TRUE(table.isAlive(found[0]));
  EXPECT_TRUE(ProcessManager::findProcessesByNeedle(table, {"NEEDLE" + std::to_string(::getpid())}).empty())
      << "needles are case-sensitive";

  auto stale = found[0];
  // A process is identified by its id and start time together. One tick off stands for a reused
  // id, and the signal must not be sent.
  stale.startTime += 1;  // the same id, another process
  table.requestTermination(stale);
  EXPECT_TRUE(child->isAlive());
  EXPECT_FALSE(table.isAlive(stale));

  EXPECT_TRUE(ProcessManager::terminate(table, found[0], 5s));
  // SIGTERM is 15, so the code is 143. The table counts a zombie as ended and can thus see the end
  // before this call reaps the child.
  EXPECT_EQ(child->waitFor(5s), 128 + SIGTERM);
}

TEST(ProcProcessTableTest, DetailsOfAChildAndTheSocketsOfThisProcess) {
  test::ScratchFolder scratch("details");
  ChildProcessOptions options;
  options.executable = "/bin/sleep";
  options.arguments = {"30"};
  // The empty value checks that "EMPTY=" is kept as an entry with an empty text.
  options.environment = {{"PATH", "/usr/bin:/bin"}, {"tavosuite.user-dir", "/some/folder"}, {"EMPTY", ""}};
  options.workingDirectory = scratch.path();
  auto child = ChildProcess::start(options);

  ProcProcessTable table;
  auto stat = ProcProcessTable::readStat(child->pid());
  ASSERT_TRUE(stat);
  auto details = table.details({child->pid(), stat->startTime, std::nullopt});
  EXPECT_EQ(details.uid, ::getuid());
  ASSERT_TRUE(details.environment);
  EXPECT_EQ(*details.environment,
            (std::vector<std::pair<std::string, std::string>>{
                {"PATH", "/usr/bin:/bin"}, {"tavosuite.user-dir", "/some/folder"}, {"EMPTY", ""}}));
  EXPECT_EQ(details.workingDirectory, std::filesystem::canonical(scratch.path()));
  // An empty list, not an absent one: the descriptors could be read and hold no listening socket.
  EXPECT_EQ(details.listeningPorts, std::vector<int>{});
  EXPECT_EQ(table.details({child->pid(), stat->startTime + 1, std::nullopt}).uid, std::nullopt)
      << "another process under the same id";

  // An IPv6 socket, so the port must come from /proc/net/tcp6. The address leaves the port at 0,
  // the system picks a free one, and getsockname tells which.
  int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin6_port);
  auto own = ProcProcessTable::readStat(::getpid());
  ASSERT_TRUE(own);
  auto ownPorts = table.details({::getpid(), own->startTime, std::nullopt}).listeningPorts;
  ::close(listener);
  ASSERT_TRUE(ownPorts);
  EXPECT_NE(std::find(ownPorts->begin(), ownPorts->end(), port), ownPorts->end());
  // The destructor leaves a running child alone, so the sleep is ended here.
  child->kill();
}

TEST(ProcProcessTableTest, ListeningSocketsCarryTheirOwner) {
  // The IPv4 counterpart, found through /proc/net/tcp.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const ListeningSocket expected{ntohs(address.sin_port), static_cast<std::uint32_t>(::getuid())};
  auto sockets = ProcProcessTable().listeningSockets();
  ::close(listener);
  EXPECT_NE(std::find(sockets.begin(), sockets.end(), expected), sockets.end());
}

TEST(DesktopOpenerTest, CommandPerSystem) {
  // "Darwin" contains "win" and must still give the macOS command. The blank in the path shows
  // that the folder stays a single argument, and an empty system name falls back to xdg-open.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"Mac OS X", {"open", "/my logs"}},
      {"Darwin", {"open", "/my logs"}},
      {"Windows 11", {"cmd", "/c", "start", "", "/my logs"}},
      {"Linux", {"xdg-open", "/my logs"}},
      {"", {"xdg-open", "/my logs"}},
  };
  for (const auto& [os, command] : cases) EXPECT_EQ(folderOpenerCommand(os, "/my logs"), command) << os;
}

}  // namespace
}  // namespace tavo::launcher
