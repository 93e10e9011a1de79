/*
 * Gives tests a video source they control from descriptor to frame. The descriptor's connect()
 * makes an input and records it in Connections, which the test holds too and reads back with
 * last(). Subscribing to the input's stream stores the sink in a State shared by input and stream;
 * emit(), complete() and fail() push into that sink and do nothing while none is stored. The
 * subscription's teardown clears it again. Hooks have to be set before the step that reads them.
 */
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "input/input_descriptor.h"
#include "input/video_input.h"

namespace tavo::input::testing {

// A video source that tests drive by hand: emit(), complete() and fail() push into the one running upstream
// subscription, on the calling thread. Counts subscriptions, their ends and close() calls.
class ScriptedVideoInput final : public VideoInput {
 public:
  explicit ScriptedVideoInput(std::string name = "scripted") : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  // Thrown by createStream() while set, as a source that cannot open.
  std::function<void()> openFailure;

  void emit(const VideoFramePtr& frame) {
    if (auto sink = currentSink()) sink->next(frame);
  }
  void emit(cv::Mat picture, std::int64_t timestamp) { emit(makeVideoFrame(std::move(picture), timestamp)); }
  void complete() {
    if (auto sink = currentSink()) sink->complete();
  }
  void fail(const std::string& message) {
    if (auto sink = currentSink()) sink->error(std::make_exception_ptr(std::runtime_error(message)));
  }

  int createCount() const { return state_->creates.load(); }
  int subscriptionCount() const { return state_->subscriptions.load(); }
  int endedCount() const { return state_->ended.load(); }
  int closeCount() const { return closes_.load(); }
  bool running() const { return currentSink() != nullptr; }
  // What its component said when it opened it: a retry of a source that keeps failing, or not.
  bool toldRetrying() const { return toldRetrying_.load(); }

  // FrameSource
  int getFrameWidth() const override { return 1280; }
  int getFrameHeight() const override { return 720; }
  std::string getType() const override { return "scripted"; }
  // Input
  std::string toString() const override { return "ScriptedVideoInput[name=" + name_ + "]"; }
  void close() override {
    ++closes_;
    VideoInput::close();
  }
  void setRetrying(bool retrying) override {
    toldRetrying_.store(retrying);
    VideoInput::setRetrying(retrying);
  }

 protected:
  runtime::Stream<VideoFramePtr> createStream(core::Stopwatch&,
                                              const std::shared_ptr<runtime::ScheduledExecutor>&) override {
    // Runs before the count, so an open that throws here is not in createCount(). A hook that
    // returns normally lets the open go on, which allows a test to hold an open up and release it
    // later.
    if (openFailure) openFailure();
    ++state_->creates;
    // The stream captures the state and not `this`, so it stays usable without relying on the
    // input's lifetime.
    auto state = state_;
    return runtime::Stream<VideoFramePtr>([state](const runtime::SinkPtr<VideoFramePtr>& sink) {
      ++state->subscriptions;
      {
        std::lock_guard lock(state->mutex);
        state->sink = sink;
      }
      // The state holds the sink, so a strong pointer to the state in that sink's own teardown
      // could form a cycle that keeps both alive.
      std::weak_ptr<State> weak = state;
      sink->subscription()->addTeardown([weak] {
        auto state = weak.lock();
        if (!state) return;
        ++state->ended;
        std::lock_guard lock(state->mutex);
        state->sink = nullptr;
      });
    });
  }

 private:
  struct State {
    std::mutex mutex;
    runtime::SinkPtr<VideoFramePtr> sink;
    std::atomic<int> creates{0};
    std::atomic<int> subscriptions{0};
    std::atomic<int> ended{0};
  };

  // Copies the pointer under the lock and releases the lock before the caller uses it. A teardown
  // that runs inside complete() or error() takes the same mutex and would deadlock if it were
  // still held.
  runtime::SinkPtr<VideoFramePtr> currentSink() const {
    std::lock_guard lock(state_->mutex);
    return state_->sink;
  }

  const std::string name_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::atomic<int> closes_{0};
  std::atomic<bool> toldRetrying_{false};
};

// Connects ScriptedVideoInputs by name and remembers each, so tests reach the input a component opened.
// `connectNothing` makes connect() answer none, `connectFailure` makes it throw, `unopenable` makes
// requireOpenable() refuse with that text.
class ScriptedInputDescriptor final : public VideoInputDescriptor {
 public:
  // The mutex guards `inputs` alone. The switches and hooks are read without it, so set them
  // before another thread can call connect().
  struct Connections {
    std::mutex mutex;
    std::vector<std::shared_ptr<ScriptedVideoInput>> inputs;
    bool connectNothing = false;
    std::function<void()> connectFailure;
    std::optional<std::string> unopenable;
    std::function<void(ScriptedVideoInput&)> prepare;

    std::shared_ptr<ScriptedVideoInput> last() {
      std::lock_guard lock(mutex);
      return inputs.empty() ? nullptr : inputs.back();
    }
    std::size_t count() {
      std::lock_guard lock(mutex);
      return inputs.size();
    }
  };

  ScriptedInputDescriptor(std::string name, std::shared_ptr<Connections> connections)
      : name_(std::move(name)), connections_(std::move(connections)) {}

  std::shared_ptr<Input> connect() const override {
    // The failure hook comes before connectNothing, and a hook that returns normally lets
    // connect() carry on. In neither refusal is an input recorded, so count() stays as it was.
    if (connections_->connectFailure) connections_->connectFailure();
    if (connections_->connectNothing) return nullptr;
    auto input = std::make_shared<ScriptedVideoInput>(name_);
    // Runs before the input is recorded and outside the lock: the hook can set openFailure before
    // last() can hand the input out, and may itself call last() or count().
    if (connections_->prepare) connections_->prepare(*input);
    std::lock_guard lock(connections_->mutex);
    connections_->inputs.push_back(input);
    return input;
  }
  bool matches(const Input& input) const override {
    // The exact type is compared first, which makes the static_cast valid; an input of another
    // kind answers false without being cast.
    return typeid(input) == typeid(ScriptedVideoInput) && static_cast<const ScriptedVideoInput&>(input).name() == name_;
  }
  std::string name() const override { return name_; }
  std::string toString() const override { return "ScriptedInputDescriptor[name=" + name_ + "]"; }
  void requireOpenable() const override {
    if (connections_->unopenable) throw std::invalid_argument(*connections_->unopenable);
  }

  // Built from the name alone, as operator== is, so equal descriptors have equal hashes even with
  // different Connections. Narrowing to 32 bits may make different names collide.
  std::int32_t hashCode() const { return static_cast<std::int32_t>(std::hash<std::string>{}(name_)); }
  bool operator==(const ScriptedInputDescriptor& other) const { return name_ == other.name_; }
  friend void to_json(nlohmann::ordered_json& json, const ScriptedInputDescriptor& descriptor) {
    json = nlohmann::ordered_json{{"name", descriptor.name_}};
  }

 private:
  std::string name_;
  std::shared_ptr<Connections> connections_;
};

}  // namespace tavo::input::testing
