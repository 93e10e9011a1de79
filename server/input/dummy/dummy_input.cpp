/*
 * Produces black frames as a chain of single delayed tasks: step() makes a frame and schedules
 * deliver(), which hands it on and calls step() again. One frame at most is therefore under way
 * per subscription to the stream. The chain ends when the sink goes inactive, the input closes or
 * the executor stops.
 */
#include "input/dummy/dummy_input.h"

#include "input/input_errors.h"
#include "input/source_tasks.h"

namespace tavo::input {
namespace {

using Sink = runtime::SinkPtr<VideoFramePtr>;

struct Production {
  // Weak, so a waiting task does not keep the input alive; deliver() treats a vanished input like
  // a closed one.
  std::weak_ptr<Input> input;
  // Held by reference, so the clock must outlive the stream.
  core::Stopwatch& stopwatch;
  std::shared_ptr<runtime::ScheduledExecutor> executor;
};

void step(const std::shared_ptr<const Production>& production, const Sink& sink);

void deliver(const std::shared_ptr<const Production>& production, const Sink& sink, const VideoFramePtr& frame) {
  if (!sink->isActive()) return;
  auto input = production->input.lock();
  if (!input || input->isClosed()) {
    sink->complete();
    return;
  }
  sink->next(frame);
  // The sink may have gone inactive during next(), so step() checks it again before making a
  // frame.
  step(production, sink);
}

void step(const std::shared_ptr<const Production>& production, const Sink& sink) {
  if (!sink->isActive()) return;
  VideoFramePtr frame;
  try {
    frame = DummyInput::supplyVideoFrame(production->stopwatch);
  } catch (...) {
    sink->error(std::current_exception());
    return;
  }
  scheduleOrElse(
      *production->executor, [production, sink, frame] { deliver(production, sink, frame); }, DummyInput::kFrameDelay,
      [sink] { sink->error(std::make_exception_ptr(InputIOError("The input executor stopped"))); });
}

}  // namespace

VideoFramePtr DummyInput::supplyVideoFrame(core::Stopwatch& stopwatch) {
  auto timestamp = stopwatch.nanoTime();
  return makeVideoFrame(cv::Mat::zeros(kHeight, kWidth, CV_8UC3), timestamp);
}

std::string DummyInput::toString() const {
  return "DummyInput[name=" + name_.value_or("null") + "]";
}

runtime::Stream<VideoFramePtr> DummyInput::createStream(core::Stopwatch& stopwatch,
                                                        const std::shared_ptr<runtime::ScheduledExecutor>& executor) {
  auto production = std::make_shared<const Production>(Production{weak_from_this(), stopwatch, executor});
  return runtime::Stream<VideoFramePtr>([production](const Sink& sink) { step(production, sink); });
}

}  // namespace tavo::input
