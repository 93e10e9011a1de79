#include "launcher/ui/theme.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVariant>
#include <QWidget>
#include <optional>

// Resources of a static library are registered by hand, outside any namespace.
static void registerLauncherResources() {
  Q_INIT_RESOURCE(launcher);
}

namespace tavo::launcher::ui {
namespace {

void refresh(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace

void ensureResources() {
  static const bool registered = (registerLauncherResources(), true);
  (void)registered;
}

namespace {

std::optional<QString> readResource(const QString& resource) {
  ensureResources();
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

}  // namespace

QString themeStyleSheet() {
  return readResource(kStyleSheetResource).value_or(QString());
}

QString loadStyleSheet(const core::Logger& logger, const QString& resource) {
  auto sheet = readResource(resource);
  if (!sheet) {
    const QString path = resource.startsWith(':') ? resource.mid(1) : resource;
    logger.warn("Could not load stylesheet: %s", path.toStdString().c_str());
    return {};
  }
  return *sheet;
}

QStringList styleClasses(const QWidget* widget) {
  return widget->property("class").toStringList();
}

bool hasStyleClass(const QWidget* widget, const QString& name) {
  return styleClasses(widget).contains(name);
}

void addStyleClass(QWidget* widget, const QString& name) {
  auto classes = styleClasses(widget);
  if (classes.contains(name)) return;
  classes.append(name);
  widget->setProperty("class", classes);
  refresh(widget);
}

void removeStyleClass(QWidget* widget, const QString& name) {
  auto classes = styleClasses(widget);
  if (classes.removeAll(name) == 0) return;
  widget->setProperty("class", classes);
  refresh(widget);
}

void setStyleState(QWidget* widget, const char* property, const QString& value) {
  widget->setProperty(property, value);
  refresh(widget);
}

void applyTheme(QWidget* dialog) {
  if (dialog == nullptr) return;
  auto sheet = themeStyleSheet();
  if (!sheet.isEmpty() && dialog->styleSheet() != sheet) dialog->setStyleSheet(sheet);
  addStyleClass(dialog, "container");
}

void markPrimary(QMessageBox* box, QAbstractButton* button) {
  if (box == nullptr || button == nullptr || !box->buttons().contains(button)) return;
  auto* push = qobject_cast<QPushButton*>(button);
  if (push == nullptr) return;
  addStyleClass(push, "primary");
  box->setDefaultButton(push);
}

}  // namespace tavo::launcher::ui
