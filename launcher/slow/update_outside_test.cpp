// The update road from outside: the installation probe as a program of its own, and the real launcher with the
// real server on a virtual X display, both against the loopback update host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "core/file_preference_store.h"
#include "launcher/config.h"
#include "launcher/update_test_support.h"
#include "net/http_client.h"
#include "testing/fake_update_host.h"

namespace tavo::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readText;

// A program started with exactly the given environment, its output in files; in a process group of its own so
// that everything it starts can be ended with it.
class Program {
 public:
  // `argv` is taken by value because execve wants writable char pointers. argv[0] must be a full
  // path, as execve doesn't search PATH; if it can't be run, the child ends with status 127.
  Program(std::vector<std::string> argv, const std::map<std::string, std::string>& environment, const fs::path& out,
          const fs::path& err, int keepOpenFd = -1) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> args, env;
    for (auto& arg : argv) args.push_back(arg.data());
    // Pointers are taken only after `entries` is complete, since a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (auto& entry : entries) env.push_back(entry.data());
    args.push_back(nullptr);
    env.push_back(nullptr);
    // The arrays are built before the fork, so the child has only system calls to make until
    // execve. That matters when the test process has other threads, whose locks could stay held in
    // the child.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(o, STDOUT_FILENO);
      ::dup2(e, STDERR_FILENO);
      // Closes what the child inherited beyond its standard streams, including `o` and `e`, whose
      // duplicates stay open. Otherwise the program could hold the test's sockets and pipes open.
      // `keepOpenFd` is the one exception, for a descriptor named in the program's arguments.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keepOpenFd) ::close(fd);
      }
      ::execve(args[0], args.data(), env.data());
      ::_exit(127);
    }
  }
  ~Program() {
    // A failed fork leaves -1, and kill(-pid_) would then aim at process 1. Once the exit has been
    // collected the pid may belong to another process, so nothing is signalled then either.
    if (pid_ <= 0 || exited_) return;
    ::kill(-pid_, SIGKILL);
    // SIGKILL can't be caught, so this wait is short; it collects the child so that no zombie is
    // left.
    wait();
  }
  // Reaches the program alone, not its group as the destructor does.
  void signal(int number) { ::kill(pid_, number); }
  // The exit status, or 128 + the signal.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Tells the destructor that the pid is used up. A process can be collected only once, so call
    // this at most once, and not after waitFor() has returned a status.
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Waits at most `limit` for the end; nullopt while it runs.
  std::optional<int> waitFor(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // With WNOHANG waitpid returns 0 at once while the program runs. On a timeout `exited_`
      // stays false, so the destructor still ends the program.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Takes a picture of a folder that can be compared with ==. Keys are paths relative to `folder`,
// and directories are entries too, so an added or missing empty folder also shows.
std::map<std::string, std::string> folderBytes(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    contents[entry.path().lexically_relative(folder).string()] =
        entry.is_regular_file() ? readText(entry.path()) : "<dir>";
  }
  return contents;
}

// Gives each test an installed server folder, an empty temporary folder and a loopback host for
// the archive. A test calls serve() first, signs the bytes it returns, then runs probe() and
// compares the folder.
class UpdateProbeTest : public ::testing::Test {
 protected:
  UpdateProbeTest() {
    fs::create_directories(app() / "bin");
    fs::create_directories(tmp());
    // The unnamed stream closes at the end of the statement, so the content is on disk before a
    // probe starts.
    std::ofstream(app() / "scenovaxServer-runner") << "old server";
    std::ofstream(app() / "keep.txt") << "kept";
    // The probe gets the public half through --key; the tests sign with the same pair.
    test::updateKey().writePublic(scratch_.path() / "update.pem");
  }
  fs::path app() const { return scratch_.path() / "app"; }
  fs::path tmp() const { return scratch_.path() / "tmp"; }
  // Returns the very bytes the host will send, because the signature must cover exactly those.
  std::string serve(const std::vector<test::ZipEntry>& entries) {
    auto archive = test::makeZip(scratch_.path() / "u.zip", entries);
    host_.setArchive(archive);
    return archive;
  }
  // The probe's exit status; its stdout lines in `lines`.
  int probe(const std::string& signature, std::vector<std::string>& lines) {
    // TMPDIR points into the scratch folder so that leftovers() can see temporary files the probe
    // forgets.
    Program program({TAVO_UPDATE_PROBE, "--server", (app() / "scenovaxServer-runner").string(), "--key",
                     (scratch_.path() / "update.pem").string(), "--url", host_.url("/u.zip"), "--signature", signature},
                    {{"TMPDIR", tmp().string()}, {"PATH", "/usr/bin:/bin"}}, scratch_.path() / "out",
                    scratch_.path() / "err");
    // The output is read only after the exit, when it is complete. Program truncates the file at
    // each start, so `lines` holds this run alone.
    int status = program.wait();
    std::istringstream out(readText(scratch_.path() / "out"));
    lines.clear();
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return status;
  }
  // Looks in both places: entries beside the server whose names start with next.tavoServer, and
  // anything at all in the temporary folder.
  bool leftovers() const {
    for (const auto& entry : fs::directory_iterator(app())) {
      if (entry.path().filename().string().starts_with("next.tavoServer")) return true;
    }
    return !fs::is_empty(tmp());
  }

  test::ScratchFolder scratch_{"probe"};
  tavo::testing::FakeUpdateHost host_;
};

TEST_F(UpdateProbeTest, InstallsASignedArchive) {
  // 0100755 is the Unix mode of a regular file with rwxr-xr-x.
  auto archive = serve({{"scenovaxServer-runner", "new server", 0100755}, {"bin/tool", "tool"}});
  std::vector<std::string> lines;
  EXPECT_EQ(probe(test::updateKey().signBase64(archive), lines), 0) << readText(scratch_.path() / "err");
  EXPECT_EQ(lines, (std::vector<std::string>{"Connecting...", "Downloading update...", "Verifying update signature...",
                                             "Extracting update...", "Done", "succeeded"}));
  // Comparing the whole map also proves that no extra file appeared, and that keep.txt, absent
  // from the archive, was left alone.
  EXPECT_EQ(folderBytes(app()), (std::map<std::string, std::string>{{"scenovaxServer-runner", "new server"},
                                                                    {"keep.txt", "kept"},
                                                                    {"bin", "<dir>"},
                                                                    {"bin/tool", "tool"}}));
  EXPECT_FALSE(leftovers());
}

TEST_F(UpdateProbeTest, RefusalsLeaveTheServerFolderByteIdentical) {
  test::KeyPair otherKey;
  struct Case {
    std::string name;
    std::vector<test::ZipEntry> archive;
    std::function<std::string(const std::string& archive)> sign;
    std::string failure;
  };
  auto signed64 = [](const std::string& archive) { return test::updateKey().signBase64(archive); };
  // The zip slip archive is signed correctly, so the entry's name alone causes the refusal; ok.txt
  // comes before it and must not stay behind. In the other cases the archive would overwrite
  // keep.txt, which the folder comparison would show. The line break case splits an otherwise
  // valid signature after 30 characters.
  const Case cases[] = {
      {"zip slip", {{"ok.txt", "x"}, {"../evil.dll", "evil"}}, signed64, "failed: Blocked zip slip entry: ../evil.dll"},
      {"another key",
       {{"keep.txt", "replaced"}},
       [&](const std::string& archive) { return otherKey.signBase64(archive); },
       "failed: Downloaded update failed signature verification"},
      {"line break",
       {{"keep.txt", "replaced"}},
       [&](const std::string& archive) {
         auto text = signed64(archive);
         return text.substr(0, 30) + "\n" + text.substr(30);
       },
       "failed: Downloaded update failed signature verification"},
  };
  // One picture serves all cases, since each must leave the folder as it found it.
  const auto before = folderBytes(app());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto archive = serve(c.archive);
    std::vector<std::string> lines;
    EXPECT_EQ(probe(c.sign(archive), lines), 1);
    // lines.back() below needs at least one line.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with(c.failure)) << lines.back();
    EXPECT_EQ(folderBytes(app()), before);
    EXPECT_FALSE(leftovers());
  }
}

// The real launcher beside the real server, on a virtual display, with user data and preferences in scratch
// folders, free ports and no mDNS.
TEST(RealLauncherUpdateTest, AsksTheFeedOnceAfterTheFirstStartLineAndShowsTheQuestionWhileTheServerServes) {
#ifndef TAVO_LAUNCHER_BINARY
  GTEST_SKIP() << "the launcher's window is not built";
#else
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xwininfo")) GTEST_SKIP() << "needs xvfb and x11-utils";
  // Tries the namespaces with /bin/true first, so a system that forbids them skips the test
  // instead of failing it.
  if (std::system("/usr/bin/unshare --user --map-root-user --pid --fork --mount-proc /bin/true") != 0) {
    GTEST_SKIP() << "needs user and process namespaces";
  }
  test::ScratchFolder scratch("real-launcher");
  tavo::testing::FakeUpdateHost host;
  host.setFeed(host.feedFor("2.5.0", "1.0", "/u.zip", "c2ln"));

  int displayPipe[2];
  ASSERT_EQ(::pipe(displayPipe), 0);
  // With -displayfd Xvfb picks a free display itself and writes its number and a line break to the
  // descriptor, so parallel runs don't collide. The write end must therefore stay open in the
  // child.
  Program xvfb({"/usr/bin/Xvfb", "-displayfd", std::to_string(displayPipe[1]), "-nolisten", "tcp", "-screen", "0",
                "1280x1024x24"},
               {{"PATH", "/usr/bin:/bin"}}, scratch.path() / "xvfb.out", scratch.path() / "xvfb.err", displayPipe[1]);
  ::close(displayPipe[1]);
  // The test has closed its own write end, so if Xvfb dies early the read meets end of file
  // instead of blocking, and `number` stays empty.
  std::string number;
  char c = 0;
  while (::read(displayPipe[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(displayPipe[0]);
  ASSERT_FALSE(number.empty()) << readText(scratch.path() / "xvfb.err");
  const std::string display = ":" + number;

  // Chosen here and stored in the preferences, so that the test knows where to reach the server
  // later.
  const int httpPort = test::freePort();
  const int httpsPort = test::freePort();
  {
    core::FilePreferenceStore store(scratch.path() / "prefs");
    auto& node = store.node(Config::kNodePath);
    node.put("httpPort", std::to_string(httpPort));
    node.put("httpsPort", std::to_string(httpsPort));
    // The ports must be written out before the launcher starts, as it reads the same folder from
    // another process.
    node.flush();
  }
  std::map<std::string, std::string> environment{
      {"PATH", "/usr/bin:/bin"},
      {"HOME", (scratch.path() / "home").string()},
      {"XDG_DATA_HOME", (scratch.path() / "data").string()},
      {"XDG_RUNTIME_DIR", scratch.path().string()},
      {"DISPLAY", display},
      {"QT_QPA_PLATFORM", "xcb"},
      {"tavosuite.preferences-dir", (scratch.path() / "prefs").string()},
      {"tavosuite.mdns.enabled", "false"},
      {"http.host", "127.0.0.1"},
      {"launcher.update-host", host.url()},
  };
  // In process and user namespaces of its own, so that the servers of other tests are not running instances to
  // it; the namespace ends with the test, the server in it too.
  Program launcher({"/usr/bin/unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc", "--kill-child",
                    TAVO_LAUNCHER_BINARY},
                   environment, scratch.path() / "launcher.out", scratch.path() / "launcher.err");
  auto log = [&] { return readText(scratch.path() / "launcher.err"); };
  // xwininfo prints the window tree with titles in quotes, so the quoted title is searched for.
  // Each call runs the tool afresh and waits for its end before reading the list.
  auto questionShown = [&] {
    Program list({"/usr/bin/xwininfo", "-root", "-tree"}, {{"DISPLAY", display}}, scratch.path() / "windows",
                 scratch.path() / "windows.err");
    list.wait();
    return readText(scratch.path() / "windows").find("\"TavoSuite Update\"") != std::string::npos;
  };
  auto deadline = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < deadline && !questionShown()) std::this_thread::sleep_for(200ms);
  // Asks once more, since the loop may have ended by its deadline; on failure the launcher's log
  // is printed.
  ASSERT_TRUE(questionShown()) << log();
  auto text = log();
  for (const char* line : {"Current version: 1.3.2.1", "Latest version: 2.5.0",
                           "Latest version is newer than current version", "Update available!"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  // The launcher has its own process, user and mount namespaces but shares the network, so the
  // loopback port can be reached from here.
  net::HttpClient client;
  net::HttpRequest request;
  request.uri = "http://127.0.0.1:" + std::to_string(httpPort) + "/api/system/version";
  EXPECT_EQ(client.send(request).status, 200) << "the server serves while the question is open";
  // Equality with a single line rules out both a second query of the feed and a download of the
  // archive before the question is answered.
  EXPECT_EQ(host.requestLines(), std::vector<std::string>{"GET /info.xml"});

  // SIGTERM lets Xvfb remove its lock file and socket, which SIGKILL would leave behind. If it
  // outlasts the 10 seconds, the destructor kills it.
  xvfb.signal(SIGTERM);
  xvfb.waitFor(10s);
#endif
}

}  // namespace
}  // namespace tavo::launcher
