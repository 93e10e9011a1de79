#include "decklink/decklink_capture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/java_text.h"
#include "core/utf8_text.h"
#include "decklink/decklink_logger.h"

namespace tavo::decklink {
namespace {

using Target = DeckLinkCapture::Target;

struct Slot {
  std::mutex mutex;
  bool used = false;
  std::shared_ptr<Target> target;
};

std::array<Slot, DeckLinkCapture::kCallbackSlots>& slots() {
  static std::array<Slot, DeckLinkCapture::kCallbackSlots> instance;
  return instance;
}

template <int N>
void trampoline(const void* data, std::int64_t size, std::int32_t width, std::int32_t height, std::int64_t rowBytes) {
  std::shared_ptr<Target> target;
  {
    auto& slot = slots()[N];
    std::lock_guard lock(slot.mutex);
    target = slot.target;
  }
  if (target && target->listener) target->listener(static_cast<const std::uint8_t*>(data), size, width, height, rowBytes);
}

template <std::size_t... N>
constexpr std::array<FrameCallback, sizeof...(N)> makeTrampolines(std::index_sequence<N...>) {
  return {&trampoline<static_cast<int>(N)>...};
}

constexpr auto kTrampolines = makeTrampolines(std::make_index_sequence<DeckLinkCapture::kCallbackSlots>());

int acquireSlot(std::shared_ptr<Target> target) {
  for (int i = 0; i < DeckLinkCapture::kCallbackSlots; ++i) {
    auto& slot = slots()[i];
    std::lock_guard lock(slot.mutex);
    if (slot.used) continue;
    slot.used = true;
    slot.target = std::move(target);
    return i;
  }
  return -1;
}

template <typename Wrapper>
[[noreturn]] void rethrowWrapped(const std::string& message, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Wrapper&) {
    throw;
  } catch (...) {
    throw Wrapper(message, failure);
  }
}

std::string readCString(const char* slot) {
  return core::toValidUtf8(std::string_view(slot, ::strnlen(slot, DeckLinkCapture::kNameSlot)));
}

}  // namespace

std::string DeckLinkDevice::toString() const {
  return "DeckLinkDevice[index=" + std::to_string(index) + ", modelName=" + modelName +
         ", displayName=" + displayName + ", persistentId=" + std::to_string(persistentId) + "]";
}

DeckLinkCapture::DeckLinkCapture(DeckLinkNative& native, FrameListener listener, std::int32_t index)
    : bridge_(native.functions()), target_(std::make_shared<Target>(Target{std::move(listener)})) {
  open("Failed to init decklink session for device index: " + std::to_string(index),
       [this, index] { return bridge_.createSession(index); });
}

DeckLinkCapture::DeckLinkCapture(DeckLinkNative& native, FrameListener listener, std::int64_t persistentId,
                                 PersistentIdTag)
    : bridge_(native.functions()), target_(std::make_shared<Target>(Target{std::move(listener)})) {
  open("Failed to init decklink session for persistent ID: " + std::to_string(persistentId),
       [this, persistentId] { return bridge_.createSessionByPersistentId(persistentId); });
}

std::unique_ptr<DeckLinkCapture> DeckLinkCapture::forPersistentId(DeckLinkNative& native, FrameListener listener,
                                                                  std::int64_t persistentId) {
  return std::unique_ptr<DeckLinkCapture>(
      new DeckLinkCapture(native, std::move(listener), persistentId, PersistentIdTag{}));
}

void DeckLinkCapture::open(const std::string& failureMessage, const std::function<void*()>& createSession) {
  // Without a free entry point there is no session to be had, as when the bridge answers none.
  slot_ = acquireSlot(target_);
  if (slot_ < 0) throw DeckLinkInitializationException(failureMessage);
  try {
    nativeSession_ = createSession();
    if (!nativeSession_) throw DeckLinkInitializationException(failureMessage);
    try {
      bridge_.setFrameCallbackForSession(nativeSession_, kTrampolines[static_cast<std::size_t>(slot_)]);
    } catch (...) {
      // A session left open would hold the card until the process ends.
      try {
        bridge_.releaseSession(nativeSession_);
      } catch (const std::exception& e) {
        decklinkLogger().warn("Failed to release a DeckLink session whose callback was refused: %s", e.what());
      }
      nativeSession_ = nullptr;
      throw;
    }
  } catch (...) {
    freeSlot();
    rethrowWrapped<DeckLinkInitializationException>(failureMessage, std::current_exception());
  }
}

DeckLinkCapture::~DeckLinkCapture() {
  if (closed_ || !nativeSession_) return;
  try {
    close();
  } catch (const std::exception& e) {
    decklinkLogger().warn("Failed to close a DeckLink capture left open: %s", e.what());
  }
}

void DeckLinkCapture::freeSlot() {
  if (slot_ < 0) return;
  auto& slot = slots()[static_cast<std::size_t>(slot_)];
  std::lock_guard lock(slot.mutex);
  slot.target.reset();
  slot.used = false;
  slot_ = -1;
}

int DeckLinkCapture::freeCallbackSlots() {
  int free = 0;
  for (auto& slot : slots()) {
    std::lock_guard lock(slot.mutex);
    if (!slot.used) ++free;
  }
  return free;
}

void DeckLinkCapture::start() {
  try {
    auto rc = bridge_.startCaptureForSession(nativeSession_);
    if (rc != 0) throw DeckLinkOperationException("Failed to start capture: " + std::to_string(rc));
  } catch (...) {
    rethrowWrapped<DeckLinkOperationException>("Failed to start capture.", std::current_exception());
  }
  started_.store(true);
}

void DeckLinkCapture::stop() {
  if (!started_.load()) return;
  try {
    auto rc = bridge_.stopCaptureForSession(nativeSession_);
    if (rc != 0) throw DeckLinkOperationException("Failed to stop capture: " + std::to_string(rc));
  } catch (...) {
    rethrowWrapped<DeckLinkOperationException>("Failed to stop capture.", std::current_exception());
  }
  started_.store(false);
}

void DeckLinkCapture::close() {
  closed_ = true;
  try {
    stop();
    bridge_.releaseSession(nativeSession_);
    nativeSession_ = nullptr;
    // The bridge calls no callback of a released session, so the entry point can go.
    freeSlot();
  } catch (...) {
    throw DeckLinkOperationException("Failed to close DeckLink capture session.", std::current_exception());
  }
}

void DeckLinkCapture::setOutputFormat(std::optional<OutputFormat> format) {
  if (!format) throw std::invalid_argument("outputFormat must not be null");
  outputFormat_.store(*format);
  try {
    bridge_.setOutputFormatForSession(nativeSession_, static_cast<std::int32_t>(*format));
  } catch (...) {
    throw DeckLinkOperationException(std::string("Failed to set DeckLink output format: ") + outputFormatName(*format),
                                     std::current_exception());
  }
}

void DeckLinkCapture::setFrameLimitFps(double fps) {
  double value = std::isfinite(fps) && fps > 0 ? fps : 0.0;
  frameLimitFps_.store(value);
  try {
    bridge_.setFrameLimitFpsForSession(nativeSession_, value);
  } catch (...) {
    throw DeckLinkOperationException("Failed to set DeckLink frame limit: " + core::formatDouble(value),
                                     std::current_exception());
  }
}

std::vector<DeckLinkDevice> DeckLinkCapture::listDevices(DeckLinkNative& native) {
  // More cards than any machine holds: an answer above it is not trusted with memory.
  constexpr std::int32_t kMaxDevices = 1024;
  try {
    const auto& bridge = native.functions();
    auto count = bridge.listDevices(nullptr, 0, nullptr, 0, 0, nullptr);
    if (count < 0) {
      throw DeckLinkOperationException("Failed to query DeckLink devices. Native error code: " + std::to_string(count));
    }
    if (count == 0) return {};
    count = std::min(count, kMaxDevices);
    std::vector<char> models(static_cast<std::size_t>(count) * kNameSlot, '\0');
    std::vector<char> displays(static_cast<std::size_t>(count) * kNameSlot, '\0');
    std::vector<std::int64_t> ids(static_cast<std::size_t>(count), 0);
    auto written = bridge.listDevices(models.data(), static_cast<std::int32_t>(kNameSlot), displays.data(),
                                      static_cast<std::int32_t>(kNameSlot), count, ids.data());
    if (written < 0) {
      throw DeckLinkOperationException("Failed to read DeckLink device metadata. Native error code: " +
                                       std::to_string(written));
    }
    std::vector<DeckLinkDevice> devices;
    for (std::int32_t i = 0; i < std::min(count, written); ++i) {
      auto offset = static_cast<std::size_t>(i) * kNameSlot;
      devices.push_back({i, readCString(models.data() + offset), readCString(displays.data() + offset),
                         ids[static_cast<std::size_t>(i)]});
    }
    return devices;
  } catch (...) {
    throw DeckLinkOperationException("Failed to list DeckLink devices.", std::current_exception());
  }
}

bool DeckLinkCapture::isAvailable(DeckLinkNative& native, std::ostream* out) {
  try {
    return native.isAvailable(out);
  } catch (const std::exception& e) {
    if (out) {
      *out << "[DeckLink] The DeckLink native bindings cannot be initialised.\n";
      *out << "[DeckLink] Cause: " << shortTypeName(std::current_exception()) << ": " << e.what() << "\n";
    }
    return false;
  }
}

}  // namespace tavo::decklink
