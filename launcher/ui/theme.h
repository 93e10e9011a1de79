#pragma once

#include <QString>
#include <QStringList>

#include "core/logging.h"

class QDialog;
class QMessageBox;
class QAbstractButton;
class QWidget;

namespace tavo::launcher::ui {

// The launcher's look: the dark style sheet from the built-in resources and style classes, which the sheet
// selects as the QStringList property "class" ([class~="card"]).
constexpr const char* kStyleSheetResource = ":/dark-theme.css";

// Registers the built-in resources (icon, logo, style sheet); every reader calls it first.
void ensureResources();

// The style sheet's text, empty when the resource is missing.
QString themeStyleSheet();
// The main window's style sheet from `resource`; when it is missing, empty with the warning
// "Could not load stylesheet: /dark-theme.css" (the resource's path), and the window keeps the default look.
QString loadStyleSheet(const core::Logger& logger, const QString& resource = kStyleSheetResource);

QStringList styleClasses(const QWidget* widget);
bool hasStyleClass(const QWidget* widget, const QString& name);
// Each adds or removes a class at most once and refreshes the widget's look.
void addStyleClass(QWidget* widget, const QString& name);
void removeStyleClass(QWidget* widget, const QString& name);
// Sets a plain property the sheet selects on ("state" = "ok") and refreshes the look.
void setStyleState(QWidget* widget, const char* property, const QString& value);

// A dialog in the theme: the style sheet and the class "container", each once.
void applyTheme(QWidget* dialog);
// The button gets the class "primary" and becomes the default (Enter); nothing when the box does not show it.
void markPrimary(QMessageBox* box, QAbstractButton* button);

}  // namespace tavo::launcher::ui
