/*
 * Shows a DownloadTask's progress and ties the window's end to the task's end. The constructor
 * builds the widgets and registers an observer, through which progress reaches showProgress() and
 * the end state reaches finished(). The Cancel button only asks the task to stop and leaves the
 * window up until finished() is called, whereas a frame close or Escape cancels and closes at
 * once. The destructor detaches the observer.
 */
#include "launcher/ui/download_progress_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

#include "launcher/ui/theme.h"

namespace tavo::launcher::ui {
namespace {

// A fraction of 0.5 becomes step 500, so the bar moves in tenths of a percent.
constexpr int kSteps = 1000;

}  // namespace

DownloadProgressDialog* DownloadProgressDialog::show(QWidget* owner, const QString& title, const QString& header,
                                                     std::shared_ptr<DownloadTask> task, ErrorReporter showError) {
  if (!task) throw std::invalid_argument("task");
  auto* dialog = new DownloadProgressDialog(owner, title, header, std::move(task), std::move(showError));
  // Qualified because the static show() hides QDialog's member of the same name.
  dialog->QDialog::show();
  return dialog;
}

DownloadProgressDialog::DownloadProgressDialog(QWidget* owner, const QString& title, const QString& header,
                                               std::shared_ptr<DownloadTask> task, ErrorReporter showError)
    : QDialog(owner), task_(std::move(task)), showError_(std::move(showError)) {
  setObjectName("downloadProgressDialog");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  setWindowModality(Qt::ApplicationModal);

  auto* headerLabel = new QLabel(header, this);
  headerLabel->setObjectName("header");
  headerLabel->setWordWrap(true);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("progress");
  bar_->setTextVisible(false);
  bar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  showProgress(-1);
  message_ = new QLabel(this);
  message_->setObjectName("message");
  message_->setWordWrap(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancelButton");
  // Keeps Enter from pressing Cancel, which an auto-default button in a QDialog would allow.
  cancel->setAutoDefault(false);
  addStyleClass(cancel, "primary");
  connect(cancel, &QPushButton::clicked, this, [this] { task_->cancel(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel, 0, Qt::AlignRight | Qt::AlignVCenter);
  auto* content = new QVBoxLayout(this);
  content->setSpacing(12);
  content->setContentsMargins(16, 16, 16, 16);
  content->addWidget(headerLabel);
  content->addWidget(bar_);
  content->addWidget(message_);
  content->addLayout(buttons);
  content->setSizeConstraint(QLayout::SetFixedSize);  // not resizable, sized to its content
  // 420 is the full width; the layout margins of 16 on each side leave 388 for the wrapped text.
  headerLabel->setFixedWidth(420 - 32);
  message_->setFixedWidth(420 - 32);
  applyTheme(this);

  // A callback may find the window already deleted, so it goes through a QPointer, which then
  // reads as null.
  QPointer<DownloadProgressDialog> self(this);
  task_->setObserver({[self](const std::string& message, double progress) {
                        if (!self) return;
                        self->message_->setText(QString::fromStdString(message));
                        self->showProgress(progress);
                      },
                      [self](DownloadTask::State state) {
                        if (self) self->finished(state);
                      }});
  // Takes over a message the task set before the observer was attached.
  message_->setText(QString::fromStdString(task_->message()));
}

DownloadProgressDialog::~DownloadProgressDialog() {
  task_->setObserver({});
}

void DownloadProgressDialog::showProgress(double progress) {
  if (!std::isfinite(progress) || progress < 0) {
    bar_->setRange(0, 0);  // the busy animation
    return;
  }
  bar_->setRange(0, kSteps);
  // The range is set first, since setValue() ignores values outside it and the busy state has 0 to
  // 0. A progress of 0.3337 gives 334, and 1.2 is cut to 1000.
  bar_->setValue(static_cast<int>(std::lround(std::min(progress, 1.0) * kSteps)));
}

void DownloadProgressDialog::finished(DownloadTask::State state) {
  if (state == DownloadTask::State::failed) {
    // The window is hidden before the error is reported. Its deletion waits for the event loop, so
    // task_, logger_ and showError_ are still there for the lines below.
    dismiss();
    auto failure = task_->failure();
    logger_.error("Failed to download update. Cause: %s", failureReason(failure));
    try {
      showError_(downloadFailureText(failure));
    } catch (const std::exception& e) {
      logger_.error("Failed to show download error dialog. Cause: %s", e.what());
    }
    return;
  }
  dismiss();
}

void DownloadProgressDialog::dismiss() {
  hide();
  // Hiding is not closing, so WA_DeleteOnClose does not apply and the deletion has to be requested
  // here.
  deleteLater();
}

void DownloadProgressDialog::closeEvent(QCloseEvent* event) {
  task_->cancel();
  event->accept();
}

void DownloadProgressDialog::keyPressEvent(QKeyEvent* event) {
  // Escape would reject the dialog without cancelling the task: treat it like the frame's close.
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tavo::launcher::ui
