/*
 * Drives the progress window with tasks the test controls and checks what it shows, how it ends
 * and what it reports. The fixture collects failure texts in errors_ instead of opening dialogs;
 * the last test goes through QtLauncherDialogs and the real error dialog. Task reports reach the
 * window through a QtUiBridge, so checks that follow a report wait in test::processUntil for the
 * change to arrive.
 */
#include "launcher/ui/download_progress_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/interruption.h"

#include "launcher/ui/qt_dialogs.h"
#include "launcher/ui/qt_ui_bridge.h"
#include "launcher/ui/theme.h"
#include "launcher/ui/ui_test_support.h"

namespace tavo::launcher::ui {
namespace {

using State = DownloadTask::State;

// A task fed by the test itself; its work runs only when the test runs it.
class ProgressDialogTest : public ::testing::Test {
 protected:
  std::shared_ptr<DownloadTask> makeTask(DownloadTask::Work work = [](ProgressListener&) {}) {
    return DownloadTask::create(bridge_, std::move(work));
  }
  QPointer<DownloadProgressDialog> open(std::shared_ptr<DownloadTask> task) {
    return DownloadProgressDialog::show(nullptr, "TavoSuite Update", "Downloading v2.5.0...", std::move(task),
                                        [this](const std::string& message) { errors_.push_back(message); });
  }
  // A finished window is hidden at once but deleted later, so either state counts as gone.
  static bool gone(const QPointer<DownloadProgressDialog>& dialog) { return dialog.isNull() || !dialog->isVisible(); }

  QObject anchor_;
  QtUiBridge bridge_{&anchor_};
  std::vector<std::string> errors_;
};

TEST_F(ProgressDialogTest, ShowsHeaderMessageAndProgressAsTheTaskReports) {
  auto task = makeTask();
  auto dialog = open(task);
  ASSERT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), "TavoSuite Update");
  EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(test::child<QLabel>(dialog, "header")->text(), "Downloading v2.5.0...");
  EXPECT_TRUE(hasStyleClass(dialog, "container"));
  EXPECT_TRUE(hasStyleClass(test::child<QPushButton>(dialog, "cancelButton"), "primary"));
  auto* bar = test::child<QProgressBar>(dialog, "progress");
  auto* message = test::child<QLabel>(dialog, "message");
  EXPECT_EQ(bar->maximum(), 0) << "indeterminate at first";
  EXPECT_TRUE(message->text().isEmpty());

  task->onProgress("Downloading update...", -1);
  ASSERT_TRUE(test::processUntil([&] { return message->text() == "Downloading update..."; }));
  EXPECT_EQ(bar->maximum(), 0);
  // This report carries no message, so the previous text must stay while the bar leaves its busy
  // range; 0.5 of 1000 steps puts it at 500.
  task->onProgress(std::nullopt, 0.5);
  ASSERT_TRUE(test::processUntil([&] { return bar->maximum() > 0; }));
  EXPECT_EQ(bar->value(), bar->maximum() / 2);
  EXPECT_EQ(message->text(), "Downloading update...");
  task->onProgress("Verifying update signature...", -1);
  ASSERT_TRUE(test::processUntil([&] { return bar->maximum() == 0; }));

  auto size = dialog->size();
  dialog->resize(size.width() + 200, size.height() + 200);
  EXPECT_EQ(dialog->size(), size) << "not resizable";

  // The default work does nothing, so the task succeeds as soon as it is run.
  task->run();
  EXPECT_TRUE(test::processUntil([&] { return gone(dialog); })) << "success hides the window";
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ProgressDialogTest, CancelButtonAndFrameCancelTheTaskWithoutAFailureDialog) {
  for (bool byFrame : {false, true}) {
    SCOPED_TRACE(byFrame ? "frame" : "button");
    // Lets the test cancel only once the work has begun, so that a running task is interrupted and
    // not one that has yet to start.
    std::promise<void> started;
    auto task = makeTask([&](ProgressListener&) {
      started.set_value();
      core::throwIfInterrupted();
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      // The predicate is never true, so only an interruption can end this wait.
      core::waitInterruptible(never, lock, [] { return false; });
    });
    auto dialog = open(task);
    std::thread runner([&] { task->run(); });
    started.get_future().wait();
    if (byFrame) {
      dialog->close();
    } else {
      test::child<QPushButton>(dialog, "cancelButton")->click();
    }
    // Joining before events are processed also requires the task to end without the GUI thread's
    // help; otherwise this would hang.
    runner.join();
    EXPECT_EQ(task->state(), State::cancelled);
    EXPECT_TRUE(test::processUntil([&] { return gone(dialog); }));
    // A wrongly reported failure might still be queued, so pending events run before errors_ is
    // checked.
    QApplication::processEvents();
    EXPECT_TRUE(errors_.empty());
  }
}

TEST_F(ProgressDialogTest, FailureHidesTheWindowAndReportsTheReason) {
  // An exception with an empty text must be reported as "unknown", so that the sentence does not
  // break off after the colon.
  for (auto [thrown, reason] : {std::pair{std::string("HTTP 404 when downloading x"), "HTTP 404 when downloading x"},
                                std::pair{std::string(), "unknown"}}) {
    errors_.clear();
    auto task = makeTask([thrown = thrown](ProgressListener&) { throw std::runtime_error(thrown); });
    auto dialog = open(task);
    task->run();
    ASSERT_TRUE(test::processUntil([&] { return !errors_.empty(); }));
    // Holds without further waiting, because the window is dismissed before the failure is
    // reported.
    EXPECT_TRUE(gone(dialog));
    EXPECT_EQ(errors_, std::vector<std::string>{std::string("Failed to download the update: ") + reason +
                                                "\nPlease try downloading the installer manually from the downloads "
                                                "page."});
  }
}

TEST_F(ProgressDialogTest, WithoutATaskNothingOpens) {
  try {
    open(nullptr);
    FAIL() << "opened without a task";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "task");
  }
}

TEST(QtDialogsTest, TheProgressWindowsFailureOpensTheErrorDialogLater) {
  QObject anchor;
  QtUiBridge bridge(&anchor);
  QtLauncherDialogs dialogs;
  auto task = DownloadTask::create(bridge, [](ProgressListener&) { throw UpdateError("Download broke"); });
  dialogs.showDownloadProgress(dialogs.findOwnerWindow(), "TavoSuite Update", "Downloading v2...", task);
  QString shown;
  bool progressSeen = false;
  // The first step only looks and leaves the progress window open; the second gets the error
  // dialog and closes it after reading the text.
  test::ModalScript script({[&](QWidget* modal) { progressSeen = modal->objectName() == "downloadProgressDialog"; },
                            [&](QWidget* modal) {
                              shown = static_cast<QMessageBox*>(modal)->informativeText();
                              modal->close();
                            }});
  // The task runs only after the first step has seen the progress window; a failure before that
  // could hand the error dialog to the wrong step.
  ASSERT_TRUE(test::processUntil([&] { return progressSeen; }));
  task->run();
  EXPECT_TRUE(test::processUntil([&] { return script.done() && !shown.isEmpty(); }));
  EXPECT_EQ(shown, "Failed to download the update: Download broke\nPlease try downloading the installer manually "
                   "from the downloads page.");
}

}  // namespace
}  // namespace tavo::launcher::ui
