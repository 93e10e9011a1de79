/*
 * Puts the launcher's questions and errors on screen as modal message boxes. Each question blocks
 * in `exec` and turns the clicked button into an optional bool, where an empty result stands for
 * the remaining choice. Download progress is different: its errors are posted to the event loop
 * and shown by `showError` later. As with all Qt widgets, the boxes have to be created on the GUI
 * thread.
 */
#include "launcher/ui/qt_dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <stdexcept>

#include "launcher/ui/download_progress_dialog.h"
#include "launcher/ui/theme.h"

namespace tavo::launcher::ui {
namespace {

// Title and heading both read "Error"; the message goes into the informative text below. The call
// returns only when the box is closed, while other events are still handled in the meantime.
void showErrorBox(const std::string& message, bool themed) {
  QMessageBox box(QMessageBox::Critical, QMessageBox::tr("Error"), QMessageBox::tr("Error"), QMessageBox::Ok);
  box.setObjectName("errorDialog");
  box.setInformativeText(QString::fromStdString(message));
  box.setWindowModality(Qt::ApplicationModal);
  if (themed) applyTheme(&box);
  box.exec();
}

}  // namespace

void QtLauncherDialogs::showError(const std::string& message) {
  showErrorBox(message, true);
}

// Leaves out the theme, so this box carries no style sheet of its own.
void QtLauncherDialogs::showPlainError(const std::string& message) {
  showErrorBox(message, false);
}

// Returns true for stopping the other instance, false for ignoring it and an empty value for
// "Check again". All buttons have the action role, so Qt finds no escape button and Esc does not
// dismiss the question.
std::optional<bool> QtLauncherDialogs::askIfExistingInstanceShouldBeKilled(const std::string& content) {
  QMessageBox box(QMessageBox::Question, "TavoSuite Already Running", "TavoSuite Already Running");
  box.setObjectName("killQuestion");
  box.setInformativeText(QString::fromStdString(content));
  box.setWindowModality(Qt::ApplicationModal);
  auto* stop = box.addButton("Stop running instance", QMessageBox::ActionRole);
  auto* ignore = box.addButton("Ignore", QMessageBox::ActionRole);
  auto* again = box.addButton("Check again", QMessageBox::ActionRole);
  stop->setObjectName("stopButton");
  ignore->setObjectName("ignoreButton");
  again->setObjectName("checkAgainButton");
  applyTheme(&box);
  // Enter leaves the other server alone: it may be someone else's.
  markPrimary(&box, ignore);
  box.exec();
  if (box.clickedButton() == stop) return true;
  if (box.clickedButton() == ignore) return false;
  return std::nullopt;
}

// Returns true for the automatic download and false for the downloads page. Ignore gives an empty
// value, so callers must not treat empty and false alike. Without `automaticOffered` the first
// button is missing and true cannot be returned.
std::optional<bool> QtLauncherDialogs::askShouldDownloadNewVersion(const std::string& content, bool automaticOffered) {
  QMessageBox box(QMessageBox::Question, "TavoSuite Update", "Update available");
  box.setObjectName("updateQuestion");
  box.setInformativeText(QString::fromStdString(content));
  box.setWindowModality(Qt::ApplicationModal);
  QPushButton* automatic = nullptr;
  if (automaticOffered) {
    automatic = box.addButton("Download Automatically", QMessageBox::ActionRole);
    automatic->setObjectName("downloadAutomaticallyButton");
  }
  auto* page = box.addButton("Open Downloads Page", QMessageBox::ActionRole);
  auto* ignore = box.addButton("Ignore", QMessageBox::ActionRole);
  page->setObjectName("openDownloadsPageButton");
  ignore->setObjectName("ignoreButton");
  applyTheme(&box);
  // The preferred choice is the automatic download if it is offered, else the downloads page.
  markPrimary(&box, automatic != nullptr ? automatic : page);
  box.exec();
  // The null check is needed because `clickedButton()` is null when no button was clicked. Without
  // it, null would equal the missing button and count as consent to the download.
  if (automatic != nullptr && box.clickedButton() == automatic) return true;
  if (box.clickedButton() == page) return false;
  return std::nullopt;
}

// Takes the first visible top-level widget in Qt's list, whose order is not defined; null when
// none is visible.
WindowHandle QtLauncherDialogs::findOwnerWindow() {
  for (auto* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) return window;
  }
  return nullptr;
}

// The error callback captures `this`, so this object has to outlive the progress window and any
// error still queued. `owner` must stand for a QWidget or be null, as `findOwnerWindow` returns
// it.
void QtLauncherDialogs::showDownloadProgress(WindowHandle owner, const std::string& title, const std::string& header,
                                             std::shared_ptr<DownloadTask> task) {
  DownloadProgressDialog::show(static_cast<QWidget*>(owner), QString::fromStdString(title),
                               QString::fromStdString(header), std::move(task), [this](const std::string& message) {
                                 // Not waiting: the box opens once the progress window's notification is over.
                                 bool posted = QMetaObject::invokeMethod(
                                     QCoreApplication::instance(), [this, message] { showError(message); },
                                     Qt::QueuedConnection);
                                 // A refused post would lose the error silently, so it is reported
                                 // to the caller as an exception.
                                 if (!posted) throw std::runtime_error("The application's event loop is gone");
                               });
}

}  // namespace tavo::launcher::ui
