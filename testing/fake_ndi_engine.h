#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/stopwatch.h"
#include "ndi/ndi_runtime.h"

namespace tavo::testing_support {

// A scripted NDI network behind the calls of the NDI runtime, recording every call. The scenario (JSON):
//   {"version": "5.6.1", "supportedCpu": true, "refuseFinder": false,
//    "sources": [{"name": "CAM 1 (PTZ)" | "nameBytes": [67, 255] | (neither: no name), "url": "...",
//                 "appearAtWait": 0, "webControl": "http://..." | null, "refuseReceiver": false,
//                 "video": {"xres": 1920, "yres": 1080, "stride": 7744, "fourCc": "BGRX", "rate": [60, 1]},
//                 "script": [{"status": true}, {"metadata": "<a/>"}, {"video": 30}, {"gap": 500},
//                            {"error": 1}, {"kind": 101}, {"video": 1, "xres": 0}, {"metadata": "<b/>",
//                            "repeat": 100, "every": 50}],
//                 "sendResults": [true, false]}]}
// On connect a receiver gets a status change and the script; "status" and "metadata" entries without a gap
// come at once, video frames at the source's rate with NDI timestamps from 0, "gap" pauses. A metadata-only
// receiver gets no video. A capture with nothing due within its timeout sleeps the clock by the timeout.
// Pictures: quadrants blue, green, red, white; padding and X bytes 0xEE.
class FakeNdiEngine {
 public:
  struct Source {
    std::optional<std::string> nameBytes;
    std::optional<std::string> url;
  };

  FakeNdiEngine(nlohmann::json scenario, core::Stopwatch& clock);
  ~FakeNdiEngine();

  std::string version();
  bool supportedCpu();
  bool initialize();

  // Handles from 1; 0 when the scenario refuses.
  int findCreate();
  void findDestroy(int finder);
  bool findWaitForSources(int finder, std::uint32_t timeoutMs);
  std::vector<Source> currentSources(int finder);

  int recvCreate(const std::optional<std::string>& sourceName, int colorFormat, int bandwidth, bool allowVideoFields);
  void recvDestroy(int receiver);
  int capture(int receiver, ndi::NdiVideoFrame* video, std::string* metadata, std::uint32_t timeoutMs);
  void freeVideo(int receiver);
  void freeMetadata(int receiver);
  std::optional<std::string> webControl(int receiver);
  ndi::NdiPerformance performance(int receiver);
  bool sendMetadata(int receiver, const std::string& text);

  // Called with every metadata element a receiver sends upstream (a camera's PTZ speeds), outside the engine's
  // lock, so a test's camera can act on it.
  void onMetadataSent(std::function<void(const std::string&)> listener);

  // Every call so far, one line each ("recv_create_v3 source=\"CAM\" color_format=0 bandwidth=0 ...").
  std::vector<std::string> calls() const;
  // The calls that start with `prefix`.
  std::vector<std::string> calls(const std::string& prefix) const;
  int liveFinders() const;
  int liveReceivers() const;
  // Frames captured and never freed, over every receiver (destroyed ones too).
  int unfreedFrames() const;
  int capturedVideoFrames() const;

 private:
  struct Event;
  struct Receiver;
  struct SourceState;

  void record(std::string line);
  SourceState* findSource(const std::optional<std::string>& name);

  core::Stopwatch& clock_;
  nlohmann::json scenario_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<SourceState>> sources_;
  std::map<int, int> finderWaits_;
  std::map<int, std::unique_ptr<Receiver>> receivers_;
  int nextHandle_ = 1;
  int liveFinders_ = 0;
  int leakedFrames_ = 0;
  int capturedVideo_ = 0;
  std::vector<std::string> calls_;
  std::function<void(const std::string&)> metadataListener_;
};

}  // namespace tavo::testing_support
