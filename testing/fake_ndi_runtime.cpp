/*
 * Implements the NDI runtime interface directly on the scripted engine, without the C layer. The
 * runtime checks availability, asks the engine for a handle and wraps it in a finder or receiver
 * object, whose methods forward to the engine with that handle. Those objects share ownership of
 * the engine, so they may outlive the runtime, and destroying one releases its handle.
 */
#include "testing/fake_ndi_runtime.h"

#include "core/utf8_text.h"

namespace tavo::testing_support {
namespace {

// An absent text stays absent instead of turning into an empty one.
std::optional<std::string> validText(const std::optional<std::string>& bytes) {
  if (!bytes) return std::nullopt;
  return core::toValidUtf8(*bytes);
}

class FakeFinder final : public ndi::NdiFinder {
 public:
  FakeFinder(std::shared_ptr<FakeNdiEngine> engine, int handle) : engine_(std::move(engine)), handle_(handle) {}
  ~FakeFinder() override { engine_->findDestroy(handle_); }

  bool waitForSources(std::chrono::milliseconds timeout) override {
    // The timeout must not be negative: -1 ms would wrap to 4294967295.
    return engine_->findWaitForSources(handle_, static_cast<std::uint32_t>(timeout.count()));
  }
  std::vector<ndi::NdiSource> currentSources() override {
    std::vector<ndi::NdiSource> sources;
    for (const auto& source : engine_->currentSources(handle_)) {
      // The name is passed twice, cleaned for reading and as raw bytes. Bytes such as 67, 255
      // aren't valid UTF-8, so the cleaned form alone would lose the exact name.
      sources.push_back({validText(source.nameBytes), source.url, source.nameBytes});
    }
    return sources;
  }

 private:
  std::shared_ptr<FakeNdiEngine> engine_;
  int handle_;
};

class FakeReceiver final : public ndi::NdiReceiver {
 public:
  FakeReceiver(std::shared_ptr<FakeNdiEngine> engine, int handle) : engine_(std::move(engine)), handle_(handle) {}
  ~FakeReceiver() override { engine_->recvDestroy(handle_); }

  int capture(bool video, bool metadata, std::chrono::milliseconds timeout) override {
    // The engine writes into the members that video() and metadata() later read; a kind that
    // wasn't asked for gets null. Read the result before the next capture or free.
    return engine_->capture(handle_, video ? &video_ : nullptr, metadata ? &metadata_ : nullptr,
                            static_cast<std::uint32_t>(timeout.count()));
  }
  const ndi::NdiVideoFrame& video() const override { return video_; }
  // The raw bytes are kept as captured and cleaned on each read.
  std::string metadata() const override { return core::toValidUtf8(metadata_); }
  void freeVideo() override {
    engine_->freeVideo(handle_);
    // Reset after the engine has released the frame, so video() no longer exposes its pixel
    // pointer.
    video_ = {};
  }
  void freeMetadata() override {
    engine_->freeMetadata(handle_);
    metadata_.clear();
  }
  std::optional<std::string> webControl() override { return validText(engine_->webControl(handle_)); }
  ndi::NdiPerformance performance() override { return engine_->performance(handle_); }
  bool sendMetadata(std::string_view text) override { return engine_->sendMetadata(handle_, std::string(text)); }

 private:
  std::shared_ptr<FakeNdiEngine> engine_;
  int handle_;
  ndi::NdiVideoFrame video_;
  std::string metadata_;
};

}  // namespace

// Called first in each runtime operation, so an unavailable runtime throws before the engine
// records anything.
void FakeNdiRuntime::requireAvailable() const {
  if (!available_) throw ndi::NdiUnavailableError();
}

std::string FakeNdiRuntime::version() {
  requireAvailable();
  return engine_->version();
}

bool FakeNdiRuntime::isSupportedCpu() {
  requireAvailable();
  return engine_->supportedCpu();
}

bool FakeNdiRuntime::initialize() {
  requireAvailable();
  return engine_->initialize();
}

std::unique_ptr<ndi::NdiFinder> FakeNdiRuntime::createFinder() {
  requireAvailable();
  int handle = engine_->findCreate();
  // A refusal must not be wrapped, or the wrapper's destructor would later destroy handle 0.
  if (handle == 0) return nullptr;
  return std::make_unique<FakeFinder>(engine_, handle);
}

std::unique_ptr<ndi::NdiReceiver> FakeNdiRuntime::createReceiver(const ndi::NdiSource& source,
                                                                 const ndi::ReceiverSettings& settings) {
  requireAvailable();
  int handle = engine_->recvCreate(source.connectName(), static_cast<int>(settings.colorFormat),
                                   static_cast<int>(settings.bandwidth), settings.allowVideoFields);
  if (handle == 0) return nullptr;
  return std::make_unique<FakeReceiver>(engine_, handle);
}

}  // namespace tavo::testing_support
