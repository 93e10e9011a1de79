/*
 * Compares the version in a server start line with the one the feed offers, asks the user about a
 * newer one, and then either opens a web page or has the watcher restart the server with the
 * installation as its action. run() takes these steps in order on the check thread and ends at the
 * first that yields nothing. The installation is static and works on the shared context alone, so
 * it does not need the checker that offered it. Within the check, an interruption is caught ahead
 * of other failures and ends it without an error in the log.
 */
#include "launcher/update_checker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/interruption.h"
#include "launcher/alerts.h"
#include "launcher/download_task.h"
#include "launcher/file_helper.h"
#include "launcher/server_watcher.h"
#include "launcher/ui_bridge.h"
#include "launcher/update_version.h"
#include "net/http_client.h"

namespace tavo::launcher {
namespace {

const core::Logger& logger() {
  static const core::Logger instance("launcher.UpdateChecker");
  return instance;
}

std::string withoutTrailingSlashes(std::string address) {
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

// Runs the task on a thread of its own and waits for its end. The launcher may end meanwhile: the thread is
// detached, so nothing waits for it then, and the task keeps itself alive.
void runOnDownloadThread(const std::shared_ptr<DownloadTask>& task) {
  struct Ended {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool done = false;
  };
  // Owned by both sides: when an interruption ends the wait early, the detached thread still has a
  // live mutex and condition to signal.
  auto ended = std::make_shared<Ended>();
  std::thread([task, ended] {
    core::setCurrentThreadName("update-download");
    task->run();
    std::lock_guard lock(ended->mutex);
    ended->done = true;
    ended->changed.notify_all();
  }).detach();
  std::unique_lock lock(ended->mutex);
  // Returns when the task has ended, not when it has succeeded; the outcome stays in the task. The
  // predicate also covers a task that ends before the wait begins.
  core::waitInterruptible(ended->changed, lock, [&] { return ended->done; });
}

}  // namespace

UpdateChecker::UpdateChecker(std::string startLine, UpdateContext& context)
    : startLine_(std::move(startLine)), context_(context) {}

UpdateChecker::~UpdateChecker() {
  // The stop must come before the join, or a check waiting for the feed or for the user's answer
  // would hold up the destructor. The thread uses this object, so it has to end before the members
  // go.
  interrupt();
  join();
}

void UpdateChecker::start() {
  thread_ = runtime::Thread("update-check", [this] { run(); });
}

void UpdateChecker::interrupt() {
  thread_.requestStop();
}

bool UpdateChecker::join(std::chrono::nanoseconds timeout) {
  return thread_.join(timeout);
}

void UpdateChecker::run() {
  auto current = extractCurrentVersion(startLine_);
  if (!current) {
    logger().warn("Could not find current version");
    return;
  }
  logger().info("Current version: %s", *current);
  auto host = withoutTrailingSlashes(context_.settings.updateHost());
  if (host.empty()) {
    logger().info("Update check skipped: no update host configured");
    return;
  }
  std::optional<UpdateOffer> offer;
  // Covers the request as well as the parsing, so an HTTP 500 is logged under the same message as
  // malformed XML.
  try {
    offer = parseUpdateFeed(fetchFeed(host));
  } catch (const core::InterruptedError&) {
    return;  // the launcher is ending
  } catch (const std::exception& e) {
    logger().error("Failed to parse version info. Cause: %s", e.what());
    return;
  }
  if (!offer) {
    logger().warn("The update feed names no latest version");
    return;
  }
  logger().info("Latest version: %s", offer->name);
  if (!isNewerVersion(offer->name, *current, logger())) return;
  logger().info("Update available!");
  updateAvailable(*current, *offer, offer->name);
}

std::string UpdateChecker::fetchFeed(const std::string& host) const {
  net::HttpClientOptions options;
  options.connectTimeout = context_.download.connectTimeout;
  options.readTimeout = context_.download.silenceTimeout;
  options.maxBodyBytes = context_.maxFeedBytes;
  options.name = "update-check";
  net::HttpClient client(options);
  net::HttpRequest request;
  request.uri = host + "/info.xml";
  try {
    // The token belongs to the calling thread, which is how a stop requested through interrupt()
    // reaches a request in progress.
    auto response = client.send(request, core::currentStopToken());
    if (response.status >= 400) {
      throw std::runtime_error("HTTP " + std::to_string(response.status) + " when fetching " + request.uri);
    }
    return std::move(response.body);
  } catch (const net::HttpError& e) {
    // Translates a cancelled request into the interruption that run() ends on quietly; other HTTP
    // errors pass through and are logged as failures.
    if (e.kind() == net::HttpError::Kind::cancelled) throw core::InterruptedError(e.what());
    throw;
  }
}

bool UpdateChecker::checkAutomaticUpdateAvailable(const std::string& current, const UpdateOffer& offer,
                                                  const SystemInfo& system) {
  std::string osName;
  try {
    osName = system.osName();
  } catch (const std::exception&) {
    // A system whose name cannot be read counts as not Windows, so the user is offered the
    // download page instead.
    osName = "generic";
  }
  if (lowerAscii(osName).find("win") == std::string::npos) return false;
  if (!offer.upgradeVersion) {
    logger().info("Automatic update not available - no upgrade version found");
    return false;
  }
  // Here the feed's value takes the candidate's place, which makes it a minimum: a running 1.9
  // fails against 2.0 but passes against 1.0, and an equal version passes too.
  if (isNewerVersion(*offer.upgradeVersion, current, logger())) {
    logger().info("Automatic update not available - requires newer base version: %s", *offer.upgradeVersion);
    return false;
  }
  return true;
}

void UpdateChecker::updateAvailable(const std::string& current, const UpdateOffer& offer, const std::string& latest) {
  bool automatic = checkAutomaticUpdateAvailable(current, offer, context_.system);
  // Three answers are possible: no value ignores the update, false opens the download page, true
  // installs.
  std::optional<bool> answer;
  try {
    answer = context_.alerts.askShouldDownloadNewVersion(current, latest, automatic);
  } catch (const core::InterruptedError&) {
    return;  // the stop stays requested; the thread ends here
  } catch (const std::exception& e) {
    logger().error("Failed to show update dialog. Cause: %s", e.what());
    return;
  }
  if (!answer) {
    logger().info("Update ignored");
    return;
  }
  if (!*answer) {
    auto page = withoutTrailingSlashes(context_.settings.webSite()) + "/download";
    // Captures copies, so the job does not depend on this checker still existing when the GUI
    // thread gets to it. On a closed bridge the job is dropped and the page stays unopened.
    context_.bridge.post([open = context_.openWebpage, page] {
      if (open) open(page);
    });
    return;
  }
  // The lambda must not capture this: it runs later on the watcher's thread, when the checker may
  // be gone. The context is held by reference and the offer by value.
  auto& context = context_;
  context_.watcher.restartProcess(
      [&context, offer, latest] { onDownloadAutomaticallyClicked(context, offer, latest); });
}

std::shared_ptr<DownloadTask> UpdateChecker::buildDownloadTask(UpdateContext& context, const UpdateOffer& offer) {
  // Only an absent element is refused here. An empty one passes, and the task then fails when it
  // runs.
  if (!offer.upgradeLoc) throw UpdateError("Could not find download. Please try downloading manually.");
  if (!offer.upgradeSignature) throw UpdateError("Could not find upgrade signature. Please try downloading manually.");
  // A copy, so that setting the key file leaves the shared context as it was.
  auto options = context.download;
  options.keyFile = context.settings.updateKeyFile(context.system);
  return AutoDownloader::createDownloadTask(context.bridge, context.system, std::move(options), *offer.upgradeLoc,
                                            *offer.upgradeSignature);
}

void UpdateChecker::onDownloadAutomaticallyClicked(UpdateContext& context, const UpdateOffer& offer,
                                                   const std::string& latest) {
  try {
    auto task = buildDownloadTask(context, offer);
    WindowHandle owner = nullptr;
    // The owner is optional: if the lookup fails it stays null and the installation goes on.
    try {
      owner = context.alerts.findOwnerWindow();
    } catch (const core::InterruptedError&) {
      // no owner then; the stop stays requested
    } catch (const std::exception& e) {
      logger().warn("Failed to get owner window. Cause: %s", e.what());
    }
    // The window only shows progress, so a failure to open it does not stop the download.
    try {
      context.alerts.showDownloadProgress(owner, "TavoSuite Update", "Downloading v" + latest + "...", task);
    } catch (const std::exception& e) {
      logger().warn("Failed to show download progress dialog. Cause: %s", e.what());
    }
    // Blocks the watcher's thread, which keeps the server from starting again while files are
    // being replaced.
    runOnDownloadThread(task);
  } catch (const std::exception& e) {
    // Reached by failures in preparing the task or waiting for it. What goes wrong inside the
    // running task happens on another thread and does not arrive here.
    logger().error("Failed to start download. Cause: %s", e.what());
    try {
      context.alerts.showError(downloadFailureText(std::current_exception()), true);
    } catch (const core::InterruptedError&) {
      // the launcher is ending
    } catch (const std::exception& dialogError) {
      logger().error("Failed to show download error dialog. Cause: %s", dialogError.what());
    }
  }
}

}  // namespace tavo::launcher
