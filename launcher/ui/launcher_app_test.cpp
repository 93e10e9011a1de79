#include "launcher/ui/launcher_app.h"

#include <gtest/gtest.h>

#include "launcher/ui/main_window.h"
#include "launcher/ui/ui_test_support.h"

namespace tavo::launcher::ui {
namespace {

bool running(LauncherApp& app) {
  return app.watcher().runningProperty().get();
}

TEST(LauncherAppTest, FirstCloseAsksTheServerSecondEndsLauncherAndServer) {
  // A server that takes the request and then neither answers nor stops on SIGTERM, while the launcher still
  // waits for it to end.
  test::LauncherRig rig("startline\nignore-term\nshutdown hang\nwait\n");
  rig.delays.shutdownWait = std::chrono::seconds(30);
  auto app = rig.makeApp();
  app->start();
  ASSERT_TRUE(test::processUntil([&] { return running(*app); }));
  auto server = app->watcher().getProcess();

  app->window()->close();
  EXPECT_TRUE(app->window()->isVisible()) << "the window stays open";
  EXPECT_EQ(rig.quits, 0);
  EXPECT_TRUE(
      test::processUntil([&] { return rig.requests().find("POST /api/system/shutdown") != std::string::npos; }));
  app->window()->close();
  EXPECT_EQ(rig.quits, 1);
  app->stop();
  EXPECT_EQ(server->waitFor(std::chrono::seconds(5)), 137) << "ended forcibly";
  auto requests = rig.requests();
  EXPECT_EQ(requests.find("POST"), requests.rfind("POST")) << "exactly one shutdown request";
}

// A server that takes the request and never answers: the first close returns at once, so the window stays
// responsive, and a second one ends the launcher and the server at once, said once.
TEST(LauncherAppTest, AHangingShutdownRequestHoldsNeitherTheWindowNorTheSecondClose) {
  test::LauncherRig rig("startline\nshutdown hang\nwait\n");
  rig.delays.shutdownAnswer = std::chrono::seconds(20);
  rig.delays.shutdownWait = std::chrono::seconds(20);
  tavo::launcher::test::LogCapture log;
  auto app = rig.makeApp();
  app->start();
  ASSERT_TRUE(test::processUntil([&] { return running(*app); }));
  auto server = app->watcher().getProcess();

  QElapsedTimer timer;
  timer.start();
  app->window()->close();
  EXPECT_LT(timer.elapsed(), 500) << "the first close waited for the answer";
  ASSERT_TRUE(
      test::processUntil([&] { return rig.requests().find("POST /api/system/shutdown") != std::string::npos; }));
  EXPECT_EQ(rig.quits, 0);

  timer.restart();
  app->window()->close();
  EXPECT_EQ(rig.quits, 1);
  app->stop();
  EXPECT_LT(timer.elapsed(), 2000) << "the second close waited for the request in flight";
  EXPECT_EQ(server->waitFor(std::chrono::seconds(2)), 137) << "ended forcibly";
  const auto text = log.text();
  const std::string end = "Destroying process and exiting";
  EXPECT_NE(text.find(end), std::string::npos) << text;
  EXPECT_EQ(text.find(end), text.rfind(end)) << "said once";
}

TEST(LauncherAppTest, ServerThatEndsOnRequestEndsTheLauncher) {
  test::LauncherRig rig("startline\nshutdown 204\nwait\n");
  auto app = rig.makeApp();
  app->start();
  ASSERT_TRUE(test::processUntil([&] { return running(*app); }));
  app->window()->close();
  ASSERT_TRUE(test::processUntil([&] { return rig.quits == 1; }));
  EXPECT_TRUE(app->watcher().hasEndedGracefully());
  app->window()->close();  // "Server already terminated": no second request, no second quit
  EXPECT_EQ(rig.quits, 1);
}

// The application's own quit on the real window: counting calls of an injected one cannot see a window that
// refuses to close and so cancels the quit. The event loop must end by itself within the window.
TEST(LauncherAppTest, OneCloseEndsTheServerAndThenTheEventLoop) {
  test::LauncherRig rig("startline\nshutdown 204\nwait\n");
  rig.realQuit = true;
  auto app = rig.makeApp();
  app->start();
  ASSERT_TRUE(test::processUntil([&] { return running(*app); }));
  auto server = app->watcher().getProcess();
  EXPECT_EQ(test::closeOnceAndRun(*app), 0) << "the launcher still ran 30 s after the close";
  EXPECT_TRUE(app->watcher().hasEndedGracefully());
  EXPECT_EQ(server->waitFor(std::chrono::seconds(5)), 0) << "the server ended on the request";
}

}  // namespace
}  // namespace tavo::launcher::ui
