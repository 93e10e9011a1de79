#pragma once

#include <QDialog>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "launcher/settings_validation.h"

class QLineEdit;
class QPushButton;

namespace tavo::launcher {
class Config;
class ServerWatcher;
}  // namespace tavo::launcher

namespace tavo::launcher::ui {

// The dialog in which the user edits the two ports and the user-data folder: fields are checked as they are
// typed, Save takes only a valid change, and a running server is offered a restart with the new values.
class SettingsDialog final : public QDialog {
 public:
  // Picks a folder, starting at the given one when there is one; nullopt when the user cancels.
  using FolderChooser =
      std::function<std::optional<QString>(QWidget* owner, const std::optional<std::filesystem::path>& start)>;

  // Builds the dialog from the settings as they are now, runs it and applies Save. GUI thread.
  static void show(QWidget* owner, Config& config, ServerWatcher& watcher, const std::string& osName,
                   FolderChooser chooser);

  // Marks or unmarks a field with the style class "invalid".
  static void toggleInvalid(QWidget* field, bool invalid);

 private:
  SettingsDialog(QWidget* owner, Config& config, const std::string& osName, FolderChooser chooser);
  void revalidate();
  void save(Config& config, ServerWatcher& watcher);

  const std::string osName_;
  const SettingsSnapshot opened_;
  FolderChooser chooser_;
  QLineEdit* httpPort_ = nullptr;
  QLineEdit* httpsPort_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QPushButton* save_ = nullptr;
};

// The system's folder chooser.
std::optional<QString> chooseFolderWithSystemDialog(QWidget* owner, const std::optional<std::filesystem::path>& start);

}  // namespace tavo::launcher::ui
