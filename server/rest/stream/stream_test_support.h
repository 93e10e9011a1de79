#pragma once

// Helpers for the tests of the event streams: reading what a stream holds without a connection, and counting
// events in received text.

#include <string>
#include <vector>

#include "http/push_stream.h"

namespace tavo::rest::stream::testing {

// Takes every event waiting in `stream`, as the connection would.
inline std::vector<std::string> takeEvents(http::PushStream& stream) {
  auto drained = stream.queue().takeAll();
  std::vector<std::string> events;
  for (const auto& item : drained.items) events.push_back(*item);
  return events;
}

inline std::size_t countEvents(const std::string& text) {
  std::size_t count = 0;
  for (auto at = text.find("data:"); at != std::string::npos; at = text.find("data:", at + 1)) ++count;
  return count;
}

}  // namespace tavo::rest::stream::testing
