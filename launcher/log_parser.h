#pragma once

#include <boost/regex.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/logging.h"

namespace tavo::launcher {

// What the launcher recognises in one line of the server's console: the ports of the start line, database
// storage errors by their code, the known fatal keywords and any ERROR line of the server's log layout. One
// parser per start of the server; it keeps nothing between lines, so it may be shared.
class LogParser {
 public:
  struct Inputs {
    std::filesystem::path serverExecutable;  // its file name is named in the "another instance" message
    std::pair<int, int> configuredPorts;     // HTTP, HTTPS as configured for this start
    std::filesystem::path databaseFile;      // the file the launcher told the server to use
    std::string documentationHost;           // named in the "corrupted" message
  };

  explicit LogParser(Inputs inputs);

  std::optional<std::string> checkForCriticalError(const std::string& line) const;
  std::optional<std::string> extractStorageError(const std::string& line) const;
  std::optional<std::string> extractErrorByKeyword(const std::string& line) const;
  std::optional<std::string> extractAnyError(const std::string& line) const;
  // (HTTP port, HTTPS port) of a start line.
  std::optional<std::pair<int, int>> extractActualPorts(const std::string& line) const;

 private:
  std::string storageMessage(const std::string& line, const std::string& codeText) const;
  std::string portsText() const;

  const Inputs inputs_;
  const boost::regex ports_;
  const boost::regex storageError_;
  const boost::regex errorLine_;
  core::Logger logger_{"launcher.LogParser"};
};

}  // namespace tavo::launcher
