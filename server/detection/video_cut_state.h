#pragma once

#include <string_view>

namespace tavo::detection {

// The presentation (cut) detector's verdict on a picture: black, a cut to new content (a slide change), moving
// content, or nothing of note. Automatic cutting and the presentation analyser read it.
enum class VideoCutState { BLACK, CUT, ANIMATION, NONE };

constexpr std::string_view toString(VideoCutState state) {
  switch (state) {
    case VideoCutState::BLACK:
      return "BLACK";
    case VideoCutState::CUT:
      return "CUT";
    case VideoCutState::ANIMATION:
      return "ANIMATION";
    case VideoCutState::NONE:
      return "NONE";
  }
  return "NONE";
}

}  // namespace tavo::detection
