#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "launcher/ui/launcher_app.h"
#include "launcher/ui/main_window.h"
#include "launcher/ui/ui_test_support.h"
#include "launcher/update_test_support.h"
#include "testing/fake_update_host.h"

namespace tavo::launcher::ui {
namespace {

// Names of the windows shown, however briefly.
class ShownWindows final : public QObject {
 public:
  ShownWindows() { QApplication::instance()->installEventFilter(this); }
  ~ShownWindows() override { QApplication::instance()->removeEventFilter(this); }
  QStringList names;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (event->type() == QEvent::Show && widget != nullptr && widget->isWindow()) names << widget->objectName();
    return false;
  }
};

// The launcher over the fake server, posing as Windows so that the automatic update is offered, against the
// loopback update host.
struct UpdateRig : test::LauncherRig {
  UpdateRig() : LauncherRig("startline\nshutdown 204\nwait\n") {
    system.os = "Windows 11";
    std::filesystem::create_directories(scratch.path() / "home" / "AppData" / "Local");  // its user-data root
    launcher::test::updateKey().writePublic(scratch.path() / "app" / "update.pem");
    auto archive = launcher::test::makeZip(scratch.path() / "u.zip", {{"update.txt", "new"}});
    host.setArchive(archive);
    host.setFeed(host.feedFor("2.5.0", "1.0", "/u.zip", launcher::test::updateKey().signBase64(archive)));
    settings = {{"launcher.update-host", host.url()}, {"launcher.update-key", "update.pem"}};
    std::filesystem::create_directories(scratch.path() / "staging");
    update.stagingRoot = scratch.path() / "staging";
  }
  int starts() const {
    int count = 0;
    std::ifstream(scratch.path() / "script.count") >> count;
    return count;
  }
  tavo::testing::FakeUpdateHost host;
};

TEST(UpdateFlowTest, DownloadAutomaticallyInstallsWhileTheServerIsStoppedAndStartsItAgain) {
  UpdateRig rig;
  ShownWindows shown;
  QString content;
  QStringList buttons;
  test::ModalScript script({[&](QWidget* modal) {
    auto* box = static_cast<QMessageBox*>(modal);
    content = box->informativeText();
    for (auto* button : box->buttons()) buttons << button->text();
    test::pressKey(box, Qt::Key_Return);
  }});
  auto app = rig.makeApp();
  app->start();
  ASSERT_TRUE(test::processUntil([&] {
    return rig.starts() >= 2 && app->watcher().runningProperty().get() &&
           std::filesystem::exists(rig.scratch.path() / "app" / "update.txt");
  }));
  EXPECT_TRUE(script.done());
  EXPECT_EQ(content,
            "A new version of TavoSuite is available.\n\nCurrent: v1.3.2.1\nLatest: v2.5.0\n\nHow would you like to "
            "proceed?");
  EXPECT_EQ(buttons, (QStringList{"Download Automatically", "Open Downloads Page", "Ignore"}));
  EXPECT_TRUE(shown.names.contains("downloadProgressDialog"));
  EXPECT_TRUE(test::processUntil([] {
    for (auto* window : QApplication::topLevelWidgets()) {
      if (window->objectName() == "downloadProgressDialog" && window->isVisible()) return false;
    }
    return true;
  }));
  EXPECT_TRUE(app->window()->isVisible());
  EXPECT_EQ(rig.host.requestLines(), (std::vector<std::string>{"GET /info.xml", "GET /u.zip"}))
      << "one check per launcher run, none after the restart";
  EXPECT_TRUE(std::filesystem::is_empty(rig.scratch.path() / "staging"));
  app->stop();
}

TEST(UpdateFlowTest, OpenDownloadsPageOnLinuxAndTheServerKeepsRunning) {
  UpdateRig rig;
  rig.system.os = "Linux";
  test::ModalScript script({[&](QWidget* modal) { test::pressKey(modal, Qt::Key_Return); }});
  auto app = rig.makeApp();
  app->start();
  ASSERT_TRUE(test::processUntil([&] { return !rig.opened.empty(); }));
  EXPECT_EQ(rig.opened, std::vector<std::string>{"https://www.tavosuite.example/download"});
  EXPECT_EQ(rig.starts(), 1);
  EXPECT_TRUE(app->watcher().runningProperty().get());
  app->stop();
}

}  // namespace
}  // namespace tavo::launcher::ui
