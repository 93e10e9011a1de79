#include "launcher/ui/qt_dialogs.h"

#include <QMessageBox>
#include <QPushButton>

#include "launcher/ui/theme.h"

namespace tavo::launcher::ui {
namespace {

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

void QtLauncherDialogs::showPlainError(const std::string& message) {
  showErrorBox(message, false);
}

std::optional<bool> QtLauncherDialogs::askIfExistingInstanceShouldBeKilled(const std::string& content) {
  QMessageBox box(QMessageBox::Question, "Failed to start TavoSuite", "TavoSuite Already Running");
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
  markPrimary(&box, stop);
  box.exec();
  if (box.clickedButton() == stop) return true;
  if (box.clickedButton() == ignore) return false;
  return std::nullopt;
}

}  // namespace tavo::launcher::ui
