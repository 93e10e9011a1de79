#pragma once

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/logging.h"

namespace tavo::input::testing {

// The messages logged while it lives, for tests of log lines. One at a time per process.
class CapturedLog {
 public:
  CapturedLog() : sink_(std::make_shared<Sink>()) { core::setExtraLogSink(sink_); }
  ~CapturedLog() { core::setExtraLogSink(nullptr); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->linesMutex);
    return sink_->lines;
  }
  // The messages that contain `text`, in order.
  std::vector<std::string> matching(const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    std::mutex linesMutex;
    std::vector<std::string> lines;

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      std::lock_guard lock(linesMutex);
      lines.emplace_back(message.payload.begin(), message.payload.end());
    }
    void flush_() override {}
  };

  std::shared_ptr<Sink> sink_;
};

}  // namespace tavo::input::testing
