/*
 * Checks the window against a real watcher object whose properties the tests set by hand, so no
 * server process is needed. The fixture builds the window through the application object, which
 * brings in the real address and log-folder lookups, while the rig records opened pages and
 * folders. The last two tests do without the fixture because they need a missing folder or a
 * failing opener, and they answer the resulting modal box with a script.
 */
#include "launcher/ui/main_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "launcher/ui/theme.h"
#include "launcher/ui/ui_test_support.h"

namespace tavo::launcher::ui {
namespace {

// A window over a watcher that is not started: the test plays the watcher's state changes itself.
class MainWindowTest : public ::testing::Test {
 protected:
  // The data folder is stored before `buildWindow`, because the window receives its log folder
  // when it is built. Of the five addresses only two may end up as links, which
  // `LinksFollowThePortAndOpenWhatTheyShow` relies on.
  MainWindowTest() {
    rig_.addresses = {"127.0.0.1", "192.168.1.10", "10.0.0.5", "192.168.56.1", "192.168.7.7"};
    rig_.store.node(Config::kNodePath).put("userDataDirectory", (rig_.scratch.path() / "data").string());
    app_ = rig_.makeApp();
    window_ = app_->buildWindow();
    window_->show();
  }

  ServerWatcher& watcher() { return app_->watcher(); }
  template <typename T>
  T* find(const char* name) {
    return test::child<T>(window_.get(), name);
  }
  // Asks whether the widget would be visible if the window were, so the answer reflects the
  // window's own hiding and showing and not the state of the screen.
  bool shown(const char* name) { return find<QWidget>(name)->isVisibleTo(window_.get()); }

  // The order of these members matters: they are destroyed in reverse, so the window unsubscribes
  // while the application's watcher still exists, and the application goes before the rig it was
  // made from.
  test::LauncherRig rig_;
  std::unique_ptr<LauncherApp> app_;
  std::unique_ptr<MainWindow> window_;
};

// Sets the four properties per row and checks the widgets directly afterwards without running the
// event loop, so a change made on the GUI thread has to reach the window within `set`.
TEST_F(MainWindowTest, ShowsEachWatcherStateWithoutRebuilding) {
  struct Case {
    const char* status;
    bool running;
    bool error;
    bool restartRequired;
    const char* cardState;
    bool cardsShown;
    bool launchShown;
    bool launchEnabled;
  };
  // The rows run on one window, so each also tests the change from the row before: the third must
  // hide the cards that the second showed. In the fourth, running and error are both true, so the
  // cards stay while the status card turns to `error`. In the last, Restart replaces Launch GUI,
  // which is also disabled because nothing runs.
  const Case cases[] = {
      {"Loading...", false, false, false, "ok", false, true, false},
      {"TavoSuite is running.", true, false, false, "ok", true, true, true},
      {"Boom", false, true, false, "error", false, true, false},
      {"Shutting down forcefully...", true, true, false, "error", true, true, true},
      {"Your database file is corrupted.", false, true, true, "error", false, false, false},
  };
  auto* status = find<QLabel>("statusCard");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    watcher().runningProperty().set(c.running);
    watcher().errorProperty().set(c.error);
    watcher().restartRequiredProperty().set(c.restartRequired);
    watcher().statusProperty().set(c.status);
    EXPECT_EQ(status->text(), c.status);
    EXPECT_EQ(status->property("state").toString(), c.cardState);
    EXPECT_EQ(shown("addressCard"), c.cardsShown);
    EXPECT_EQ(shown("certificateCard"), c.cardsShown);
    EXPECT_EQ(shown("launchGuiButton"), c.launchShown);
    EXPECT_EQ(shown("restartButton"), c.restartRequired);
    EXPECT_EQ(find<QPushButton>("launchGuiButton")->isEnabled(), c.launchEnabled);
    EXPECT_EQ(find<QLabel>("statusCard"), status) << "the same card throughout";
  }
}

TEST_F(MainWindowTest, FixedSizeCogAndStyleClasses) {
  EXPECT_EQ(window_->size(), QSize(420, 560));
  // Equal minimum and maximum are what makes the window impossible to resize.
  EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
  auto* cog = find<QPushButton>("settingsButton");
  EXPECT_EQ(cog->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(cog->toolTip(), "Settings");
  // The lists are compared in order, so the order of the `addStyleClass` calls in the header
  // counts as well.
  EXPECT_EQ(styleClasses(cog), (QStringList{"icon-button", "settings-button"}));
  auto* glyph = MainWindow::createCogIcon();
  EXPECT_EQ(glyph->text(), QString::fromUtf8("\u2699"));
  EXPECT_TRUE(hasStyleClass(glyph, "icon-glyph"));
  // A label from `createCogIcon` has no parent, so whoever calls it has to delete it or place it
  // in a layout.
  delete glyph;
  EXPECT_TRUE(hasStyleClass(find<QPushButton>("launchGuiButton"), "primary"));
  EXPECT_FALSE(hasStyleClass(find<QPushButton>("openLogsButton"), "primary"));
  EXPECT_FALSE(window_->styleSheet().isEmpty());
}

TEST_F(MainWindowTest, LinksFollowThePortAndOpenWhatTheyShow) {
  EXPECT_EQ(window_->findChild<QLabel*>("localLink2"), nullptr) << "two home-network addresses at most";
  // Changing the port alone is expected to update both the local links and the watcher's frontend
  // URL.
  watcher().actualHttpsPortProperty().set(8444);
  auto* local = find<QLabel>("localLink1");
  EXPECT_TRUE(local->text().contains("https://192.168.56.1:8444"));
  EXPECT_TRUE(find<QLabel>("frontendLink")->text().contains("https://localhost:8444"));
  // Signals are emitted directly in place of mouse clicks. A local link opens the address it is
  // handed, whereas the frontend link must disregard its argument, so `ignored` may not show up
  // among the opened pages.
  emit local->linkActivated("https://192.168.56.1:8444");
  emit find<QLabel>("frontendLink")->linkActivated("ignored");
  // The server is not running, so the button is disabled and `click()` would do nothing; it is
  // enabled by hand to reach its handler.
  find<QPushButton>("launchGuiButton")->setEnabled(true);
  find<QPushButton>("launchGuiButton")->click();
  emit find<QLabel>("faqLink")->linkActivated("faq");
  // Four openings in the order made: local link, frontend link, Launch GUI and FAQ. The FAQ entry
  // is the full address and not the `faq` placeholder from the label.
  EXPECT_EQ(rig_.opened,
            (std::vector<std::string>{"https://192.168.56.1:8444", "https://localhost:8444", "https://localhost:8444",
                                      "https://docs.tavosuite.example/misc/troubleshooting.html"
                                      "#i-can-t-access-tavosuite-in-my-browser-your-connection-is-not-private"}));
  find<QPushButton>("openLogsButton")->click();
  ASSERT_EQ(rig_.openedFolders.size(), 1u);
  EXPECT_EQ(rig_.openedFolders[0], rig_.scratch.path() / "data" / "logs");
}

TEST(MainWindowLogFolderTest, WithoutALogFolderTheButtonIsOffAndOneErrorShows) {
  test::LauncherRig rig;
  rig.system.home.reset();  // no default folder, none configured
  auto app = rig.makeApp();
  QString shownText;
  // The script has to exist before the box appears, because a modal box blocks in its own event
  // loop until something closes it.
  test::ModalScript script({[&](QWidget* modal) {
    shownText = static_cast<QMessageBox*>(modal)->informativeText();
    modal->close();
  }});
  auto window = app->buildWindow();
  EXPECT_FALSE(test::child<QPushButton>(window.get(), "openLogsButton")->isEnabled());
  // Waits for the box to be gone too, not just for the script to have run, so no nested event loop
  // is left when the locals are destroyed.
  EXPECT_TRUE(test::processUntil([&] { return script.done() && QApplication::activeModalWidget() == nullptr; }));
  EXPECT_TRUE(shownText.startsWith("Could not determine the log folder location."));
}

// The exception from the opener must not escape from the click; it has to turn into a dialog that
// names the folder.
TEST(MainWindowLogFolderTest, AFolderThatCannotBeOpenedGivesThePlainError) {
  test::LauncherRig rig;
  rig.store.node(Config::kNodePath).put("userDataDirectory", (rig.scratch.path() / "data").string());
  auto app = rig.makeApp();
  auto window = app->buildWindow();
  QString shownText;
  // Starts non-empty, so that the final check for an empty sheet passes only if the script really
  // read it from a dialog.
  QString sheet = "unset";
  test::ModalScript script({[&](QWidget* modal) {
    shownText = static_cast<QMessageBox*>(modal)->informativeText();
    sheet = modal->styleSheet();
    modal->close();
  }});
  // The default opener of a rig records; this one fails as a missing xdg-open would.
  LauncherEnvironment failing(rig.system, rig.store.node(Config::kNodePath), rig.processes,
                              LauncherSettings::fromEntries({}), rig.delays);
  // Throws on every call; the expected message names the folder and leaves out the exception's
  // text.
  failing.openFolder = [](const std::filesystem::path&) { throw std::runtime_error("no opener"); };
  failing.listAddresses = [] { return std::vector<std::string>{}; };
  // Replaces the default, which would tell the test's own QApplication to exit.
  failing.quitApplication = [] {};
  LauncherApp failingApp(std::move(failing));
  auto failingWindow = failingApp.buildWindow();
  test::child<QPushButton>(failingWindow.get(), "openLogsButton")->click();
  EXPECT_TRUE(test::processUntil([&] { return script.done() && QApplication::activeModalWidget() == nullptr; }));
  EXPECT_EQ(shownText, QString::fromStdString("Could not open the log folder:\n" +
                                              (rig.scratch.path() / "data" / "logs").string()));
  EXPECT_TRUE(sheet.isEmpty()) << "the plain dialog has no theme";
}

}  // namespace
}  // namespace tavo::launcher::ui
