#pragma once

#include <QObject>
#include <QPointer>

#include "launcher/ui_bridge.h"

namespace tavo::launcher::ui {

// The bridge onto Qt's event queue: jobs become queued calls on an object of the GUI thread.
class QtUiBridge final : public UiBridge {
 public:
  explicit QtUiBridge(QObject* guiObject) : guiObject_(guiObject) {}

  // UiBridge
  bool isGuiThread() const override;

 protected:
  void enqueue(std::function<void()> job) override;

 private:
  QPointer<QObject> guiObject_;
};

}  // namespace tavo::launcher::ui
