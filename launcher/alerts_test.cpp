/*
 * Pins down what callers may rely on in the bridge, then the exact texts and answers of the alerts
 * built on it. The bridge tests run jobs on a GUI thread of their own and check results, failures
 * and the ways a wait can end early. The alert tests put scripted dialogs behind the same bridge,
 * which take their answers from preset lists and record each call as text.
 */
#include "launcher/alerts.h"

#include <gtest/gtest.h>

#include <future>

#include "launcher/test_support.h"
#include "runtime/thread.h"

namespace tavo::launcher {
namespace {

TEST(UiBridgeTest, WaitingCallsReturnTheJobsResultOrItsFailure) {
  test::ThreadBridge bridge;
  // A job run on the wrong thread would return 0, so 42 proves both the thread and the returned
  // value.
  EXPECT_EQ(bridge.invokeAndWait([&] { return bridge.isGuiThread() ? 42 : 0; }), 42);
  EXPECT_THROW(bridge.invokeAndWait([]() -> int { throw std::runtime_error("dialog broke"); }), std::runtime_error);
}

TEST(UiBridgeTest, AWaitingCallOnTheGuiThreadThrowsInsteadOfHanging) {
  test::ThreadBridge bridge;
  auto thrown = bridge.invokeAndWait([&] {
    try {
      // This inner call would wait for the very thread it occupies; the outer call only carries
      // the verdict back to the test.
      bridge.invokeAndWait([] {});
      return false;
    } catch (const WrongThreadError&) {
      return true;
    }
  });
  EXPECT_TRUE(thrown);
}

TEST(UiBridgeTest, CloseReleasesWaitersAndRefusesJobs) {
  test::ThreadBridge bridge;
  std::promise<void> dialogShown;
  std::promise<void> release;
  auto blocker = release.get_future().share();
  std::promise<std::string> outcome;
  std::thread worker([&] {
    try {
      bridge.invokeAndWait([&] {
        dialogShown.set_value();
        blocker.wait();  // a dialog that stays open
      });
      outcome.set_value("returned");
    } catch (const core::InterruptedError&) {
      outcome.set_value("interrupted");
    }
  });
  // Closing only after the job has started makes sure that close() meets a worker waiting on an
  // open dialog, not one yet to call.
  dialogShown.get_future().wait();
  bridge.close();
  // Read before the release below, so the worker must have left its wait while the job was still
  // blocked.
  EXPECT_EQ(outcome.get_future().get(), "interrupted");
  worker.join();
  release.set_value();
  // After close the two forms refuse differently: post returns false, a waiting call throws.
  EXPECT_FALSE(bridge.post([] {}));
  EXPECT_THROW(bridge.invokeAndWait([] { return 1; }), core::InterruptedError);
}

TEST(UiBridgeTest, TheWaitersStopTokenEndsTheWait) {
  test::ThreadBridge bridge;
  std::promise<void> release;
  auto blocker = release.get_future().share();
  std::atomic<bool> interrupted{false};
  {
    runtime::Thread worker("worker", [&] {
      try {
        bridge.invokeAndWait([&] { blocker.wait(); });
      } catch (const core::InterruptedError&) {
        interrupted = true;
      }
    });
    // Gives the worker time to get into its wait before the stop is requested.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    worker.requestStop();
    EXPECT_TRUE(worker.join(std::chrono::seconds(5)));
  }
  // Comes after the join, so the job's own end cannot be what freed the worker.
  release.set_value();
  EXPECT_TRUE(interrupted);
}

TEST(AlertsTest, DialogTextsAndAnswers) {
  test::ThreadBridge bridge;
  test::ScriptedDialogs dialogs;
  dialogs.killAnswers = {true};
  Alerts alerts(bridge, dialogs);
  EXPECT_EQ(alerts.askIfExistingInstanceShouldBeKilled({{12, 0, {}}, {345, 0, {}}}), true);
  alerts.showFailedToKillRunningInstance({{345, 0, {}}});
  alerts.showFailedToFindLogFolderDoNotWait();
  // The log folder message is only posted; without draining, its entry could still be missing from
  // the calls compared next.
  bridge.drain();
  EXPECT_EQ(dialogs.calls(),
            (std::vector<std::string>{
                "kill? Another instance of TavoSuite is already running (process id: 12, 345). What would you like "
                "to do?",
                "error: Failed to terminate the running instance (process id: 345). Please close it manually and try "
                "again.",
                "error: Could not determine the log folder location. Please check that TavoSuite has sufficient "
                "permissions to access your file system and contact support if the problem persists."}));
}

TEST(AlertsTest, UpdateQuestionTextsAndAnswers) {
  test::ThreadBridge bridge;
  test::ScriptedDialogs dialogs;
  Alerts alerts(bridge, dialogs);
  // Used up in order, one per question: the second true comes back as nullopt because that
  // question has no automatic update.
  dialogs.updateAnswers = {true, true, false, std::nullopt};
  EXPECT_EQ(alerts.askShouldDownloadNewVersion("1.3.2.1", "2.5.0", true), true);
  // Without the automatic update a "yes" cannot be the answer.
  EXPECT_EQ(alerts.askShouldDownloadNewVersion(" ", "", false), std::nullopt);
  EXPECT_EQ(alerts.askShouldDownloadNewVersion("1.0", "2.0", false), false);
  EXPECT_EQ(alerts.askShouldDownloadNewVersion("1.0", "2.0", true), std::nullopt);
  auto calls = dialogs.calls();
  // Stops the test here on a wrong count, before calls[0] and calls[1] are indexed.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0],
            "update? [automatic] A new version of TavoSuite is available.\n\nCurrent: v1.3.2.1\nLatest: v2.5.0\n\nHow "
            "would you like to proceed?");
  EXPECT_EQ(calls[1],
            "update? A new version of TavoSuite is available.\n\nCurrent: v(unknown)\nLatest: v(unknown)\n\nDo you "
            "want to open the downloads page?");
}

}  // namespace
}  // namespace tavo::launcher
