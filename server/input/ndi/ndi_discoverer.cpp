/*
 * Lists the NDI sources on the network, each with the metadata and web control address it reports.
 * discover starts the runtime, lets a finder collect sources, and hands each named one to probe.
 * That opens a short-lived metadata-only receiver, listens until the source falls silent, and
 * builds the descriptor. The runtime is shared with the descriptors made.
 */
#include "input/ndi/ndi_discoverer.h"

#include <exception>

#include "input/input_errors.h"
#include "input/input_logger.h"
#include "input/ndi/ndi_input.h"

namespace tavo::input {

std::vector<NDIInputDescriptor> NDIDiscoverer::discover(const std::vector<std::shared_ptr<Input>>&) {
  inputLogger().info("Discovering NDI sources");
  if (!runtime_) throw ndi::NdiUnavailableError();
  inputLogger().info("NDI Version: %s", runtime_->version().c_str());
  inputLogger().info("NDI Is supported CPU: %s", runtime_->isSupportedCpu() ? "true" : "false");
  runtime_->initialize();
  auto finder = runtime_->createFinder();
  if (!finder) throw InputIOError("Could not create NDI finder");
  // Waits again as long as the finder reports something, at most kMaxWaits times, so a busy
  // network cannot hold the search forever.
  for (int wait = 0; wait < kMaxWaits; ++wait) {
    if (!finder->waitForSources(kFindTimeout)) break;
  }
  // One source that cannot be probed (it refuses a receiver) must not hide the others; when none can be, the
  // first failure is the answer.
  std::vector<NDIInputDescriptor> found;
  std::exception_ptr firstFailure;
  for (const auto& source : finder->currentSources()) {
    // probe reads the name without checking it, so nameless sources must be dropped here.
    if (!source.name) continue;
    try {
      found.push_back(probe(source));
    } catch (const InputIOError& e) {
      inputLogger().warn("NDI source '%s' is left out of the list: %s", *source.name, e.what());
      if (!firstFailure) firstFailure = std::current_exception();
    }
  }
  // With no failure an empty list is a valid answer: there were no named sources.
  if (found.empty() && firstFailure) std::rethrow_exception(firstFailure);
  return found;
}

NDIInputDescriptor NDIDiscoverer::probe(const ndi::NdiSource& source) {
  const std::string& name = *source.name;
  inputLogger().info("Found NDI source '%s'", name.c_str());
  auto receiver = runtime_->createReceiver(source, {ndi::ColorFormat::FASTEST, ndi::Bandwidth::METADATA_ONLY, false});
  if (!receiver) throw InputIOError("Could not create NDI receiver for " + name);
  std::optional<std::string> metadata;
  std::optional<std::string> webControl;
  {
    // The slots refer to the receiver, so this block ends their life before the receiver is reset
    // below.
    ndi::CapturedSlots slots(*receiver);
    bool errorSeen = false;
    const auto start = stopwatch_.nanoTime();
    for (bool probing = true; probing;) {
      // Checked before each receive, since a source that keeps sending would never yield NONE.
      if (stopwatch_.elapsedTime(start) >= kMaxProbe) {
        inputLogger().warn("Stopping metadata receive loop for NDI source '%s' after %lld ms: it never fell silent",
                           name.c_str(), static_cast<long long>(kMaxProbe.count() / 1'000'000));
        break;
      }
      switch (NDIInput::receiveFrame(slots, false)) {
        case ndi::FrameType::NONE:
          probing = false;
          break;
        case ndi::FrameType::METADATA:
          // A later metadata frame replaces an earlier one, so the last one received is kept.
          metadata = receiver->metadata();
          inputLogger().info("NDI Source '%s' metadata: %s", name.c_str(), metadata->c_str());
          break;
        case ndi::FrameType::STATUS_CHANGE:
          webControl = receiver->webControl();
          break;
        case ndi::FrameType::ERROR:
          // The first ERROR is tolerated and the second ends the loop, even with other frames
          // between them, as the flag is not cleared.
          if (errorSeen) {
            inputLogger().warn("Stopping metadata receive loop for NDI source '%s' due to ERROR frame type.",
                               name.c_str());
            probing = false;
          }
          errorSeen = true;
          break;
        case ndi::FrameType::VIDEO:
        case ndi::FrameType::AUDIO:
          break;
      }
    }
  }
  receiver.reset();
  return NDIInputDescriptor(name, std::move(webControl), std::move(metadata), runtime_);
}

}  // namespace tavo::input
