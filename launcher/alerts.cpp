/*
 * Words the launcher's dialogs and hands them to the bridge as jobs for the GUI thread. A posted
 * job lets the caller go on at once and gives no answer; a waited one blocks the caller and brings
 * the answer back. Jobs hold their texts by value but reach the dialogs through this object, which
 * must therefore outlive them.
 */
#include "launcher/alerts.h"

#include <algorithm>
#include <cctype>

namespace tavo::launcher {

void Alerts::showError(const std::string& message, bool wait) {
  if (wait) {
    bridge_.invokeAndWait([this, message] { dialogs_.showError(message); });
  } else {
    bridge_.post([this, message] { dialogs_.showError(message); });
  }
}

void Alerts::showPlainErrorDoNotWait(const std::string& message) {
  bridge_.post([this, message] { dialogs_.showPlainError(message); });
}

void Alerts::showFailedToFindLogFolderDoNotWait() {
  logger_.warn("Failed to determine the log folder location");
  showError(
      "Could not determine the log folder location. Please check that TavoSuite has sufficient permissions to "
      "access your file system and contact support if the problem persists.",
      false);
}

std::optional<bool> Alerts::askIfExistingInstanceShouldBeKilled(const std::vector<ProcessHandle>& processes) {
  auto content = "Another instance of TavoSuite is already running (process id: " + listProcessIds(processes) +
                 "). What would you like to do?";
  // The copy of content matters even though the caller waits: a stopped wait throws while the
  // dialog may still be open, and a reference would then dangle.
  return bridge_.invokeAndWait([this, content] { return dialogs_.askIfExistingInstanceShouldBeKilled(content); });
}

void Alerts::showFailedToKillRunningInstance(const std::vector<ProcessHandle>& survivors) {
  auto ids = listProcessIds(survivors);
  logger_.warn("Failed to terminate running TavoSuite instance(s) with process id(s): %s", ids);
  showError(
      "Failed to terminate the running instance (process id: " + ids + "). Please close it manually and try again.",
      true);
}

std::optional<bool> Alerts::askShouldDownloadNewVersion(const std::string& currentVersion,
                                                        const std::string& latestVersion, bool automaticAvailable) {
  auto shown = [](const std::string& version) {
    // all_of is true for an empty range, so "" and " " both count as blank and read "v(unknown)".
    // The unsigned char parameter keeps isspace defined for bytes above 127.
    bool blank = std::all_of(version.begin(), version.end(), [](unsigned char c) { return std::isspace(c) != 0; });
    return blank ? std::string("(unknown)") : version;
  };
  auto content = "A new version of TavoSuite is available.\n\nCurrent: v" + shown(currentVersion) + "\nLatest: v" +
                 shown(latestVersion) +
                 (automaticAvailable ? "\n\nHow would you like to proceed?" : "\n\nDo you want to open the downloads page?");
  auto answer = bridge_.invokeAndWait(
      [this, content, automaticAvailable] { return dialogs_.askShouldDownloadNewVersion(content, automaticAvailable); });
  // nullopt never equals true, so only a real "yes" is turned into "ignore" here; false passes
  // through whichever buttons were offered.
  if (answer == true && !automaticAvailable) return std::nullopt;
  return answer;
}

WindowHandle Alerts::findOwnerWindow() {
  return bridge_.invokeAndWait([this] { return dialogs_.findOwnerWindow(); });
}

void Alerts::showDownloadProgress(WindowHandle owner, const std::string& title, const std::string& header,
                                  std::shared_ptr<DownloadTask> task) {
  bridge_.invokeAndWait([this, owner, title, header, task = std::move(task)] {
    dialogs_.showDownloadProgress(owner, title, header, task);
  });
}

std::string Alerts::listProcessIds(const std::vector<ProcessHandle>& processes) {
  std::string text;
  for (const auto& process : processes) {
    // Empty text marks the first id: {12, 345} grows from "12" to "12, 345", and no processes give
    // "".
    if (!text.empty()) text += ", ";
    text += std::to_string(process.pid);
  }
  return text;
}

}  // namespace tavo::launcher
