#pragma once

// Loopback helpers shared by the tests of the authentication filter and of the resources behind it.

#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/logging.h"
#include "http/test_client.h"

namespace tavo::rest::testing {

// Captures what is logged while it lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) { core::setExtraLogSink(sink_); }
  ~LogCapture() { core::setExtraLogSink(nullptr); }
  std::vector<std::string> lines() {
    sink_->flush();
    std::vector<std::string> lines;
    std::istringstream in(text_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string text() {
    sink_->flush();
    return text_.str();
  }
  // Some line has the level and category (as "WARN  [tavo.rest]") and contains `message`.
  bool has(const std::string& levelAndCategory, const std::string& message) {
    for (auto& line : lines()) {
      if (line.find(levelAndCategory) != std::string::npos && line.find(message) != std::string::npos) return true;
    }
    return false;
  }
  // The lines that have the level and category (as "ERROR [tavo.rest]").
  std::vector<std::string> linesAt(const std::string& levelAndCategory) {
    std::vector<std::string> found;
    for (auto& line : lines()) {
      if (line.find(levelAndCategory) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  // The lines that end with `message`.
  std::vector<std::string> linesEndingWith(const std::string& message) {
    std::vector<std::string> found;
    for (auto& line : lines()) {
      if (line.ends_with(message)) found.push_back(line);
    }
    return found;
  }

 private:
  std::ostringstream text_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// True, with a line saying which case is left out and why, when the test runs as root, whom file permissions do
// not stop: a case made by a permission cannot be made then.
inline bool leftOutForRoot(const std::string& caseName, const std::string& why) {
  if (::geteuid() != 0) return false;
  std::cout << "Case \"" << caseName << "\" left out: " << why << "\n";
  return true;
}

inline std::string basic(const std::string& userAndPassword) {
  return "Basic " + core::encodeBase64(userAndPassword);
}

// The status the server answers a WebSocket upgrade of `target` with (101 when it was accepted).
inline int upgradeStatus(std::uint16_t port, const std::string& target, const std::string& authorization = {}) {
  return http::testing::webSocketUpgradeStatus(port, target, authorization);
}

}  // namespace tavo::rest::testing
