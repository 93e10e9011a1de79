#pragma once

#include <string>
#include <string_view>

namespace tavo::core {

// Linux keeps at most 15 characters of a thread name. Longer names are shortened the same way everywhere:
// leading dash-separated words shrink to their first letter, left to right, until the name fits
// ("input-video-decklink-1" becomes "i-v-decklink-1"); a trailing running number is always kept.
std::string shortThreadName(std::string_view name);

// Names the calling thread: the full name in log lines, the short form in the operating system.
void nameCurrentThread(const std::string& name);

}  // namespace tavo::core
