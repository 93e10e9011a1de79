#include "decklink/decklink_native.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "decklink/decklink_logger.h"

namespace tavo::decklink {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string pathList(const std::vector<fs::path>& paths) {
  std::string text = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) text += (i ? ", " : "") + paths[i].string();
  return text + "]";
}

std::string failureText(std::exception_ptr failure) {
  if (!failure) return "null";
  return shortTypeName(failure) + ": " + rootMessage(failure);
}

template <typename Entry>
void downcall(void* handle, const std::exception_ptr& loadFailure, const char* name, Entry& entry) {
  using Fn = typename Entry::Fn;
  auto unavailable = [name](std::exception_ptr cause) {
    return std::make_exception_ptr(DeckLinkInitializationException(
        std::string("DeckLink native entry point is unavailable: ") + name + " (" + rootMessage(cause) + ")", cause));
  };
  if (loadFailure) {
    entry = Entry(name, nullptr, unavailable(loadFailure));
    return;
  }
  void* symbol = ::dlsym(handle, name);
  if (!symbol) {
    auto missing = std::make_exception_ptr(
        DeckLinkInitializationException(std::string("Native DeckLink bridge does not export symbol: ") + name));
    entry = Entry(name, nullptr, unavailable(missing));
    return;
  }
  entry = Entry(name, reinterpret_cast<Fn>(symbol), nullptr);
}

}  // namespace

const char* outputFormatName(OutputFormat format) {
  return core::enumName(format, "UNKNOWN").data();
}

LibrarySearch LibrarySearch::forThisProcess() {
  LibrarySearch search;
  std::error_code error;
  auto executable = fs::read_symlink("/proc/self/exe", error);
  if (!error) search.runtimeDirectory = executable.parent_path();
  search.workingDirectory = fs::current_path(error);
  struct utsname names {};
  search.osName = ::uname(&names) == 0 ? names.sysname : "unknown";
  return search;
}

std::string NativeLibraryPath::toString() const {
  return "NativeLibraryPath[path=" + (path ? path->string() : std::string("null")) +
         ", searchedPaths=" + pathList(searchedPaths) + "]";
}

std::string NativeLoadResult::toString() const {
  return "NativeLoadResult[libName=" + libName + ", path=" + (path ? path->string() : std::string("null")) +
         ", searchedPaths=" + pathList(searchedPaths) + ", failure=" + failureText(failure) + "]";
}

DeckLinkNative::DeckLinkNative(LibrarySearch search) : search_(std::move(search)) {}

// The library stays loaded: a capture thread of the bridge may still be on its way out.
DeckLinkNative::~DeckLinkNative() = default;

std::string DeckLinkNative::nativeLibraryName(const std::string& osName, const std::string& baseName) {
  auto os = lower(osName);
  if (os.find("win") != std::string::npos) return baseName + ".dll";
  if (os.find("mac") != std::string::npos) return baseName + ".dylib";
  return "lib" + baseName + ".so";
}

NativeLibraryPath DeckLinkNative::resolveLibraryPath(const LibrarySearch& search, const std::string& fileName) {
  NativeLibraryPath result;
  auto working = fs::absolute(search.workingDirectory);
  std::vector<fs::path> candidates;
  if (search.runtimeDirectory) candidates.push_back(*search.runtimeDirectory / fileName);
  candidates.push_back(working / fileName);
  candidates.push_back(working / "assets" / fileName);
  candidates.push_back(working / "build" / "Release" / fileName);
  candidates.push_back(working / "build" / fileName);
  for (const auto& candidate : candidates) {
    result.searchedPaths.push_back(candidate);
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) {
      result.path = candidate;
      break;
    }
  }
  return result;
}

void DeckLinkNative::bind() {
  auto fileName = nativeLibraryName(search_.osName, search_.baseName);
  auto found = resolveLibraryPath(search_, fileName);
  loadResult_ = {fileName, found.path, found.searchedPaths, nullptr};
  if (!found.path) {
    loadResult_.failure = std::make_exception_ptr(NativeLinkError("Native library not found: " + fileName));
  } else {
    auto absolute = fs::absolute(*found.path).string();
    handle_ = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* reason = ::dlerror();
      loadResult_.failure = std::make_exception_ptr(NativeLinkError(reason ? reason : "not loadable: " + absolute));
    }
  }
  const auto& failure = loadResult_.failure;
  auto& f = functions_;
  downcall(handle_, failure, "init_decklink", f.initDecklink);
  downcall(handle_, failure, "init_decklink_by_persistent_id", f.initDecklinkByPersistentId);
  downcall(handle_, failure, "create_decklink_session", f.createSession);
  downcall(handle_, failure, "create_decklink_session_by_persistent_id", f.createSessionByPersistentId);
  downcall(handle_, failure, "set_frame_callback", f.setFrameCallback);
  downcall(handle_, failure, "set_frame_callback_for_session", f.setFrameCallbackForSession);
  downcall(handle_, failure, "start_capture", f.startCapture);
  downcall(handle_, failure, "start_capture_for_session", f.startCaptureForSession);
  downcall(handle_, failure, "stop_capture", f.stopCapture);
  downcall(handle_, failure, "stop_capture_for_session", f.stopCaptureForSession);
  downcall(handle_, failure, "release_decklink", f.releaseDecklink);
  downcall(handle_, failure, "release_decklink_session_handle", f.releaseSession);
  downcall(handle_, failure, "set_convert_to_rgb", f.setConvertToRgb);
  downcall(handle_, failure, "set_output_format", f.setOutputFormat);
  downcall(handle_, failure, "set_output_format_for_session", f.setOutputFormatForSession);
  downcall(handle_, failure, "set_frame_limit_fps", f.setFrameLimitFps);
  downcall(handle_, failure, "set_frame_limit_fps_for_session", f.setFrameLimitFpsForSession);
  downcall(handle_, failure, "list_devices", f.listDevices);
  if (failure) {
    decklinkLogger().info("DeckLink bridge not loaded: %s", rootMessage(failure).c_str());
  } else {
    decklinkLogger().info("Loaded the DeckLink bridge %s", fs::absolute(*found.path).string().c_str());
  }
}

const BridgeFunctions& DeckLinkNative::functions() {
  std::call_once(once_, [this] { bind(); });
  return functions_;
}

const NativeLoadResult& DeckLinkNative::loadResult() {
  functions();
  return loadResult_;
}

std::string DeckLinkNative::describeListDevicesFailure(std::int32_t code) {
  if (code == -2) {
    return "Cannot create the DeckLink SDK iterator. The Blackmagic Desktop Video runtime may not be installed or "
           "registered.";
  }
  if (code == -1) return "Cannot find or initialize the DeckLink SDK runtime.";
  return "DeckLink SDK/device enumeration failed with native error code " + std::to_string(code) + ".";
}

bool DeckLinkNative::isAvailable(std::ostream* out) {
  const auto& f = functions();
  if (!loadResult_.loaded()) {
    printUnavailable(out,
                     "Cannot load DeckLink native bridge. The bridge DLL is missing or one of its native "
                     "dependencies is unavailable.",
                     loadResult_.failure);
    printLoadDiagnostics(out);
    return false;
  }
  try {
    auto count = f.listDevices(nullptr, 0, nullptr, 0, 0, nullptr);
    if (count >= 0) return true;
    printUnavailable(out, describeListDevicesFailure(count), nullptr);
  } catch (...) {
    printUnavailable(out, "Cannot query DeckLink SDK/device enumeration from the native bridge.",
                     std::current_exception());
  }
  printLoadDiagnostics(out);
  return false;
}

void DeckLinkNative::printUnavailable(std::ostream* out, const std::string& message, std::exception_ptr cause) const {
  if (!out) return;
  *out << "[DeckLink] " << message << "\n";
  if (cause) *out << "[DeckLink] Cause: " << shortTypeName(cause) << ": " << rootMessage(cause) << "\n";
}

void DeckLinkNative::printLoadDiagnostics(std::ostream* out) const {
  if (!out) return;
  struct utsname names {};
  std::string machine = ::uname(&names) == 0 ? names.machine : "unknown";
  *out << "[DeckLink] OS: " << search_.osName << " " << machine << "\n";
  *out << "[DeckLink] Runtime: native server, C++ " << __cplusplus << "\n";
  *out << "[DeckLink] Expected native bridge: " << loadResult_.libName << "\n";
  if (loadResult_.path) *out << "[DeckLink] Native bridge path: " << fs::absolute(*loadResult_.path).string() << "\n";
  *out << "[DeckLink] Searched native bridge paths:\n";
  for (const auto& searched : loadResult_.searchedPaths) {
    *out << "[DeckLink]   " << fs::absolute(searched).string() << "\n";
  }
  const char* searchPath = std::getenv("LD_LIBRARY_PATH");
  *out << "[DeckLink] Library search path: " << (searchPath ? searchPath : "") << "\n";
  *out << "[DeckLink] On Windows, install Blackmagic Desktop Video so DeckLinkAPI.dll and the DeckLink COM runtime "
          "are available.\n";
  out->flush();
}

}  // namespace tavo::decklink
