/*
 * Registers an spdlog sink for as long as the capture lives and stores the text of each message
 * that reaches it. Queries search a copy of the stored lines, so other threads may go on logging
 * meanwhile.
 */
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/logging.h"

namespace tavo::devices::testing {

// Collects the messages logged while it lives, so that tests can check log lines. One at a time per process.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { core::setExtraLogSink(sink_); }
  ~LogCapture() { core::setExtraLogSink(nullptr); }
  // A copy would share the sink, and the first of the two to be destroyed would unregister it for
  // both.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const { return sink_->lines(); }
  // Messages that contain `text`.
  std::vector<std::string> matching(const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  bool contains(const std::string& text) const { return !matching(text).empty(); }
  void clear() { sink_->clear(); }

 private:
  class Sink final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> lines() {
      std::lock_guard lock(linesMutex_);
      return lines_;
    }
    void clear() {
      std::lock_guard lock(linesMutex_);
      lines_.clear();
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      std::lock_guard lock(linesMutex_);
      // The payload is a view that does not own its characters, so the text is copied. It is the
      // bare message, without time or level.
      lines_.emplace_back(message.payload.begin(), message.payload.end());
    }
    void flush_() override {}

   private:
    // The base sink's own mutex is held around sink_it_ but not around lines() and clear(), which
    // the capture calls directly.
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
  };

  std::shared_ptr<Sink> sink_;
};

}  // namespace tavo::devices::testing
