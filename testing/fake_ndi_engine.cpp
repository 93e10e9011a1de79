/*
 * Plays NDI finders and receivers from a JSON scenario, with time taken from the stopwatch handed
 * in. Sources turn up after a set number of finder waits. Creating a receiver lays out the
 * source's whole script as a list of events with due times, and capture() then walks that list and
 * sleeps until the next event is due. Frames handed out count as held until they are freed, so a
 * test can find the ones its code forgot. One mutex guards the state, and it is released before
 * sleeping or calling a listener.
 */
#include "testing/fake_ndi_engine.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "testing/quadrant_picture.h"

namespace tavo::testing_support {

using nlohmann::json;

// One thing a receiver will get. video.data points into the buffer that pixels shares, so the two
// have to travel together.
struct FakeNdiEngine::Event {
  std::int64_t due = 0;  // ns after connect
  int kind = 0;
  std::string text;
  ndi::NdiVideoFrame video;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
};

// What outlives a single receiver. The picture buffers are shared by all events of the same
// layout, and sendCursor goes on where it was when a client connects again.
struct FakeNdiEngine::SourceState {
  json config;
  Source listed;
  int appearAtWait = 0;
  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> buffers;
  std::size_t sendCursor = 0;
};

// The events are in order of their due time and the cursor only moves forward. heldPixels keeps
// the picture of the frame now held alive until it is freed or replaced.
struct FakeNdiEngine::Receiver {
  SourceState* source = nullptr;
  std::int64_t connected = 0;
  std::vector<Event> events;
  std::size_t cursor = 0;
  bool videoHeld = false;
  bool metadataHeld = false;
  std::int64_t videoFrames = 0;
  std::int64_t metadataFrames = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> heldPixels;
};

namespace {

// A number is taken as it stands. Text is packed with its first letter in the lowest byte: "BGRX"
// gives 0x58524742. Letters after the fourth are ignored, and missing ones leave zero bytes.
std::uint32_t fourCcOf(const json& value) {
  if (value.is_number()) return value.get<std::uint32_t>();
  auto text = value.get<std::string>();
  std::uint32_t code = 0;
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i) code |= static_cast<std::uint32_t>(text[i]) << (8 * i);
  return code;
}

std::string quoted(const std::optional<std::string>& text) {
  return text ? "\"" + *text + "\"" : std::string("null");
}

}  // namespace

// Only a reference to the clock is kept, so it must outlive the engine.
FakeNdiEngine::FakeNdiEngine(json scenario, core::Stopwatch& clock) : clock_(clock), scenario_(std::move(scenario)) {
  for (const auto& config : scenario_.value("sources", json::array())) {
    // Held by pointer, so the address a receiver keeps stays the same when the list of sources
    // grows.
    auto state = std::make_unique<SourceState>();
    state->config = config;
    if (config.contains("name") && config["name"].is_string()) {
      state->listed.nameBytes = config["name"].get<std::string>();
    } else if (config.contains("nameBytes")) {
      // Built byte by byte, so a name can hold bytes that are not valid UTF-8 and could not stand
      // in the JSON as text.
      std::string bytes;
      for (const auto& byte : config["nameBytes"]) bytes += static_cast<char>(byte.get<int>());
      state->listed.nameBytes = bytes;
    }
    if (config.contains("url") && config["url"].is_string()) state->listed.url = config["url"].get<std::string>();
    state->appearAtWait = config.value("appearAtWait", 0);
    sources_.push_back(std::move(state));
  }
}

FakeNdiEngine::~FakeNdiEngine() = default;

// Takes no lock of its own: the caller holds the mutex, which also puts the lines in the order of
// the calls.
void FakeNdiEngine::record(std::string line) {
  calls_.push_back(std::move(line));
}

std::string FakeNdiEngine::version() {
  std::lock_guard lock(mutex_);
  record("version");
  return scenario_.value("version", std::string("5.6.1 (fake)"));
}

bool FakeNdiEngine::supportedCpu() {
  std::lock_guard lock(mutex_);
  record("is_supported_CPU");
  return scenario_.value("supportedCpu", true);
}

bool FakeNdiEngine::initialize() {
  std::lock_guard lock(mutex_);
  record("initialize");
  return scenario_.value("initializes", true);
}

int FakeNdiEngine::findCreate() {
  std::lock_guard lock(mutex_);
  record("find_create_v2");
  // 0 stands for a refused finder. Finders and receivers draw from the same counter, so no number
  // is given to both.
  if (scenario_.value("refuseFinder", false)) return 0;
  int handle = nextHandle_++;
  finderWaits_[handle] = 0;
  ++liveFinders_;
  return handle;
}

void FakeNdiEngine::findDestroy(int finder) {
  std::lock_guard lock(mutex_);
  record("find_destroy");
  // Counts down only for a handle that was there, so destroying one twice does not upset the
  // number of live finders.
  if (finderWaits_.erase(finder) > 0) --liveFinders_;
}

bool FakeNdiEngine::findWaitForSources(int finder, std::uint32_t timeoutMs) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // Waits are numbered from 0 for each finder. A source with appearAtWait 0 makes the first wait
    // report a change, one with 2 the third.
    int wait = finderWaits_[finder]++;
    for (const auto& source : sources_) changed = changed || source->appearAtWait == wait;
    record("find_wait_for_sources " + std::to_string(timeoutMs) + " -> " + (changed ? "true" : "false"));
  }
  // A change comes at once; a quiet list waits out the timeout.
  if (!changed) clock_.sleep(std::chrono::milliseconds(timeoutMs));
  return changed;
}

std::vector<FakeNdiEngine::Source> FakeNdiEngine::currentSources(int finder) {
  std::lock_guard lock(mutex_);
  record("find_get_current_sources");
  int waits = finderWaits_[finder];
  std::vector<Source> listed;
  for (const auto& source : sources_) {
    // The count has already moved past the wait that announced the source, so it is listed right
    // after that wait and not before. Until the first wait nothing with appearAtWait 0 or more is
    // listed.
    if (source->appearAtWait < waits) listed.push_back(source->listed);
  }
  return listed;
}

// The caller holds the mutex. When two sources have the same name the first one is found.
FakeNdiEngine::SourceState* FakeNdiEngine::findSource(const std::optional<std::string>& name) {
  for (const auto& source : sources_) {
    if (source->listed.nameBytes == name) return source.get();
  }
  return nullptr;
}

int FakeNdiEngine::recvCreate(const std::optional<std::string>& sourceName, int colorFormat, int bandwidth,
                              bool allowVideoFields) {
  std::lock_guard lock(mutex_);
  record("recv_create_v3 source=" + quoted(sourceName) + " color_format=" + std::to_string(colorFormat) +
         " bandwidth=" + std::to_string(bandwidth) + " allow_video_fields=" + (allowVideoFields ? "1" : "0"));
  // An unknown source and a scripted refusal both give handle 0, and no receiver is kept.
  auto* source = findSource(sourceName);
  if (source == nullptr || source->config.value("refuseReceiver", false)) return 0;
  auto receiver = std::make_unique<Receiver>();
  receiver->source = source;
  receiver->connected = clock_.nanoTime();
  // For metadata only, the video events are left out but their time still passes, so the other
  // events fall due at the same moments as with video.
  const bool withVideo = bandwidth != static_cast<int>(ndi::Bandwidth::METADATA_ONLY);
  const json video = source->config.value("video", json::object());
  // The rate belongs to the source as a whole; a step cannot change it.
  const json rate = video.value("rate", json::array({30, 1}));
  const std::int64_t rateN = rate[0].get<std::int64_t>();
  const std::int64_t rateD = rate[1].get<std::int64_t>();
  // Time since the connect, in nanoseconds, at which the next event falls due. At 30/1 a step of
  // three frames puts them at 0, 33333333 and 66666666 and leaves 99999999; a gap of 100 after it
  // moves that to 199999999.
  std::int64_t t = 0;
  std::int64_t videoIndex = 0;
  auto add = [&](int kind, std::string text = {}) {
    Event event;
    event.due = t;
    event.kind = kind;
    event.text = std::move(text);
    receiver->events.push_back(std::move(event));
  };
  if (source->config.value("statusOnConnect", true)) add(static_cast<int>(ndi::FrameType::STATUS_CHANGE));
  for (const auto& step : source->config.value("script", json::array())) {
    int repeat = step.value("repeat", 1);
    // Given in milliseconds. Without it all repeats are due at the same moment.
    std::int64_t every = step.value("every", 0) * std::int64_t{1'000'000};
    // The first key found here decides what the step is, so a step with both "gap" and "video" is
    // only a gap.
    if (step.contains("gap")) {
      t += step["gap"].get<std::int64_t>() * 1'000'000;
    } else if (step.contains("status")) {
      for (int i = 0; i < repeat; ++i, t += every) add(static_cast<int>(ndi::FrameType::STATUS_CHANGE));
    } else if (step.contains("metadata")) {
      for (int i = 0; i < repeat; ++i, t += every)
        add(static_cast<int>(ndi::FrameType::METADATA), step["metadata"].get<std::string>());
    } else if (step.contains("error")) {
      // Errors take no time: all of them are due at once, and what follows is due with them.
      for (int i = 0; i < step["error"].get<int>(); ++i) add(static_cast<int>(ndi::FrameType::ERROR));
    } else if (step.contains("kind")) {
      // Passes on the number unchecked, so a script can send a frame type the enum does not have.
      add(step["kind"].get<int>());
    } else if (step.contains("video")) {
      json layout = video;
      // Settings in the step override those of the source for its own frames. "video" itself is
      // the number of frames and no part of the layout.
      for (const auto& [key, value] : step.items()) {
        if (key != "video") layout[key] = value;
      }
      int xres = layout.value("xres", 64);
      int yres = layout.value("yres", 36);
      int stride = layout.value("stride", 4 * xres);
      bool noData = layout.value("noData", false);
      // The dumped layout serves as the cache key. The JSON object keeps its keys sorted, so equal
      // settings share one buffer in whatever order they were written.
      std::string key = layout.dump();
      auto& pixels = source->buffers[key];
      // A stride of 0 is reported to the receiver as 0, while the picture is made with rows of 4
      // bytes per pixel and no padding.
      int rowBytes = stride == 0 ? 4 * xres : stride;
      if (!pixels && !noData && xres > 0 && yres > 0 && rowBytes > 0) {
        pixels = std::make_shared<const std::vector<std::uint8_t>>(
            quadrantBuffer(xres, yres, 4, rowBytes, std::int64_t{rowBytes} * yres));
      }
      // Whole nanoseconds: 30000/1001 gives 33366666.
      std::int64_t interval = 1'000'000'000 * rateD / std::max<std::int64_t>(rateN, 1);
      for (int i = 0; i < step["video"].get<int>(); ++i) {
        if (withVideo) {
          Event event;
          event.due = t;
          event.kind = static_cast<int>(ndi::FrameType::VIDEO);
          event.video.xres = xres;
          event.video.yres = yres;
          event.video.fourCc = fourCcOf(layout.value("fourCc", json("BGRX")));
          event.video.frameRateN = static_cast<int>(rateN);
          event.video.frameRateD = static_cast<int>(rateD);
          event.video.pictureAspectRatio = yres > 0 ? static_cast<float>(xres) / static_cast<float>(yres) : 0.0f;
          event.video.frameFormatType = static_cast<int>(ndi::FrameFormat::PROGRESSIVE);
          event.video.lineStride = stride;
          // In units of 100 ns: at 30/1 the frame with index 2 gets 666666. It is worked out from
          // the index each time, so rounding does not add up. A scripted timestamp is the same for
          // all frames of the step.
          event.video.timestamp = layout.contains("timestamp") ? layout["timestamp"].get<std::int64_t>()
                                                               : videoIndex * 10'000'000 * rateD / rateN;
          event.video.timecode = event.video.timestamp;
          event.pixels = noData ? nullptr : pixels;
          event.video.data = event.pixels ? event.pixels->data() : nullptr;
          receiver->events.push_back(std::move(event));
        }
        // Runs on across steps and is not moved by gaps, so a pause in the script does not show in
        // the timestamps.
        ++videoIndex;
        t += interval;
      }
    } else {
      throw std::invalid_argument("Unknown fake NDI script step " + step.dump());
    }
  }
  // Reached only when the whole script was understood; an unknown step throws before a handle is
  // used up or a receiver kept.
  int handle = nextHandle_++;
  receivers_[handle] = std::move(receiver);
  return handle;
}

void FakeNdiEngine::recvDestroy(int handle) {
  std::lock_guard lock(mutex_);
  auto found = receivers_.find(handle);
  if (found == receivers_.end()) {
    record("recv_destroy unknown");
    return;
  }
  // What is still held at this point can no longer be freed, so it goes into the lasting leak
  // count before the receiver disappears.
  int unfreed = (found->second->videoHeld ? 1 : 0) + (found->second->metadataHeld ? 1 : 0);
  leakedFrames_ += unfreed;
  record("recv_destroy unfreed=" + std::to_string(unfreed));
  receivers_.erase(found);
}

// Returns the next event that falls due within the timeout, or NONE. With 20 ms gone, an event due
// at 33333333 ns and a timeout of 50 ms, it sleeps 13333333 ns and returns that event. The handle
// must be a live one, otherwise at() throws.
int FakeNdiEngine::capture(int handle, ndi::NdiVideoFrame* video, std::string* metadata, std::uint32_t timeoutMs) {
  std::int64_t wait = std::int64_t{timeoutMs} * 1'000'000;
  int kind = static_cast<int>(ndi::FrameType::NONE);
  {
    std::lock_guard lock(mutex_);
    auto& receiver = *receivers_.at(handle);
    std::int64_t now = clock_.nanoTime() - receiver.connected;
    while (receiver.cursor < receiver.events.size()) {
      const auto& event = receiver.events[receiver.cursor];
      bool wanted = (event.kind != static_cast<int>(ndi::FrameType::VIDEO) || video != nullptr) &&
                    (event.kind != static_cast<int>(ndi::FrameType::METADATA) || metadata != nullptr);
      // Without a place to put it, an event is passed over for good, not kept for a later call.
      if (!wanted) {
        ++receiver.cursor;
        continue;
      }
      // Not due in time: the cursor stays on the event for the next call, and this one sleeps the
      // full timeout.
      if (event.due > now + wait) break;
      ++receiver.cursor;
      // From here on the time to sleep. An event already overdue needs none, so a slow reader gets
      // the backlog one after another and loses nothing.
      wait = std::max<std::int64_t>(0, event.due - now);
      kind = event.kind;
      if (kind == static_cast<int>(ndi::FrameType::VIDEO)) {
        // Capturing again before freeing counts the earlier frame as leaked.
        if (receiver.videoHeld) ++leakedFrames_;
        receiver.videoHeld = true;
        receiver.heldPixels = event.pixels;
        *video = event.video;
        ++receiver.videoFrames;
        ++capturedVideo_;
      } else if (kind == static_cast<int>(ndi::FrameType::METADATA)) {
        if (receiver.metadataHeld) ++leakedFrames_;
        receiver.metadataHeld = true;
        *metadata = event.text;
        ++receiver.metadataFrames;
      }
      break;
    }
    record("recv_capture_v2 " + std::to_string(timeoutMs) + " -> " + std::to_string(kind));
  }
  // Slept without the lock, so other threads can go on using the engine meanwhile.
  clock_.sleep(std::chrono::nanoseconds(wait));
  return kind;
}

// Does nothing harmful when no frame is held, and leaves no line in the call record.
void FakeNdiEngine::freeVideo(int handle) {
  std::lock_guard lock(mutex_);
  auto& receiver = *receivers_.at(handle);
  receiver.videoHeld = false;
  receiver.heldPixels.reset();
}

void FakeNdiEngine::freeMetadata(int handle) {
  std::lock_guard lock(mutex_);
  receivers_.at(handle)->metadataHeld = false;
}

std::optional<std::string> FakeNdiEngine::webControl(int handle) {
  std::lock_guard lock(mutex_);
  record("recv_get_web_control");
  const auto& config = receivers_.at(handle)->source->config;
  // A missing entry and an explicit null both mean the source has no web control address.
  if (!config.contains("webControl") || config["webControl"].is_null()) return std::nullopt;
  return config["webControl"].get<std::string>();
}

ndi::NdiPerformance FakeNdiEngine::performance(int handle) {
  std::lock_guard lock(mutex_);
  record("recv_get_performance");
  const auto& receiver = *receivers_.at(handle);
  // Counts only what capture() has handed out; events passed over are not in it, and the other
  // numbers are fixed at 0.
  return {{receiver.videoFrames, 0, receiver.metadataFrames}, {0, 0, 0}};
}

bool FakeNdiEngine::sendMetadata(int handle, const std::string& text) {
  bool sent = true;
  std::function<void(const std::string&)> listener;
  {
    std::lock_guard lock(mutex_);
    record("send_metadata " + text);
    auto& source = *receivers_.at(handle)->source;
    const json results = source.config.value("sendResults", json::array());
    // The scripted results are used up one per call; after the last one, or without any, sending
    // succeeds.
    if (source.sendCursor < results.size()) sent = results[source.sendCursor++].get<bool>();
    listener = metadataListener_;
  }
  // Called on a copy and after the lock is gone, so the listener may use the engine itself. A send
  // scripted to fail does not reach it.
  if (sent && listener) listener(text);
  return sent;
}

void FakeNdiEngine::onMetadataSent(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(mutex_);
  metadataListener_ = std::move(listener);
}

std::vector<std::string> FakeNdiEngine::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeNdiEngine::calls(const std::string& prefix) const {
  std::vector<std::string> found;
  // Works on the copy that calls() returns and takes no lock here, since calls() takes it.
  for (auto& line : calls()) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

int FakeNdiEngine::liveFinders() const {
  std::lock_guard lock(mutex_);
  return liveFinders_;
}

int FakeNdiEngine::liveReceivers() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(receivers_.size());
}

int FakeNdiEngine::unfreedFrames() const {
  std::lock_guard lock(mutex_);
  // Leaks already counted plus what is held now: two video frames captured and none freed give 1 +
  // 1 = 2.
  int held = leakedFrames_;
  for (const auto& [handle, receiver] : receivers_)
    held += (receiver->videoHeld ? 1 : 0) + (receiver->metadataHeld ? 1 : 0);
  return held;
}

int FakeNdiEngine::capturedVideoFrames() const {
  std::lock_guard lock(mutex_);
  return capturedVideo_;
}

}  // namespace tavo::testing_support
