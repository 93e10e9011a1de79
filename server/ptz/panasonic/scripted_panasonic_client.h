/*
 * Both send methods funnel into one private send, whose stream does nothing until subscribed. A
 * subscription appends the command to the sent list, asks the responder, then either answers the
 * sink or parks it until releaseHeld finishes it. One mutex guards the responder and both lists,
 * and sinks are called only after it is released.
 */
#pragma once

// Test double of a Panasonic camera's transport: records every request made (at subscription) and answers
// it as the test's responder says, now, never (held until released) or with a failure.

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ptz/panasonic/panasonic_ptz_client.h"

namespace tavo::ptz::panasonic::test_support {

struct SentCommand {
  PanasonicPTZCommandEndpoint endpoint;
  std::string cmd;
  std::int32_t res;
};

struct Answer {
  enum class Kind { reply, hold, fail } kind = Kind::reply;
  // The reply for reply, the exception's message for fail, empty for hold.
  std::string text;

  static Answer reply(std::string text) { return {Kind::reply, std::move(text)}; }
  static Answer hold() { return {Kind::hold, {}}; }
  static Answer fail(std::string message) { return {Kind::fail, std::move(message)}; }
};

class ScriptedPanasonicClient : public PanasonicPTZClient {
 public:
  using Responder = std::function<Answer(const SentCommand&)>;

  explicit ScriptedPanasonicClient(Responder responder = [](const SentCommand& sent) {
    return Answer::reply("echo " + sent.cmd);
  }) : responder_(std::move(responder)) {}

  void setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }

  runtime::Stream<std::string> sendCamCommand(const std::string& cmd, std::int32_t res) override {
    return send({PanasonicPTZCommandEndpoint::CAM, cmd, res});
  }
  runtime::Stream<std::string> sendPtzCommand(const std::string& cmd, std::int32_t res) override {
    return send({PanasonicPTZCommandEndpoint::PTZ, cmd, res});
  }

  std::vector<SentCommand> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<std::string> sentTexts() const {
    std::vector<std::string> texts;
    // Iterates over the copy returned by sent(), so the lock is already free while the texts are
    // gathered.
    for (const auto& sent : sent()) texts.push_back(sent.cmd);
    return texts;
  }
  void clearSent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }
  std::size_t heldCount() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // Answers every held request with `text`, or fails them when `text` is empty.
  void releaseHeld(const std::string& text = {}) {
    std::vector<runtime::SinkPtr<std::string>> held;
    {
      std::lock_guard lock(mutex_);
      // Emptying the list first lets a sink's callback send again without deadlock; a request held
      // during this release waits for the next one.
      held.swap(held_);
    }
    for (auto& sink : held) {
      if (text.empty()) {
        sink->error(std::make_exception_ptr(std::runtime_error("released without answer")));
      } else {
        sink->next(text);
        sink->complete();
      }
    }
  }

 private:
  runtime::Stream<std::string> send(SentCommand command) {
    // Captures the raw this, so the client must outlive every subscription. Subscribing twice
    // records the command twice.
    return runtime::Stream<std::string>([this, command](const runtime::SinkPtr<std::string>& sink) {
      Answer answer;
      {
        std::lock_guard lock(mutex_);
        sent_.push_back(command);
        // Runs with the non-recursive mutex held, so a responder must not call sent(), heldCount()
        // or setResponder() on this client. The command is already recorded if the responder
        // throws.
        answer = responder_(command);
        if (answer.kind == Answer::Kind::hold) {
          held_.push_back(sink);
          return;
        }
      }
      if (answer.kind == Answer::Kind::fail) {
        sink->error(std::make_exception_ptr(std::runtime_error(answer.text)));
      } else {
        sink->next(answer.text);
        sink->complete();
      }
    });
  }

  mutable std::mutex mutex_;
  Responder responder_;
  std::vector<SentCommand> sent_;
  std::vector<runtime::SinkPtr<std::string>> held_;
};

}  // namespace tavo::ptz::panasonic::test_support
