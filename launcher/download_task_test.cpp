#include "launcher/download_task.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <future>
#include <thread>

#include "core/interruption.h"
#include "launcher/test_support.h"

namespace tavo::launcher {
namespace {

using State = DownloadTask::State;

// What an observer on the GUI thread saw.
struct Seen {
  std::vector<std::pair<std::string, double>> changes;
  std::vector<State> finished;
  bool offGuiThread = false;
};

void observe(test::ThreadBridge& bridge, DownloadTask& task, Seen& seen) {
  bridge.invokeAndWait([&] {
    task.setObserver({[&](const std::string& message, double progress) {
                        seen.offGuiThread |= !bridge.isGuiThread();
                        seen.changes.emplace_back(message, progress);
                      },
                      [&](State state) {
                        seen.offGuiThread |= !bridge.isGuiThread();
                        seen.finished.push_back(state);
                      }});
  });
}

TEST(DownloadTaskTest, ListenerReportsBecomeMessageAndProgressAndReachTheGuiThread) {
  test::ThreadBridge bridge;
  DownloadTask* self = nullptr;
  std::vector<std::pair<std::string, double>> during;
  auto task = DownloadTask::create(bridge, [&](ProgressListener& listener) {
    auto report = [&](std::optional<std::string> message, double progress) {
      listener.onProgress(message, progress);
      during.emplace_back(self->message(), self->progress());
    };
    report("Connecting...", -1);
    report(std::nullopt, 0.25);  // no message: the shown one stays
    report(" \t", -7);           // blank: stays too; any negative is indeterminate
    report("Done", 1);
  });
  self = task.get();
  Seen seen;
  observe(bridge, *task, seen);
  EXPECT_EQ(task->state(), State::ready);
  task->run();
  bridge.drain();
  EXPECT_EQ(during, (std::vector<std::pair<std::string, double>>{
                        {"Connecting...", -1}, {"Connecting...", 0.25}, {"Connecting...", -1}, {"Done", 1}}));
  ASSERT_FALSE(seen.changes.empty());
  EXPECT_EQ(seen.changes.back(), (std::pair<std::string, double>{"Done", 1}));
  EXPECT_EQ(seen.finished, std::vector<State>{State::succeeded});
  EXPECT_FALSE(seen.offGuiThread);
  EXPECT_EQ(task->state(), State::succeeded);
  EXPECT_EQ(task->failure(), nullptr);
  task->run();  // once only
  EXPECT_FALSE(task->cancel());
}

TEST(DownloadTaskTest, CancelEndsARunningTaskAtOnceAndStopsItsWaits) {
  test::ThreadBridge bridge;
  std::promise<void> waiting;
  std::atomic<bool> sawCancel{false};
  auto task = DownloadTask::create(bridge, [&](ProgressListener& listener) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    waiting.set_value();
    try {
      core::waitInterruptible(never, lock, [] { return false; });
    } catch (const core::InterruptedError&) {
      sawCancel = listener.isCancelled();
      throw std::runtime_error("Download cancelled");
    }
  });
  Seen seen;
  observe(bridge, *task, seen);
  std::thread runner([&] { task->run(); });
  waiting.get_future().wait();
  EXPECT_TRUE(task->cancel());
  runner.join();
  bridge.drain();
  EXPECT_TRUE(sawCancel);
  // The work's own failure after the cancel does not make it failed.
  EXPECT_EQ(task->state(), State::cancelled);
  EXPECT_EQ(task->failure(), nullptr);
  EXPECT_EQ(seen.finished, std::vector<State>{State::cancelled});
}

TEST(DownloadTaskTest, ACancelBeforeTheStartMeansTheWorkNeverRuns) {
  test::ThreadBridge bridge;
  bool ran = false;
  auto task = DownloadTask::create(bridge, [&](ProgressListener&) { ran = true; });
  EXPECT_TRUE(task->cancel());
  task->run();
  EXPECT_FALSE(ran);
  EXPECT_EQ(task->state(), State::cancelled);
}

TEST(DownloadTaskTest, FailureIsRecordedAndItsTextNamesTheReason) {
  test::ThreadBridge bridge;
  auto task = DownloadTask::create(bridge, [](ProgressListener&) { throw UpdateError("HTTP 404 when downloading x"); });
  Seen seen;
  observe(bridge, *task, seen);
  task->run();
  bridge.drain();
  EXPECT_EQ(task->state(), State::failed);
  EXPECT_EQ(seen.finished, std::vector<State>{State::failed});
  EXPECT_EQ(downloadFailureText(task->failure()),
            "Failed to download the update: HTTP 404 when downloading x\nPlease try downloading the installer manually "
            "from the downloads page.");
  const std::exception_ptr withoutReason[] = {nullptr, std::make_exception_ptr(std::runtime_error("")),
                                              std::make_exception_ptr(42)};
  for (const auto& failure : withoutReason) {
    EXPECT_EQ(downloadFailureText(failure),
              "Failed to download the update: unknown\nPlease try downloading the installer manually from the "
              "downloads page.");
  }
}

}  // namespace
}  // namespace tavo::launcher
