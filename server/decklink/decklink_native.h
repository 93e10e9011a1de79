#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/enum_names.h"
#include "decklink/decklink_errors.h"

namespace tavo::decklink {

// The pixel formats the bridge delivers, with the code it takes.
enum class OutputFormat : std::int32_t { UYVY = 0, RGB = 1, BGR = 2 };
const char* outputFormatName(OutputFormat format);

extern "C" {
// data, length in bytes, width, height, rowBytes; the data are valid only during the call.
using FrameCallback = void (*)(const void*, std::int64_t, std::int32_t, std::int32_t, std::int64_t);
}

// Where the bridge is looked for: the server's folder, the working folder, its "assets" folder, then
// "build/Release" and "build" relative to the working folder.
struct LibrarySearch {
  std::optional<std::filesystem::path> runtimeDirectory;
  std::filesystem::path workingDirectory;
  std::string osName;  // decides the file name: ".dll", ".dylib" or "lib<name>.so"
  std::string baseName = "decklink_bridge";

  // This process: the executable's folder, the current folder, the system's name.
  static LibrarySearch forThisProcess();
};

struct NativeLibraryPath {
  std::optional<std::filesystem::path> path;
  std::vector<std::filesystem::path> searchedPaths;
  std::string toString() const;
  friend bool operator==(const NativeLibraryPath&, const NativeLibraryPath&) = default;
};

struct NativeLoadResult {
  std::string libName;
  std::optional<std::filesystem::path> path;
  std::vector<std::filesystem::path> searchedPaths;
  std::exception_ptr failure;
  bool loaded() const { return failure == nullptr; }
  std::string toString() const;
};

// One C function of the bridge: the resolved symbol, or an error made once and thrown at every call.
template <typename Signature>
class EntryPoint;

template <typename R, typename... Args>
class EntryPoint<R(Args...)> {
 public:
  using Fn = R (*)(Args...);
  EntryPoint() = default;
  EntryPoint(const char* name, Fn fn, std::exception_ptr unavailable)
      : name_(name), fn_(fn), unavailable_(std::move(unavailable)) {}
  R operator()(Args... args) const {
    if (!fn_) std::rethrow_exception(unavailable_);
    return fn_(args...);
  }
  bool available() const { return fn_ != nullptr; }
  const char* name() const { return name_; }

 private:
  const char* name_ = "";
  Fn fn_ = nullptr;
  std::exception_ptr unavailable_;
};

// The 18 C functions of the capture bridge, in the order they are resolved.
struct BridgeFunctions {
  EntryPoint<std::int32_t(std::int32_t)> initDecklink;
  EntryPoint<std::int32_t(std::int64_t)> initDecklinkByPersistentId;
  EntryPoint<void*(std::int32_t)> createSession;
  EntryPoint<void*(std::int64_t)> createSessionByPersistentId;
  EntryPoint<void(FrameCallback)> setFrameCallback;
  EntryPoint<void(void*, FrameCallback)> setFrameCallbackForSession;
  EntryPoint<std::int32_t()> startCapture;
  EntryPoint<std::int32_t(void*)> startCaptureForSession;
  EntryPoint<std::int32_t()> stopCapture;
  EntryPoint<std::int32_t(void*)> stopCaptureForSession;
  EntryPoint<void()> releaseDecklink;
  EntryPoint<void(void*)> releaseSession;
  EntryPoint<void(std::int32_t)> setConvertToRgb;
  EntryPoint<void(std::int32_t)> setOutputFormat;
  EntryPoint<void(void*, std::int32_t)> setOutputFormatForSession;
  EntryPoint<void(double)> setFrameLimitFps;
  EntryPoint<void(void*, double)> setFrameLimitFpsForSession;
  EntryPoint<std::int32_t(char*, std::int32_t, char*, std::int32_t, std::int32_t, std::int64_t*)> listDevices;
};

// The binding to the capture bridge library: found, loaded and resolved once, on first use, never unloaded.
// A missing library or export only makes its functions throw DeckLinkInitializationException when called, so
// the binding itself never fails.
class DeckLinkNative {
 public:
  explicit DeckLinkNative(LibrarySearch search);
  ~DeckLinkNative();
  DeckLinkNative(const DeckLinkNative&) = delete;
  DeckLinkNative& operator=(const DeckLinkNative&) = delete;

  static std::string nativeLibraryName(const std::string& osName, const std::string& baseName);
  static NativeLibraryPath resolveLibraryPath(const LibrarySearch& search, const std::string& fileName);

  const BridgeFunctions& functions();
  const NativeLoadResult& loadResult();
  // True when the library loaded and its device probe answers 0 or more; otherwise prints why to `out`.
  bool isAvailable(std::ostream* out);

  static std::string describeListDevicesFailure(std::int32_t code);

 private:
  void bind();
  void printUnavailable(std::ostream* out, const std::string& message, std::exception_ptr cause) const;
  void printLoadDiagnostics(std::ostream* out) const;

  const LibrarySearch search_;
  std::once_flag once_;
  NativeLoadResult loadResult_;
  void* handle_ = nullptr;
  BridgeFunctions functions_;
};

}  // namespace tavo::decklink

namespace tavo::core {

template <>
struct EnumNames<decklink::OutputFormat> {
  static constexpr std::string_view kTypeName = "OutputFormat";
  static constexpr std::array kValues{std::pair{decklink::OutputFormat::UYVY, std::string_view("UYVY")},
                                      std::pair{decklink::OutputFormat::RGB, std::string_view("RGB")},
                                      std::pair{decklink::OutputFormat::BGR, std::string_view("BGR")}};
};

}  // namespace tavo::core
