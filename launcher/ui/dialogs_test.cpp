/*
 * Checks the Qt dialogs and the theme helpers against real widgets. Since asking a question blocks
 * until the dialog is answered, each dialog test first sets up a test::ModalScript whose step
 * receives the open dialog and answers or closes it. What a step reads goes into locals captured
 * by reference, which are compared once the call has returned. The theme tests need no script, as
 * they call the helpers directly.
 */
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

#include "input/testing/captured_log.h"
#include "launcher/ui/qt_dialogs.h"
#include "launcher/ui/theme.h"
#include "launcher/ui/ui_test_support.h"

namespace tavo::launcher::ui {
namespace {

TEST(QtDialogsTest, KillQuestionIgnoresTheFrameAndTakesEnterAsIgnore) {
  QtLauncherDialogs dialogs;
  struct Seen {
    QString title, header, content;
    QStringList buttons;
    bool stillOpenAfterClose = false;
    bool ignoreIsPrimary = false;
  } seen;
  test::ModalScript script({[&](QWidget* modal) {
    auto* box = static_cast<QMessageBox*>(modal);
    seen.title = box->windowTitle();
    seen.header = box->text();
    seen.content = box->informativeText();
    for (auto* button : box->buttons()) seen.buttons << button->text();
    // The question must be answered by a button, so a close through the frame is expected to leave
    // it open; the key press further down is what ends it.
    box->close();
    seen.stillOpenAfterClose = box->isVisible();
    // Ignore has to be both styled primary and the default button: the style is only looks, while
    // the default button is what Return presses, giving the answer false.
    seen.ignoreIsPrimary = hasStyleClass(box->findChild<QPushButton*>("ignoreButton"), "primary") &&
                           box->defaultButton() == box->findChild<QPushButton*>("ignoreButton") &&
                           !hasStyleClass(box->findChild<QPushButton*>("stopButton"), "primary");
    test::pressKey(box, Qt::Key_Return);
  }});
  EXPECT_EQ(dialogs.askIfExistingInstanceShouldBeKilled("process id: 12"), false);
  EXPECT_EQ(seen.title, "TavoSuite Already Running");
  EXPECT_EQ(seen.header, "TavoSuite Already Running");
  EXPECT_EQ(seen.content, "process id: 12");
  EXPECT_EQ(seen.buttons, (QStringList{"Stop running instance", "Ignore", "Check again"}));
  EXPECT_TRUE(seen.stillOpenAfterClose);
  EXPECT_TRUE(seen.ignoreIsPrimary);
}

TEST(QtDialogsTest, KillQuestionAnswersOfTheOtherButtons) {
  QtLauncherDialogs dialogs;
  // Three outcomes share one optional: true for stopping, false for ignoring, and empty for
  // checking again, which keeps the last apart from a refusal.
  for (auto [name, answer] :
       {std::pair{"stopButton", std::optional<bool>(true)}, std::pair{"ignoreButton", std::optional<bool>(false)},
        std::pair{"checkAgainButton", std::optional<bool>()}}) {
    test::ModalScript script({[name = name](QWidget* modal) { modal->findChild<QPushButton*>(name)->click(); }});
    EXPECT_EQ(dialogs.askIfExistingInstanceShouldBeKilled("x"), answer) << name;
  }
}

TEST(QtDialogsTest, UpdateQuestionButtonsPrimaryAndAnswers) {
  QtLauncherDialogs dialogs;
  struct Case {
    bool automatic;
    const char* press;  // a button's name, or "enter"
    std::optional<bool> answer;
    QStringList buttons;
  };
  const QStringList all{"Download Automatically", "Open Downloads Page", "Ignore"};
  const QStringList pageOnly{"Open Downloads Page", "Ignore"};
  // Enter's answer depends on what is offered: with the automatic download it gives true, without
  // it the downloads page takes over and gives false. Ignore is an empty optional in both layouts.
  const Case cases[] = {
      {true, "enter", true, all},
      {true, "openDownloadsPageButton", false, all},
      {true, "ignoreButton", std::nullopt, all},
      {false, "enter", false, pageOnly},
      {false, "ignoreButton", std::nullopt, pageOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.press) + (c.automatic ? " automatic" : " page only"));
    QString title, header, content;
    QStringList buttons;
    bool stillOpenAfterClose = false;
    test::ModalScript script({[&](QWidget* modal) {
      auto* box = static_cast<QMessageBox*>(modal);
      title = box->windowTitle();
      header = box->text();
      content = box->informativeText();
      for (auto* button : box->buttons()) buttons << button->text();
      box->close();
      stillOpenAfterClose = box->isVisible();
      if (std::string(c.press) == "enter") {
        test::pressKey(box, Qt::Key_Return);
      } else {
        box->findChild<QPushButton*>(c.press)->click();
      }
    }});
    EXPECT_EQ(dialogs.askShouldDownloadNewVersion("the question", c.automatic), c.answer);
    EXPECT_EQ(title, "TavoSuite Update");
    EXPECT_EQ(header, "Update available");
    EXPECT_EQ(content, "the question");
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_TRUE(stillOpenAfterClose);
  }
}

TEST(QtDialogsTest, ErrorDialogClosesThroughItsFrame) {
  QtLauncherDialogs dialogs;
  QString title;
  bool themed = false;
  test::ModalScript script({[&](QWidget* modal) {
    title = modal->windowTitle();
    themed = hasStyleClass(modal, "container") && !modal->styleSheet().isEmpty();
    // Unlike the two questions, an error needs no answer, so closing through the frame must end
    // the dialog; otherwise showError() would not return.
    modal->close();
  }});
  dialogs.showError("It broke");
  EXPECT_EQ(title, "Error");
  EXPECT_TRUE(themed);
}

TEST(ThemeTest, AMissingStyleSheetIsWarnedOfAndLeavesTheDefaultLook) {
  input::testing::CapturedLog log;
  const core::Logger logger("launcher.GUI");
  // The control case: the default sheet loads without a warning, so the single warning found later
  // belongs to the missing path. The logged path drops the leading colon of Qt's resource
  // notation.
  EXPECT_EQ(loadStyleSheet(logger), themeStyleSheet());
  EXPECT_FALSE(themeStyleSheet().isEmpty());
  EXPECT_TRUE(log.matching("Could not load stylesheet").empty());
  EXPECT_TRUE(loadStyleSheet(logger, ":/dark-theme.css.missing").isEmpty());
  EXPECT_EQ(log.matching("Could not load stylesheet"),
            std::vector<std::string>{"Could not load stylesheet: /dark-theme.css.missing"});
}

TEST(ThemeTest, ApplyingTwiceAddsNothingAndMarkingAnAbsentButtonChangesNothing) {
  QMessageBox box;
  applyTheme(&box);
  applyTheme(&box);
  EXPECT_EQ(styleClasses(&box), QStringList{"container"});
  EXPECT_EQ(box.styleSheet(), themeStyleSheet());
  auto* ok = box.addButton(QMessageBox::Ok);
  // This button does not belong to the box, so markPrimary() is expected to leave its classes
  // alone; the box's own button gets the class once, even when marked twice.
  QPushButton stranger("elsewhere");
  markPrimary(&box, &stranger);
  EXPECT_TRUE(styleClasses(&stranger).isEmpty());
  markPrimary(&box, ok);
  markPrimary(&box, ok);
  EXPECT_EQ(styleClasses(ok), QStringList{"primary"});
  EXPECT_EQ(box.defaultButton(), ok);
}

}  // namespace
}  // namespace tavo::launcher::ui
