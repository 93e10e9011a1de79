#pragma once

// Test double of a Canon camera's transport: records every control request (at subscription) and answers
// it now or when the test releases it; the information stream is not opened.

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ptz/canon/canon_ptz_client.h"

namespace tavo::ptz::canon::test_support {

class ScriptedCanonClient : public CanonPTZClient {
 public:
  using Parameters = std::map<std::string, std::string>;

  runtime::Stream<std::string> control(const Parameters& parameters) override {
    return runtime::Stream<std::string>([this, parameters](const runtime::SinkPtr<std::string>& sink) {
      std::lock_guard lock(mutex_);
      sent_.push_back(parameters);
      if (hold_) {
        held_.push_back(sink);
        return;
      }
      if (fail_) {
        sink->error(std::make_exception_ptr(std::runtime_error("refused")));
      } else {
        sink->next("OK");
        sink->complete();
      }
    });
  }
  void info(const std::string&, const std::string&, int, const std::function<void()>&, const BodyHandler&,
            std::stop_token) override {
    throw std::runtime_error("no stream here");
  }
  void close() override {}

  void holdReplies(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  void failReplies(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
  }
  // Answers the held requests, in order.
  void releaseHeld() {
    std::vector<runtime::SinkPtr<std::string>> held;
    {
      std::lock_guard lock(mutex_);
      held.swap(held_);
    }
    for (auto& sink : held) {
      sink->next("OK");
      sink->complete();
    }
  }
  std::vector<Parameters> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void clearSent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

 private:
  mutable std::mutex mutex_;
  bool hold_ = false;
  bool fail_ = false;
  std::vector<Parameters> sent_;
  std::vector<runtime::SinkPtr<std::string>> held_;
};

}  // namespace tavo::ptz::canon::test_support
