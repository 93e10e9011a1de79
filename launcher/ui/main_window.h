#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QFrame;

namespace tavo::launcher {
class ServerWatcher;
}

namespace tavo::launcher::ui {

// What the window does on its controls; the application object fills it in.
struct MainWindowActions {
  std::function<void(const QString& address)> openWebpage;
  std::function<void(const std::filesystem::path& folder)> openLogFolder;
  std::function<void()> openSettings;
  std::function<void()> closeRequested;  // every close request of the frame; the window itself stays open
};

// The launcher's one window, 420 by 560 and not resizable: the status card, the browser addresses and the
// certificate note while the server runs, and the buttons Launch GUI (or Restart after a database crash),
// Open Logs and the settings cog. It shows the watcher's state only through its observables, bound once here.
class MainWindow final : public QWidget {
 public:
  static constexpr int kWidth = 420;
  static constexpr int kHeight = 560;

  // `logFolder` empty: Open Logs is disabled. `localAddresses` are the home-network addresses offered beside
  // localhost; `docsSite` is where "Read the FAQ" leads.
  MainWindow(ServerWatcher& watcher, MainWindowActions actions, std::optional<std::filesystem::path> logFolder,
             const std::vector<std::string>& localAddresses, const std::string& docsSite);
  ~MainWindow() override;

  // The label whose text is the cog glyph, as the settings button shows it.
  static QLabel* createCogIcon();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildCards(const std::vector<std::string>& localAddresses, const std::string& docsSite);
  QWidget* buildButtonRow(std::optional<std::filesystem::path> logFolder);
  void bind();
  void showRunning(bool running);
  void showError(bool error);
  void showRestartRequired(bool required);
  void showHttpsPort(int port);

  ServerWatcher& watcher_;
  MainWindowActions actions_;
  std::vector<std::string> localAddresses_;
  QLabel* status_ = nullptr;
  QFrame* addressCard_ = nullptr;
  QFrame* certificateCard_ = nullptr;
  QLabel* frontendLink_ = nullptr;
  std::vector<QLabel*> localLinks_;
  QPushButton* launchGui_ = nullptr;
  QPushButton* restart_ = nullptr;
  QPushButton* openLogs_ = nullptr;
  std::vector<std::function<void()>> unbind_;
};

// A hyperlink label: the text is shown as a link and a click hands it (not a stored copy) to `open`.
QString linkMarkup(const QString& text);

}  // namespace tavo::launcher::ui
