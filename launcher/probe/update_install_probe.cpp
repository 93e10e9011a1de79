// update_install_probe --server <executable> --key <file> --url <address> --signature <base64>
// Installs one update into the folder of <executable> as the launcher would, printing each published message on
// a line of its own, then "succeeded" or "failed: <message>". Exit status 0 or 1. A test tool, never installed.
#include <iostream>
#include <map>
#include <string>

#include "core/logging.h"
#include "launcher/auto_downloader.h"
#include "launcher/platform/system_info.h"

namespace {

// Poses as a launcher that lies beside the given server.
class BesideServer final : public tavo::launcher::SystemInfo {
 public:
  explicit BesideServer(std::filesystem::path server) : server_(std::move(server)) {}
  std::string osName() const override { return host_.osName(); }
  std::optional<std::string> environment(std::string_view name) const override { return host_.environment(name); }
  tavo::launcher::EnvironmentEntries environmentEntries() const override { return host_.environmentEntries(); }
  std::optional<std::string> homeDirectory() const override { return host_.homeDirectory(); }
  std::filesystem::path ownExecutable() const override { return server_.parent_path() / "ScenovaxStarter"; }

 private:
  std::filesystem::path server_;
  tavo::launcher::HostSystemInfo host_;
};

class PrintingListener final : public tavo::launcher::ProgressListener {
 public:
  void onProgress(const std::optional<std::string>& message, double) override {
    if (message && !message->empty()) std::cout << *message << "\n";
  }
  bool isCancelled() const override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> arguments;
  for (int i = 1; i + 1 < argc; i += 2) arguments[argv[i]] = argv[i + 1];
  for (const char* name : {"--server", "--key", "--url", "--signature"}) {
    if (!arguments.contains(name)) {
      std::cerr << "usage: update_install_probe --server <executable> --key <file> --url <address> --signature "
                   "<base64>\n";
      return 2;
    }
  }
  tavo::core::LogSettings logSettings;
  logSettings.file.clear();
  logSettings.consoleToStderr = true;  // stdout carries only the messages and the outcome
  tavo::core::configureLogging(logSettings);
  BesideServer system(std::filesystem::absolute(arguments["--server"]));
  tavo::launcher::DownloadOptions options;
  options.keyFile = arguments["--key"];
  PrintingListener listener;
  try {
    tavo::launcher::AutoDownloader(system, options)
        .downloadNewVersion(arguments["--url"], arguments["--signature"], listener);
    std::cout << "succeeded\n";
    return 0;
  } catch (const std::exception& e) {
    std::cout << "failed: " << e.what() << "\n";
    return 1;
  }
}
