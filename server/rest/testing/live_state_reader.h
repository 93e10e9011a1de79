#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "http/test_client.h"

namespace tavo::rest::testing {

// The live-state stream of a running server as a test reads it: the messages of one kind ("horseTracker") for
// one device, in the order they came.
class LiveStateReader {
 public:
  LiveStateReader(int port, std::string target, std::int64_t deviceId)
      : client_(port), target_(std::move(target)), deviceId_(deviceId) {
    client_.writeRaw("GET /api/state HTTP/1.1\r\nHost: x\r\n\r\n");
  }

  // Reads until `done` holds for the messages read so far; false when `limit` passed first.
  template <typename Done>
  bool readUntil(Done done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(messages_)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Waits for bytes beyond those already read: a message cut in half waits for its end.
      const std::size_t read = client_.raw().size();
      client_.readRawUntil([read](const std::string& raw) { return raw.size() > read; },
                           std::chrono::milliseconds(200));
      parse();
    }
    return true;
  }
  // Reads everything that comes for `duration`.
  void readFor(std::chrono::milliseconds duration) {
    readUntil([](const std::vector<nlohmann::ordered_json>&) { return false; }, duration);
  }
  const std::vector<nlohmann::ordered_json>& messages() const { return messages_; }

 private:
  void parse() {
    const std::string& raw = client_.raw();
    for (std::size_t end; (end = raw.find('\n', consumed_)) != std::string::npos; consumed_ = end + 1) {
      const std::string line = raw.substr(consumed_, end - consumed_);
      if (line.rfind("data:", 0) != 0) continue;
      const auto message = nlohmann::ordered_json::parse(line.substr(5), nullptr, false);
      for (const auto& item : message.is_array() ? message : nlohmann::ordered_json::array({message})) {
        if (item.is_object() && item.value("target", "") == target_ && item.value("deviceId", -1) == deviceId_) {
          messages_.push_back(item);
        }
      }
    }
  }

  http::testing::TestClient client_;
  std::string target_;
  std::int64_t deviceId_;
  std::size_t consumed_ = 0;
  std::vector<nlohmann::ordered_json> messages_;
};

}  // namespace tavo::rest::testing
