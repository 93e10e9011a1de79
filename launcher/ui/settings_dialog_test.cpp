#include "launcher/ui/settings_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "launcher/ui/theme.h"
#include "launcher/ui/ui_test_support.h"

namespace tavo::launcher::ui {
namespace {

class SettingsDialogTest : public ::testing::Test {
 protected:
  SettingsDialogTest() {
    auto& node = rig_.store.node(Config::kNodePath);
    node.put("userDataDirectory", (rig_.scratch.path() / "data").string());
    // The defaults, as a first opening sees them; these tests start no server.
    node.remove("httpPort");
    node.remove("httpsPort");
    app_ = rig_.makeApp();
  }
  // Opens the dialog; `edit` runs while it shows, then presses Save when `save` is set, else Cancel.
  void run(const std::function<void(QWidget*)>& edit, bool save, std::deque<test::ModalScript::Step> after = {}) {
    std::deque<test::ModalScript::Step> steps{[&, save](QWidget* dialog) {
      edit(dialog);
      dialog->findChild<QPushButton*>(save ? "saveButton" : "cancelButton")->click();
    }};
    for (auto& step : after) steps.push_back(std::move(step));
    test::ModalScript script(std::move(steps));
    SettingsDialog::show(nullptr, app_->config(), app_->watcher(), "Linux",
                         [this](QWidget*, const std::optional<std::filesystem::path>& start) {
                           chooserStart_ = start;
                           return chosen_;
                         });
  }
  static void type(QWidget* dialog, const char* field, const QString& text) {
    dialog->findChild<QLineEdit*>(field)->setText(text);
  }
  static bool saveEnabled(QWidget* dialog) { return dialog->findChild<QPushButton*>("saveButton")->isEnabled(); }
  static bool invalid(QWidget* dialog, const char* field) {
    return hasStyleClass(dialog->findChild<QLineEdit*>(field), "invalid");
  }

  test::LauncherRig rig_;
  std::unique_ptr<LauncherApp> app_;
  std::optional<QString> chosen_;
  std::optional<std::filesystem::path> chooserStart_ = std::filesystem::path("unset");
};

TEST_F(SettingsDialogTest, SaveFollowsEveryKeystroke) {
  run(
      [](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Settings");
        EXPECT_FALSE(saveEnabled(dialog)) << "nothing changed";
        type(dialog, "httpPortField", "80801");
        EXPECT_TRUE(invalid(dialog, "httpPortField"));
        EXPECT_FALSE(saveEnabled(dialog));
        for (const char* bad : {"0", "-1", "65536", "80a", "", "   "}) {
          type(dialog, "httpPortField", bad);
          EXPECT_TRUE(invalid(dialog, "httpPortField")) << bad;
          EXPECT_FALSE(saveEnabled(dialog)) << bad;
        }
        type(dialog, "httpPortField", "8080");
        EXPECT_FALSE(invalid(dialog, "httpPortField"));
        EXPECT_FALSE(saveEnabled(dialog)) << "back to the opened value";
        type(dialog, "httpPortField", "08080");
        EXPECT_TRUE(saveEnabled(dialog)) << "texts differ";
        type(dialog, "httpPortField", "+8080");
        EXPECT_TRUE(saveEnabled(dialog));
        type(dialog, "userDataDirectoryField", "   ");
        EXPECT_TRUE(invalid(dialog, "userDataDirectoryField"));
        EXPECT_FALSE(saveEnabled(dialog));
      },
      false);
  EXPECT_EQ(app_->config().httpPortProperty().get(), 8080) << "Cancel stores nothing";
}

TEST_F(SettingsDialogTest, SaveStoresTrimmedValuesAndAsksForARestartOnlyWhileRunning) {
  auto& node = rig_.store.node(Config::kNodePath);
  run(
      [](QWidget* dialog) {
        type(dialog, "httpPortField", " 8081 ");
        type(dialog, "userDataDirectoryField", "  /not/yet/there  ");
      },
      true);
  EXPECT_EQ(node.get("httpPort"), "8081");
  EXPECT_EQ(node.get("httpsPort"), std::nullopt) << "unchanged values write nothing";
  EXPECT_EQ(node.get("userDataDirectory"), "/not/yet/there");

  app_->watcher().runningProperty().set(true);
  QString question;
  run([](QWidget* dialog) { type(dialog, "httpsPortField", "8444"); }, true, {[&](QWidget* modal) {
        question = static_cast<QMessageBox*>(modal)->text() + "|" + modal->windowTitle();
        static_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
      }});
  EXPECT_EQ(question, "Settings were updated. Restart the server to apply changes now?|Restart TavoSuite?");
  EXPECT_EQ(node.get("httpsPort"), "8444");
}

TEST_F(SettingsDialogTest, StoredOutOfRangeValuesOpenMarked) {
  app_->config().httpPortProperty().set(0);
  run(
      [](QWidget* dialog) {
        EXPECT_TRUE(invalid(dialog, "httpPortField"));
        EXPECT_FALSE(invalid(dialog, "httpsPortField"));
        EXPECT_FALSE(saveEnabled(dialog));
      },
      false);
}

TEST_F(SettingsDialogTest, BrowseAndResetToDefault) {
  std::filesystem::create_directories(rig_.scratch.path() / "data");
  chosen_ = QString::fromStdString((rig_.scratch.path() / "picked").string());
  run(
      [&](QWidget* dialog) {
        dialog->findChild<QPushButton*>("browseButton")->click();
        EXPECT_EQ(chooserStart_, rig_.scratch.path() / "data") << "the field's folder exists";
        EXPECT_EQ(dialog->findChild<QLineEdit*>("userDataDirectoryField")->text(), *chosen_);
        type(dialog, "userDataDirectoryField", "/missing/folder");
        chosen_.reset();
        dialog->findChild<QPushButton*>("browseButton")->click();
        EXPECT_EQ(chooserStart_, std::nullopt);
        EXPECT_EQ(dialog->findChild<QLineEdit*>("userDataDirectoryField")->text(), "/missing/folder");
        dialog->findChild<QPushButton*>("resetButton")->click();
        EXPECT_EQ(dialog->findChild<QLineEdit*>("userDataDirectoryField")->text().toStdString(),
                  app_->config().defaultUserDataDirectory());
      },
      false);
}

}  // namespace
}  // namespace tavo::launcher::ui
