#include "launcher/ui/settings_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "launcher/config.h"
#include "launcher/file_helper.h"
#include "launcher/server_watcher.h"
#include "launcher/ui/theme.h"

namespace tavo::launcher::ui {

std::optional<QString> chooseFolderWithSystemDialog(QWidget* owner, const std::optional<std::filesystem::path>& start) {
  auto chosen = QFileDialog::getExistingDirectory(owner, "Select user data directory",
                                                  start ? QString::fromStdString(start->string()) : QString());
  if (chosen.isEmpty()) return std::nullopt;
  return QFileInfo(chosen).absoluteFilePath();
}

void SettingsDialog::toggleInvalid(QWidget* field, bool invalid) {
  if (invalid) {
    addStyleClass(field, "invalid");
  } else {
    removeStyleClass(field, "invalid");
  }
}

SettingsDialog::SettingsDialog(QWidget* owner, Config& config, const std::string& osName, FolderChooser chooser)
    : QDialog(owner),
      osName_(osName),
      opened_{config.httpPortProperty().get(), config.httpsPortProperty().get(),
              config.userDataDirectoryProperty().get()},
      chooser_(std::move(chooser)) {
  setObjectName("settingsDialog");
  setWindowTitle("Settings");
  setModal(true);
  applyTheme(this);
  addStyleClass(this, "settings-dialog");

  httpPort_ = new QLineEdit(QString::number(opened_.httpPort));
  httpPort_->setObjectName("httpPortField");
  httpPort_->setPlaceholderText("e.g. 8080");
  httpsPort_ = new QLineEdit(QString::number(opened_.httpsPort));
  httpsPort_->setObjectName("httpsPortField");
  httpsPort_->setPlaceholderText("e.g. 8443");
  folder_ = new QLineEdit(QString::fromStdString(opened_.userDataDirectory));
  folder_->setObjectName("userDataDirectoryField");
  folder_->setPlaceholderText(QString::fromStdString("e.g. " + config.defaultUserDataDirectory()));
  auto* browse = new QPushButton("...");
  browse->setObjectName("browseButton");
  browse->setToolTip("Choose directory");
  browse->setAutoDefault(false);
  auto* reset = new QPushButton("Reset to default");
  reset->setObjectName("resetButton");
  reset->setAutoDefault(false);

  auto* card = new QFrame;
  addStyleClass(card, "card");
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(12);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);
  grid->addWidget(new QLabel("HTTP port"), 0, 0);
  grid->addWidget(httpPort_, 0, 1);
  grid->addWidget(new QLabel("HTTPS port"), 1, 0);
  grid->addWidget(httpsPort_, 1, 1);
  grid->addWidget(new QLabel("User data directory"), 2, 0);
  auto* folderRow = new QHBoxLayout;
  folderRow->setSpacing(8);
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(browse);
  folderRow->addWidget(reset);
  grid->addLayout(folderRow, 2, 1);
  grid->setColumnStretch(1, 1);
  column->addLayout(grid);
  auto* note = new QLabel(
      "Changes affect server connectivity and storage location. If the server is running, you can restart it "
      "after saving.");
  note->setWordWrap(true);
  addStyleClass(note, "muted");
  column->addWidget(note);

  auto* buttons = new QDialogButtonBox;
  save_ = buttons->addButton("Save", QDialogButtonBox::AcceptRole);
  save_->setObjectName("saveButton");
  addStyleClass(save_, "primary");
  save_->setDefault(true);
  auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("cancelButton");
  cancel->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);
  layout->addWidget(card);
  layout->addWidget(buttons);

  for (auto* field : {httpPort_, httpsPort_, folder_}) {
    connect(field, &QLineEdit::textChanged, this, [this] { revalidate(); });
  }
  connect(browse, &QPushButton::clicked, this, [this] {
    auto start = resolveExistingDirectory(osName_, folder_->text().toStdString());
    if (auto picked = chooser_(this, start)) folder_->setText(*picked);
  });
  connect(reset, &QPushButton::clicked, this,
          [this, &config] { folder_->setText(QString::fromStdString(config.defaultUserDataDirectory())); });
  revalidate();
}

void SettingsDialog::revalidate() {
  bool httpValid = portValid(httpPort_->text().toStdString());
  bool httpsValid = portValid(httpsPort_->text().toStdString());
  bool folderValid = directoryPathValid(osName_, folder_->text().toStdString());
  toggleInvalid(httpPort_, !httpValid);
  toggleInvalid(httpsPort_, !httpsValid);
  toggleInvalid(folder_, !folderValid);
  bool changed = opened_.changedBy(httpPort_->text().toStdString(), httpsPort_->text().toStdString(),
                                   folder_->text().toStdString());
  save_->setEnabled(changed && httpValid && httpsValid && folderValid);
}

void SettingsDialog::save(Config& config, ServerWatcher& watcher) {
  config.httpPortProperty().set(*parsePort(httpPort_->text().toStdString()));
  config.httpsPortProperty().set(*parsePort(httpsPort_->text().toStdString()));
  config.userDataDirectoryProperty().set(trimBlanks(folder_->text().toStdString()));
  if (!watcher.runningProperty().get()) return;
  QMessageBox question(QMessageBox::Question, "Restart TavoSuite?",
                       "Settings were updated. Restart the server to apply changes now?",
                       QMessageBox::Yes | QMessageBox::No, this);
  question.setObjectName("restartQuestion");
  applyTheme(&question);
  if (question.exec() == QMessageBox::Yes) watcher.restartProcess(nullptr);
}

void SettingsDialog::show(QWidget* owner, Config& config, ServerWatcher& watcher, const std::string& osName,
                          FolderChooser chooser) {
  SettingsDialog dialog(owner, config, osName, std::move(chooser));
  if (dialog.exec() == QDialog::Accepted) dialog.save(config, watcher);
}

}  // namespace tavo::launcher::ui
