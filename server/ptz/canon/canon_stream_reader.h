#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ptz/canon/canon_ptz_client.h"

namespace tavo::ptz::canon {

// Reads one Canon information stream: its body is cut into lines and each "key=value" line becomes an item.
// Part headers, boundaries, blank lines and lines without "=" are skipped. Runs on the thread that calls
// run(), which it holds while the stream lasts.
class CanonStreamReader {
 public:
  struct KeyValuePair {
    std::string key;
    std::string value;
    bool operator==(const KeyValuePair&) const = default;
    // "KeyValuePair[key=c.1.pan, value=100]"
    std::string toString() const;
  };
  using ItemHandler = std::function<void(const KeyValuePair&)>;

  explicit CanonStreamReader(std::shared_ptr<CanonPTZClient> client) : client_(std::move(client)) {}

  // Opens the stream (item "c", type "stream", every 33 ms) and hands every item to `onItem` until the camera
  // ends it, close() or `stop`. An error of `onItem` is logged "Failed to read line" and reading goes on.
  // `onOpen` runs once the camera answered. Throws what opening or reading throws, unless it was closed.
  void run(const std::function<void()>& onOpen, const ItemHandler& onItem, std::stop_token stop);
  // Ends the transfer at once, from any thread.
  void close();
  bool isClosed() const { return closed_.load(); }

  // "c.1.pan:=1234", "c.1.pan=1234" and "c.1.pan==1234" all give key c.1.pan, value 1234.
  static std::optional<KeyValuePair> parseLine(std::string_view line);

 private:
  void handleLine(std::string_view line, const ItemHandler& onItem);

  std::shared_ptr<CanonPTZClient> client_;
  std::stop_source stop_;
  std::atomic<bool> closed_{false};
};

}  // namespace tavo::ptz::canon
