#include "launcher/ui/qt_ui_bridge.h"

#include <QMetaObject>
#include <QThread>

namespace tavo::launcher::ui {

bool QtUiBridge::isGuiThread() const {
  return guiObject_ != nullptr && QThread::currentThread() == guiObject_->thread();
}

void QtUiBridge::enqueue(std::function<void()> job) {
  if (guiObject_ == nullptr) return;
  QMetaObject::invokeMethod(guiObject_, std::move(job), Qt::QueuedConnection);
}

}  // namespace tavo::launcher::ui
