// A stand-in for the DeckLink capture bridge, scripted by the JSON in TAVO_FAKE_DECKLINK_SCENARIO (a file, or
// the JSON itself), logging a line per call to the file in TAVO_FAKE_DECKLINK_LOG:
//   {"probe": 1, "fill": 1, "devices": [{"model": "...", "display": "...", "persistentId": 4242,
//                                        "modelBytes": [..], "fullSlot": false}],
//    "startCode": 0, "stopCode": 0,
//    "frames": {"width": 1920, "height": 1080, "rowBytes": 5776, "rate": 60, "count": -1, "badAfter": -1}}
// Sessions exist for the listed persistent ids (and for indexes below the device count). Frames come from a
// thread of the session's own at min(rate, limit), each exactly (h - 1) * rowBytes + 3w bytes of the quadrant
// picture; after "badAfter" frames one arrives a byte short. Stop and release work from inside the callback.
// Built without list_devices (FAKE_NO_LIST_DEVICES) or without set_frame_limit_fps_for_session
// (FAKE_NO_FRAME_LIMIT) for the variants.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/quadrant_picture.h"
#include "testing/scenario_variable.h"

// extern "C" keeps the plain function names, so a program that loads the library at run time can
// look them up by name; default visibility exports them even from a build that hides its symbols.
#define BRIDGE_API extern "C" __attribute__((visibility("default")))

namespace {

using nlohmann::json;
using Callback = void (*)(const void*, std::int64_t, std::int32_t, std::int32_t, std::int64_t);

std::mutex logMutex;

// Opens the file in append mode for one line and closes it again, so a test can read the log while
// the bridge is still loaded. The mutex keeps lines whole, as capture threads log as well as
// callers. Without the variable nothing is written.
void logLine(const std::string& line) {
  const char* path = std::getenv("TAVO_FAKE_DECKLINK_LOG");
  if (!path || !*path) return;
  std::lock_guard lock(logMutex);
  std::ofstream(path, std::ios::app) << line << "\n";
}

// Asked for anew by each call that needs it, so nothing is carried from one call to the next: the
// stop code, for one, is looked up when the session stops.
json scenario() {
  return tavo::testing_support::scenarioFromEnvironment("TAVO_FAKE_DECKLINK_SCENARIO");
}

[[maybe_unused]] std::string decimal(double value) {
  std::ostringstream text;
  text.precision(1);
  text << std::fixed << value;
  return text.str();
}

// Shared between the caller's threads and the capture thread, hence the atomics. The mutex guards
// no field; it is there because the condition variable needs one. Deleted either by release or,
// when released from its own callback, at the end of capture().
struct Session {
  std::int64_t id = 0;
  std::atomic<Callback> callback{nullptr};
  std::atomic<double> limit{0.0};
  std::atomic<bool> running{false};
  std::atomic<bool> released{false};
  std::atomic<std::int64_t> delivered{0};
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;

  // A detached std::thread is no longer joinable and has lost its id, so this has to be asked
  // before detach().
  bool onCaptureThread() const { return thread.joinable() && std::this_thread::get_id() == thread.get_id(); }
};

void capture(Session* session, json frames) {
  const int width = frames.value("width", 64);
  const int height = frames.value("height", 36);
  const std::int64_t rowBytes = frames.value("rowBytes", std::int64_t{3} * width);
  const double rate = frames.value("rate", 30.0);
  const std::int64_t count = frames.value("count", std::int64_t{-1});
  const std::int64_t badAfter = frames.value("badAfter", std::int64_t{-1});
  // The last row carries no padding. With 1920 x 1080 and 5776 bytes per row that is 1079 * 5776 +
  // 5760 = 6238064 bytes, 16 fewer than 1080 full rows.
  const std::int64_t length = (std::int64_t{height} - 1) * rowBytes + std::int64_t{width} * 3;
  auto pixels = tavo::testing_support::quadrantBuffer(width, height, 3, rowBytes, length);
  auto next = std::chrono::steady_clock::now();
  for (std::int64_t sent = 0; count < 0 || sent < count; ++sent) {
    double limit = session->limit.load();
    // A limit of 0 or one above the rate changes nothing: at rate 60 a limit of 25 gives 25 and a
    // limit of 100 gives 60. It is read again for each frame, so a new limit counts from the next
    // one.
    double fps = limit > 0 && limit < rate ? limit : rate;
    // Each deadline builds on the last one, not on the current time, so the time spent in the
    // callback does not slow the rate. The first frame comes one interval after the start.
    next += std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / (fps > 0 ? fps : 30.0)));
    {
      std::unique_lock lock(session->mutex);
      // Stopping ends the wait early, so a session at a low rate need not sit out its interval.
      session->wake.wait_until(lock, next, [&] { return !session->running.load(); });
    }
    if (!session->running.load()) break;
    if (session->released.load()) {
      logLine("callback after release");
      break;
    }
    // Only this one frame is short; later ones have the full length again. With badAfter 0 it is
    // the very first. The buffer stays whole, just the length passed on is one less.
    bool bad = badAfter >= 0 && sent == badAfter;
    // Loaded once, so the pointer tested is the pointer called. Without a callback the frame still
    // uses up one of "count" but is not counted as delivered.
    if (auto callback = session->callback.load()) {
      callback(pixels.data(), bad ? length - 1 : length, width, height, rowBytes);
      session->delivered.fetch_add(1);
    }
    if (session->released.load() && !session->running.load()) break;
  }
  if (session->released.load()) delete session;  // released from inside its own callback
}

// Looks the device up before anything is allocated and returns null for an unknown one. A device
// listed without a persistentId counts as id 0.
Session* create(std::int64_t id, bool byIndex) {
  auto devices = scenario().value("devices", json::array());
  bool known = false;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    known = known || (byIndex ? static_cast<std::int64_t>(i) == id : devices[i].value("persistentId", std::int64_t{0}) == id);
  }
  if (!known) return nullptr;
  auto* session = new Session();
  session->id = id;
  return session;
}

std::int32_t stopSession(Session* session) {
  // The exchange lets only the first stop through; a later one, or one on a session that never
  // started, returns 0 and logs no frame count. A stream that ran out by its "count" still has
  // running set, so its stop goes the full way.
  if (!session->running.exchange(false)) return 0;
  session->wake.notify_all();
  // A thread cannot join itself, so a stop from inside the callback leaves the thread to end on
  // its own. The frame in hand is then not yet counted: a stop in the third callback logs "frames
  // 2".
  if (session->thread.joinable() && !session->onCaptureThread()) session->thread.join();
  logLine("frames " + std::to_string(session->delivered.load()));
  return scenario().value("stopCode", 0);
}

// Fills one fixed-size slot. With 8 bytes, "DeckLink Duo" becomes "DeckLin" and a zero byte; with
// fullSlot it becomes "DeckLink" with no terminator, and "Duo" becomes "DuoAAAAA". The byte list,
// when present, replaces the text and can hold bytes that are not valid UTF-8.
[[maybe_unused]] void copySlot(char* buffer, std::int32_t slotSize, std::int32_t index, const json& device, const char* key,
              const char* bytesKey) {
  char* slot = buffer + static_cast<std::ptrdiff_t>(index) * slotSize;
  std::string text = device.value(key, std::string());
  if (device.contains(bytesKey)) {
    text.clear();
    for (const auto& byte : device[bytesKey]) text += static_cast<char>(byte.get<int>());
  }
  bool full = device.value("fullSlot", false);
  std::memset(slot, full ? 'A' : 0, static_cast<std::size_t>(slotSize));
  std::memcpy(slot, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(slotSize - (full ? 0 : 1))));
}

}  // namespace

// The calls without a session do nothing and report success; capturing works through the session
// functions alone.
BRIDGE_API std::int32_t init_decklink(std::int32_t) { return 0; }
BRIDGE_API std::int32_t init_decklink_by_persistent_id(std::int64_t) { return 0; }

BRIDGE_API void* create_decklink_session(std::int32_t index) {
  logLine("create_decklink_session " + std::to_string(index));
  return create(index, true);
}

BRIDGE_API void* create_decklink_session_by_persistent_id(std::int64_t id) {
  logLine("create_decklink_session_by_persistent_id " + std::to_string(id));
  return create(id, false);
}

BRIDGE_API void set_frame_callback(Callback) {}

BRIDGE_API void set_frame_callback_for_session(void* handle, Callback callback) {
  logLine("set_frame_callback_for_session");
  static_cast<Session*>(handle)->callback.store(callback);
}

BRIDGE_API std::int32_t start_capture() { return 0; }

BRIDGE_API std::int32_t start_capture_for_session(void* handle) {
  logLine("start_capture_for_session");
  auto code = scenario().value("startCode", 0);
  // A scripted failure leaves the session idle, without a thread, so stopping it afterwards
  // returns 0.
  if (code != 0) return code;
  auto* session = static_cast<Session*>(handle);
  // Set before the thread starts, since the capture loop leaves at its first check when running is
  // false.
  session->running.store(true);
  session->thread = std::thread(capture, session, scenario().value("frames", json::object()));
  return 0;
}

BRIDGE_API std::int32_t stop_capture() { return 0; }

BRIDGE_API std::int32_t stop_capture_for_session(void* handle) {
  logLine("stop_capture_for_session");
  return stopSession(static_cast<Session*>(handle));
}

BRIDGE_API void release_decklink() {}

BRIDGE_API void release_decklink_session_handle(void* handle) {
  logLine("release_decklink_session_handle");
  auto* session = static_cast<Session*>(handle);
  stopSession(session);
  // From inside the callback the session must outlive this call, because capture() still uses it
  // after the callback returns. Ownership passes to that thread, which deletes the session as its
  // last act.
  if (session->onCaptureThread()) {
    session->thread.detach();
    session->released.store(true);  // the capture thread deletes it when the callback returns
    return;
  }
  // Still joinable when an earlier stop came from inside the callback: stopSession() then returned
  // early above, and the thread has to be gone before the session is deleted.
  if (session->thread.joinable()) session->thread.join();
  delete session;
}

BRIDGE_API void set_convert_to_rgb(std::int32_t) {}
BRIDGE_API void set_output_format(std::int32_t) {}

BRIDGE_API void set_output_format_for_session(void*, std::int32_t format) {
  logLine("set_output_format_for_session " + std::to_string(format));
}

BRIDGE_API void set_frame_limit_fps(double) {}

#ifndef FAKE_NO_FRAME_LIMIT
BRIDGE_API void set_frame_limit_fps_for_session(void* handle, double fps) {
  logLine("set_frame_limit_fps_for_session " + decimal(fps));
  static_cast<Session*>(handle)->limit.store(fps);
}
#endif

#ifndef FAKE_NO_LIST_DEVICES
BRIDGE_API std::int32_t list_devices(char* models, std::int32_t modelSlot, char* displays, std::int32_t displaySlot,
                                     std::int32_t maximum, std::int64_t* ids) {
  auto described = scenario();
  auto devices = described.value("devices", json::array());
  // A null first buffer asks only for the number of devices, which "probe" can set to something
  // other than the real count.
  if (!models) {
    logLine("list_devices probe");
    return described.value("probe", static_cast<std::int32_t>(devices.size()));
  }
  logLine("list_devices fill " + std::to_string(maximum));
  auto fill = described.value("fill", static_cast<std::int32_t>(devices.size()));
  // A negative "fill" is an error code, returned before any slot is touched.
  if (fill < 0) return fill;
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < maximum && i < static_cast<std::int32_t>(devices.size()); ++i, ++written) {
    copySlot(models, modelSlot, i, devices[static_cast<std::size_t>(i)], "model", "modelBytes");
    copySlot(displays, displaySlot, i, devices[static_cast<std::size_t>(i)], "display", "displayBytes");
    ids[i] = devices[static_cast<std::size_t>(i)].value("persistentId", std::int64_t{0});
  }
  // The answer comes from the scenario, not from the slots written: with two devices and "fill" 5,
  // two slots are filled and 5 is returned.
  return fill;
}
#endif
