#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "core/logging.h"
#include "launcher/download_task.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavo::launcher::ui {

// The window that follows one installation: header, progress bar, the task's message and Cancel. Modal for the
// whole application but shown without waiting; it hides when the task succeeds or is cancelled, and on a failure
// hands the failure text to `showError` (which must not wait). Closing it through its frame cancels the task.
class DownloadProgressDialog final : public QDialog {
 public:
  using ErrorReporter = std::function<void(const std::string& message)>;

  // GUI thread. Throws std::invalid_argument("task") without a task. The window deletes itself once hidden.
  static DownloadProgressDialog* show(QWidget* owner, const QString& title, const QString& header,
                                      std::shared_ptr<DownloadTask> task, ErrorReporter showError);

  ~DownloadProgressDialog() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  DownloadProgressDialog(QWidget* owner, const QString& title, const QString& header,
                         std::shared_ptr<DownloadTask> task, ErrorReporter showError);
  void showProgress(double progress);
  void finished(DownloadTask::State state);
  void dismiss();

  std::shared_ptr<DownloadTask> task_;
  ErrorReporter showError_;
  QProgressBar* bar_;
  QLabel* message_;
  core::Logger logger_{"launcher.DownloadProgressDialog"};
};

}  // namespace tavo::launcher::ui
