#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/logging.h"
#include "launcher/auto_downloader.h"
#include "launcher/launcher_settings.h"
#include "launcher/update_feed.h"
#include "runtime/thread.h"

namespace tavo::launcher {

class Alerts;
class DownloadTask;
class ServerWatcher;
class UiBridge;

// What the update check and the installation work with; it outlives the watcher that runs the installation.
struct UpdateContext {
  UiBridge& bridge;
  Alerts& alerts;
  const SystemInfo& system;
  ServerWatcher& watcher;
  LauncherSettings settings;
  // Opens an address in the user's browser; runs on the GUI thread.
  std::function<void(const std::string& address)> openWebpage;
  // Time-outs of the feed request and the download; the key file comes from the settings.
  DownloadOptions download;
  // The feed is a small document; a longer answer is refused.
  std::size_t maxFeedBytes = 1024 * 1024;
};

// The once-per-run question to the update feed: started at the server's first start line, it reads the running
// version from that line, fetches "<update host>/info.xml", and offers a newer version to the user. An
// automatic installation runs later, as the action of a server restart on the watcher's thread.
class UpdateChecker {
 public:
  UpdateChecker(std::string startLine, UpdateContext& context);
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // Starts the check thread; once.
  void start();
  // Ends the check's waits (feed request, the question).
  void interrupt();
  bool join(std::chrono::nanoseconds timeout = std::chrono::nanoseconds::max());

  // The check's body, on the check thread.
  void run();

  // Windows only, and only from a running version at least the feed's "upgradeVersion".
  static bool checkAutomaticUpdateAvailable(const std::string& current, const UpdateOffer& offer,
                                            const SystemInfo& system);
  // Asks the user and acts on the answer.
  void updateAvailable(const std::string& current, const UpdateOffer& offer, const std::string& latest);
  // The installation, on the watcher's thread while the server is stopped: progress window, the task on an
  // "update-download" thread, waiting for its end. Failures to start are shown to the user; never throws.
  static void onDownloadAutomaticallyClicked(UpdateContext& context, const UpdateOffer& offer,
                                             const std::string& latest);
  // Throws UpdateError when the feed lacks the archive's address or its signature.
  static std::shared_ptr<DownloadTask> buildDownloadTask(UpdateContext& context, const UpdateOffer& offer);

 private:
  std::string fetchFeed(const std::string& host) const;

  const std::string startLine_;
  UpdateContext& context_;
  runtime::Thread thread_;
};

}  // namespace tavo::launcher
