#pragma once

#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <vector>

#include "http/test_client.h"

namespace tavo::rest::testing {

// Reads a multipart JPEG feed over a raw HTTP/1.1 connection on loopback: the answer's head, then the JPEG
// parts as they come, taken out of the chunked body.
class FeedReader {
 public:
  FeedReader(std::uint16_t port, const std::string& target) : client_(port) {
    client_.writeRaw("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  // The answer's head once it came, else an empty text.
  std::string head(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    client_.readRawUntil([](const std::string& raw) { return raw.find("\r\n\r\n") != std::string::npos; }, wait);
    auto end = client_.raw().find("\r\n\r\n");
    return end == std::string::npos ? std::string() : client_.raw().substr(0, end + 2);
  }
  // The complete JPEG parts received once `count` came or the time ran out.
  std::vector<std::string> parts(std::size_t count, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    client_.readRawUntil([&](const std::string& raw) { return jpegsIn(raw).size() >= count; }, wait);
    return jpegsIn(client_.raw());
  }

  // Width and height of a JPEG; none when it does not decode.
  static std::optional<cv::Size> size(const std::string& jpeg) {
    auto picture = cv::imdecode(std::vector<uchar>(jpeg.begin(), jpeg.end()), cv::IMREAD_COLOR);
    if (picture.empty()) return std::nullopt;
    return picture.size();
  }

 private:
  static std::string body(const std::string& raw) {
    auto at = raw.find("\r\n\r\n");
    if (at == std::string::npos) return {};
    std::string body;
    for (at += 4;;) {
      auto lineEnd = raw.find("\r\n", at);
      if (lineEnd == std::string::npos) break;
      auto size = std::stoul(raw.substr(at, lineEnd - at), nullptr, 16);
      if (size == 0 || lineEnd + 2 + size > raw.size()) break;
      body += raw.substr(lineEnd + 2, size);
      at = lineEnd + 2 + size + 2;
    }
    return body;
  }
  static std::vector<std::string> jpegsIn(const std::string& raw) {
    static const std::string start = "--boundary\r\nContent-Type: image/jpeg\r\nContent-Length: ";
    auto text = body(raw);
    std::vector<std::string> jpegs;
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at)) {
      auto lengthEnd = text.find("\r\n\r\n", at);
      if (lengthEnd == std::string::npos) break;
      auto length = std::stoul(text.substr(at + start.size(), lengthEnd - at - start.size()));
      if (lengthEnd + 4 + length > text.size()) break;
      jpegs.push_back(text.substr(lengthEnd + 4, length));
      at = lengthEnd + 4 + length;
    }
    return jpegs;
  }

  http::testing::TestClient client_;
};

}  // namespace tavo::rest::testing
