/*
 * Drives the update check and the installation against a loopback update host and fake dialogs,
 * and judges them by log lines, questions asked, feed requests and files on disk. The fixture
 * prepares a signed archive, a feed and settings, and builds the context from them on first use.
 * Tests of the check alone go through check(), which runs it on the test's own thread and then
 * drains the GUI jobs. One test starts a real check thread and follows an update through the
 * server restart; the last two call the installation step directly.
 */
#include "launcher/update_checker.h"

#include <gtest/gtest.h>

#include "launcher/download_task.h"
#include "launcher/update_test_support.h"
#include "launcher/watcher_fixture.h"
#include "testing/fake_update_host.h"

namespace tavo::launcher {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// The line also holds a timestamp, a duration and dotted addresses, so the check has to pick the
// version out from among other numbers.
std::string startLineOf(const std::string& version) {
  return "2026-12-18 18:20:07,123 [4711] INFO  [tavo.app] (main) TavoSuite " + version +
         " release started in 0.842s. Listening on: http://0.0.0.0:8080 and https://0.0.0.0:8443";
}

// A feed offering `name`; nullopt leaves "upgradeVersion" out.
std::string feedOf(const std::string& name, const std::optional<std::string>& upgradeVersion,
                   const std::string& rest = "") {
  // The blanks around the name are deliberate: the tests expect the bare version in the log and in
  // the question, so parsing has to trim them.
  std::string version = "<name> " + name + " </name>";
  if (upgradeVersion) version += "<upgradeVersion>" + *upgradeVersion + "</upgradeVersion>";
  return "<updates><latest><version>" + version + rest + "</version></latest></updates>";
}

// An update check against the loopback update host, with an archive signed by the test's key and the key's
// public half beside the launcher.
class UpdateCheckerTest : public test::WatcherFixture {
 protected:
  UpdateCheckerTest() {
    test::updateKey().writePublic(scratch_.path() / "app" / "update.pem");
    archive_ = test::makeZip(scratch_.path() / "u.zip", {{"update.txt", "new"}});
    host_.setArchive(archive_);
    // Signed with the same test key whose public half was written above as update.pem, so the
    // downloaded archive can pass verification.
    signature_ = test::updateKey().signBase64(archive_);
    host_.setFeed(host_.feedFor("2.5.0", "1.0", "/u.zip", signature_));
    // The extra slash after the host checks that it is stripped: feedRequests() counts only the
    // exact line "GET /info.xml", not one with a double slash.
    settings_ = {{"launcher.update-host", host_.url() + "/"}, {"launcher.update-key", "update.pem"}};
    std::filesystem::create_directories(scratch_.path() / "staging");
  }
  ~UpdateCheckerTest() override {
    // Destroying the checker stops and joins its thread, so no check is still using the watcher
    // when that is taken down next.
    checker_.reset();
    resetWatcher();
  }

  UpdateContext& context() {
    // Built once, with the settings read at that moment. A later change to settings_ has no effect
    // until context_ is reset, whereas system_ is held by reference and can be changed between
    // checks.
    if (!context_) {
      DownloadOptions download;
      download.silenceTimeout = 2s;
      download.stagingRoot = scratch_.path() / "staging";
      context_ = std::make_unique<UpdateContext>(UpdateContext{
          bridge_, alerts_, system_, watcher(), LauncherSettings::fromEntries(settings_),
          [this](const std::string& address) { opened_.push_back(address); }, download});
    }
    return *context_;
  }
  void check(const std::string& line) {
    // Calls run() without start(), so the check is over when this statement ends. Draining
    // afterwards runs the job that opens the page, which would otherwise still be queued.
    UpdateChecker(line, context()).run();
    bridge_.drain();
  }
  int feedRequests() const {
    auto lines = host_.requestLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), "GET /info.xml"));
  }
  std::vector<std::string> questions() const {
    std::vector<std::string> found;
    for (const auto& call : dialogs_.calls()) {
      if (call.starts_with("update? ")) found.push_back(call);
    }
    return found;
  }

  tavo::testing::FakeUpdateHost host_;
  std::string archive_;
  std::string signature_;
  std::map<std::string, std::string> settings_;
  std::vector<std::string> opened_;  // GUI thread
  // Declared before checker_, which holds a reference to it, so that it is destroyed after the
  // checker.
  std::unique_ptr<UpdateContext> context_;
  std::unique_ptr<UpdateChecker> checker_;
};

// Each row sets a system, a running version and a feed, and expects one kind of question or none,
// along with the log line that gives the reason.
TEST_F(UpdateCheckerTest, OfferRules) {
  struct Case {
    std::string name;
    std::string os;
    std::string current;
    std::string latest;
    std::optional<std::string> upgradeVersion;
    std::string question;  // "" none, "automatic" or "page"
    std::string logLine;
  };
  // In "base too old" the offer 2.5.0 is newer than 1.9, but the required base 2.0 is newer as
  // well, so only the page is offered. In "older" the parts compare as numbers: 2.9 loses to 2.10,
  // although as text it would win. In "more specific" the extra part makes 2.4.0 newer than 2.4.
  const Case cases[] = {
      {"newer, not Windows", "Linux", "1.3.2.1", "2.5.0", "1.0", "page", "Latest version is newer than current version"},
      {"newer on Windows", "Windows 11", "1.3.2.1", "2.5.0", "1.0", "automatic", "Update available!"},
      {"base too old", "Windows 11", "1.9", "2.5.0", "2.0", "page",
       "Automatic update not available - requires newer base version: 2.0"},
      {"no upgrade version", "Windows 11", "1.9", "2.5.0", std::nullopt, "page",
       "Automatic update not available - no upgrade version found"},
      {"empty upgrade version", "Windows 10", "1.9", "2.5.0", "", "automatic",
       "Current version is newer than latest version"},
      {"equal", "Windows 11", "2.4", "2.4", "1.0", "", "Versions are equal"},
      {"more specific", "Linux", "2.4", "2.4.0", "1.0", "page",
       "Latest version is more specific than current version (update)"},
      {"older", "Windows 11", "2.10", "2.9", "1.0", "", "Current version is newer than latest version"},
      {"release candidate", "Windows 11", "2.4.0-rc1", "2.4.0", "1.0", "", "Current version is newer than latest version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each row, so a line logged by an earlier row cannot satisfy this one.
    test::LogCapture log;
    system_.os = c.os;
    host_.setFeed(feedOf(c.latest, c.upgradeVersion));
    // The fake dialogs keep their calls across rows, so a new question shows up as a difference in
    // the count.
    auto before = questions().size();
    check(startLineOf(c.current));
    EXPECT_TRUE(log.contains("Current version: " + c.current)) << log.text();
    // The newline pins the end of the version: without it, an expected 2.4 would also match a
    // logged 2.4.0.
    EXPECT_TRUE(log.contains("Latest version: " + c.latest + "\n")) << log.text();
    EXPECT_TRUE(log.contains(c.logLine)) << log.text();
    auto asked = questions();
    if (c.question.empty()) {
      EXPECT_EQ(asked.size(), before);
      EXPECT_FALSE(log.contains("Update available!"));
      continue;
    }
    ASSERT_EQ(asked.size(), before + 1);
    EXPECT_TRUE(log.contains("Update available!"));
    // One comparison checks both ways: the prefix must be there for an automatic offer and must be
    // missing for a page offer.
    EXPECT_EQ(asked.back().starts_with("update? [automatic] "), c.question == "automatic") << asked.back();
    EXPECT_NE(asked.back().find("Current: v" + c.current + "\nLatest: v" + c.latest), std::string::npos);
  }
}

TEST_F(UpdateCheckerTest, FeedProblemsEndTheCheckWithoutAnOffer) {
  struct Case {
    std::string name;
    std::string feed;
    int status;
    std::string line;
    std::string logLine;
    int requests;
  };
  // The first row carries a valid feed, so only the status can end that check. The third has a
  // version, but not below a "latest". The last has no version in its start line and must end
  // before any request, hence its count of 0.
  const Case cases[] = {
      {"HTTP error", feedOf("2.5.0", "1.0"), 500, startLineOf("1.0"), "Failed to parse version info. Cause: HTTP 500",
       1},
      {"not well-formed", "<updates><latest>", 200, startLineOf("1.0"), "Failed to parse version info. Cause: ", 1},
      {"no latest", "<updates><version><name>9</name></version></updates>", 200, startLineOf("1.0"),
       "The update feed names no latest version", 1},
      {"no version in the line", feedOf("2.5.0", "1.0"), 200, "Server started in 0.8s", "Could not find current version",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    host_.setFeed(c.feed, c.status);
    auto before = feedRequests();
    check(c.line);
    EXPECT_TRUE(log.contains(c.logLine)) << log.text();
    // The host records requests across all rows, so only the growth during this row counts.
    EXPECT_EQ(feedRequests() - before, c.requests);
    EXPECT_TRUE(questions().empty());
  }
}

TEST_F(UpdateCheckerTest, WithoutAnUpdateHostNothingIsAsked) {
  // Has to happen before check(), whose call to context() reads the settings.
  settings_.erase("launcher.update-host");
  check(startLineOf("1.0"));
  EXPECT_TRUE(log_.contains("Update check skipped: no update host configured"));
  EXPECT_EQ(feedRequests(), 0);
}

TEST_F(UpdateCheckerTest, OpenDownloadsPageOpensTheSitesPageAndIgnoreDoesNothing) {
  settings_["launcher.web-site"] = "https://site.example/";
  // One answer for each check below: the first opens the page, the second ignores the update.
  dialogs_.updateAnswers = {false, std::nullopt};
  check(startLineOf("1.0"));
  EXPECT_EQ(opened_, std::vector<std::string>{"https://site.example/download"});
  check(startLineOf("1.0"));
  // Still the one address from the first check, so ignoring the update opened nothing.
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(log_.contains("Update ignored"));
}

// The whole automatic road on a watcher over the fake server: question, restart, installation on the watcher's
// thread, the server started again; the feed is asked once per launcher run, not again after the restart.
TEST_F(UpdateCheckerTest, AutomaticUpdateInstallsWhileTheServerIsStoppedAndStartsItAgain) {
  system_.os = "Windows 11";
  dialogs_.updateAnswers = {true};
  script("startline\nshutdown 204\nwait\n");
  onFirstStartLine_ = [this](const std::string& line) {
    // Kept in the fixture because the checker has to outlive this callback: its destructor would
    // stop the check that has just begun.
    checker_ = std::make_unique<UpdateChecker>(line, context());
    checker_->start();
  };
  // Builds the context on the test's thread before the server starts, so the callback finds it
  // ready and does not create it while other threads are running.
  context();
  start();
  // The second start shows that the restart went through, and the running property, read on the
  // GUI thread, that the server came up again afterwards.
  ASSERT_TRUE(eventually([&] { return starts() >= 2 && onGui([&] { return watcher().runningProperty().get(); }); }));
  EXPECT_EQ(test::readText(scratch_.path() / "app" / "update.txt"), "new");
  auto tasks = dialogs_.shownTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]->state(), DownloadTask::State::succeeded);
  auto calls = dialogs_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "progress: TavoSuite Update | Downloading v2.5.0..."), calls.end());
  EXPECT_TRUE(log_.contains("Executing action before starting server again"));
  // The server printed its start line twice but the feed was read once, so the restart did not set
  // off a second check.
  EXPECT_EQ(feedRequests(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(scratch_.path() / "staging"));
}

TEST_F(UpdateCheckerTest, InstallationThatCannotStartShowsTheErrorAndReturns) {
  struct Case {
    std::string name;
    UpdateOffer offer;
    std::string error;
  };
  // The offer's fields are name, upgradeVersion, upgradeLoc and upgradeSignature. Each row leaves
  // out one of the last two, and buildDownloadTask() throws before anything is fetched, so the
  // address in the second row is never contacted.
  const Case cases[] = {
      {"no address", {"2.5.0", "1.0", std::nullopt, "c2ln"}, "Could not find download. Please try downloading manually."},
      {"no signature",
       {"2.5.0", "1.0", "http://127.0.0.1:1/u.zip", std::nullopt},
       "Could not find upgrade signature. Please try downloading manually."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateChecker::onDownloadAutomaticallyClicked(context(), c.offer, "2.5.0");
    bridge_.drain();
    auto calls = dialogs_.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "error: Failed to download the update: " + c.error +
                                "\nPlease try downloading the installer manually from the downloads page.");
    EXPECT_TRUE(log_.contains("Failed to start download. Cause: " + c.error));
  }
  // The exception came before the progress window, so no task was ever handed to the dialogs.
  EXPECT_TRUE(dialogs_.shownTasks().empty());
}

// Unlike the test above, here a task is created and shown, and it fails while running; the error
// is therefore read from the task and not from an error dialog.
TEST_F(UpdateCheckerTest, TheTaskRefusesWhatTheFeedLeftEmptyOrAMissingKey) {
  struct Case {
    std::string name;
    UpdateOffer offer;
    std::string key;
    std::string failure;
  };
  const Case cases[] = {
      {"empty address", {"2.5.0", "1.0", "", "c2ln"}, "update.pem", "downloadUrl must not be null/blank"},
      {"no key", {"2.5.0", "1.0", host_.url("/u.zip"), signature_}, "", "Failed to initialize signature verification"},
  };
  // Holds for both rows: the installation has to go on without an owner window, and the tasks
  // shown below prove that it does.
  dialogs_.failOwnerLookup = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old context still carries the previous row's key setting, so it is dropped and context()
    // builds a new one.
    context_.reset();
    settings_["launcher.update-key"] = c.key;
    UpdateChecker::onDownloadAutomaticallyClicked(context(), c.offer, "2.5.0");
    // The call above returns only after the task has ended, so its state can be read without
    // waiting. The last task shown is the one from this row.
    auto task = dialogs_.shownTasks().back();
    EXPECT_EQ(task->state(), DownloadTask::State::failed);
    EXPECT_TRUE(downloadFailureText(task->failure()).starts_with("Failed to download the update: " + c.failure));
  }
  EXPECT_TRUE(log_.contains("Failed to get owner window. Cause: no windows"));
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "app" / "update.txt"));
}

}  // namespace
}  // namespace tavo::launcher
