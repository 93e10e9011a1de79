/*
 * Plays the OBS side of a WebSocket remote control session on a loopback port, with an io_context
 * run by its own thread. Requests are answered from a small in-memory state of scenes, studio
 * mode, recording and streaming, and changes made by requests also produce events. Received frames
 * are kept as text under a mutex, so a test can wait for a number of them and then inspect them.
 */
#include "testing/fake_obs_switcher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <boost/asio/post.hpp>

namespace tavo::testing {
using boost::asio::ip::tcp;
using Json = nlohmann::json;

namespace {

std::string sha256Base64(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // The 32-byte digest encodes to 44 characters plus the terminator that EVP_EncodeBlock writes,
  // so 64 bytes are enough. The returned length leaves the terminator out.
  unsigned char encoded[64];
  int length = EVP_EncodeBlock(encoded, digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length));
}

}  // namespace

FakeOBSSwitcher::FakeOBSSwitcher(Options options)
    : options_(std::move(options)),
      acceptor_(context_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), options_.port)) {
  // Read back from the socket because a requested port of 0 lets the system choose a free one.
  port_ = acceptor_.local_endpoint().port();
  // Must come before the thread starts: run() returns at once when the context has no work.
  accept();
  thread_ = std::thread([this] { context_.run(); });
}

FakeOBSSwitcher::~FakeOBSSwitcher() {
  // Posted so that the acceptor is closed on the context's thread, not concurrently with its
  // handlers. The join then waits until run() has returned, before the members are destroyed.
  boost::asio::post(context_, [this] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    context_.stop();
  });
  thread_.join();
}

std::string FakeOBSSwitcher::expectedAuthentication(const std::string& password, const std::string& salt,
                                                    const std::string& challenge) {
  // The inner hash covers password then salt; its Base64 text, not the raw digest, is joined with
  // the challenge and hashed again. Changing either order gives a different answer.
  return sha256Base64(sha256Base64(password + salt) + challenge);
}

// Builds the reply to one request and applies its effect. Events caused by the request are
// appended to `events` for the caller to deliver; a failed request adds none and changes no state.
Json FakeOBSSwitcher::answer(const Json& request, std::vector<Json>& events) {
  auto type = request.value("requestType", std::string());
  Json reply = {{"requestType", type}, {"requestId", request.value("requestId", std::string())}};
  auto ok = [&](Json data = nullptr) {
    reply["requestStatus"] = {{"result", true}, {"code", 100}};
    // Without data the reply has no "responseData" key at all, rather than a null one.
    if (!data.is_null()) reply["responseData"] = data;
    return reply;
  };
  auto fail = [&](int code, const std::string& comment) {
    reply["requestStatus"] = {{"result", false}, {"code", code}, {"comment", comment}};
    return reply;
  };
  auto data = request.value("requestData", Json::object());
  auto sceneName = data.value("sceneName", std::string());
  bool knownScene = std::find(scenes_.begin(), scenes_.end(), sceneName) != scenes_.end();
  if (type == "GetSceneList") {
    Json scenes = Json::array();
    for (std::size_t i = 0; i < scenes_.size(); ++i) {
      // Indexes run against the list order: of three scenes the first gets 2 and the last gets 0.
      scenes.push_back({{"sceneIndex", scenes_.size() - 1 - i}, {"sceneName", scenes_[i]}});
    }
    return ok({{"currentProgramSceneName", programScene_}, {"scenes", scenes}});
  }
  if (type == "GetCurrentProgramScene") return ok({{"currentProgramSceneName", programScene_}});
  if (type == "GetStudioModeEnabled") return ok({{"studioModeEnabled", studioMode_}});
  if (type == "GetCurrentPreviewScene") {
    if (!studioMode_) return fail(506, "Studio mode is not active.");
    return ok({{"currentPreviewSceneName", previewScene_}});
  }
  if (type == "GetRecordStatus") return ok({{"outputActive", recording_}});
  if (type == "GetStreamStatus") return ok({{"outputActive", streaming_}});
  if (type == "SetCurrentProgramScene" || type == "SetCurrentPreviewScene") {
    // Checked before studio mode, so an unknown preview scene gives 600 even while studio mode is
    // off.
    if (!knownScene) return fail(600, "No source was found by the name of `" + sceneName + "`.");
    bool program = type == "SetCurrentProgramScene";
    if (!program && !studioMode_) return fail(506, "Studio mode is not active.");
    (program ? programScene_ : previewScene_) = sceneName;
    events.push_back({{"eventType", program ? "CurrentProgramSceneChanged" : "CurrentPreviewSceneChanged"},
                      {"eventIntent", 4},
                      {"eventData", {{"sceneName", sceneName}}}});
    return ok();
  }
  if (type == "StartRecord" || type == "StopRecord" || type == "StartStream" || type == "StopStream") {
    // The two flags are read from the name: "StopStream" gives on = false and record = false, so
    // streaming_ is cleared. Starting an output that already runs succeeds and raises the event
    // again.
    bool on = type.rfind("Start", 0) == 0;
    bool record = type.find("Record") != std::string::npos;
    (record ? recording_ : streaming_) = on;
    events.push_back({{"eventType", record ? "RecordStateChanged" : "StreamStateChanged"},
                      {"eventIntent", 64},
                      {"eventData",
                       {{"outputActive", on},
                        {"outputState", on ? "OBS_WEBSOCKET_OUTPUT_STARTED" : "OBS_WEBSOCKET_OUTPUT_STOPPED"}}}});
    return ok();
  }
  return fail(204, "Your request type is not valid.");
}

void FakeOBSSwitcher::record(const std::string& frame) {
  std::lock_guard lock(mutex_);
  lines_.push_back(frame);
  arrived_.notify_all();
}

std::vector<std::string> FakeOBSSwitcher::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool FakeOBSSwitcher::awaitLines(std::size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock lock(mutex_);
  // Returns at once if enough frames are already there, and false if the patience runs out first.
  // The count covers all frames since construction, not just new ones.
  return arrived_.wait_for(lock, patience, [&] { return lines_.size() >= count; });
}

std::vector<Json> FakeOBSSwitcher::messages() const {
  std::vector<Json> parsed;
  // A frame that isn't valid JSON becomes a discarded value instead of throwing, so positions
  // still match lines().
  for (const auto& line : lines()) parsed.push_back(Json::parse(line, nullptr, false));
  return parsed;
}

void FakeOBSSwitcher::sendEvent(const std::string& type, const Json& data) {
  sendText(Json{{"op", 5}, {"d", {{"eventType", type}, {"eventData", data}}}}.dump());
}

// Changes only the state that later requests see; no event is sent.
void FakeOBSSwitcher::setStudioMode(bool on) {
  std::lock_guard lock(mutex_);
  studioMode_ = on;
}

int FakeOBSSwitcher::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

}  // namespace tavo::testing
