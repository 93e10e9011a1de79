#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "core/enum_names.h"

namespace tavo::detection {

// The presentation (cut) detector's verdict on a picture: black, a cut to new content (a slide change), moving
// content, or nothing of note. Automatic cutting and the presentation analyser read it.
enum class VideoCutState { BLACK, CUT, ANIMATION, NONE };

}  // namespace tavo::detection

template <>
struct tavo::core::EnumNames<tavo::detection::VideoCutState> {
  using E = tavo::detection::VideoCutState;
  static constexpr std::string_view kTypeName = "VideoCutState";
  static constexpr std::array kValues{
      std::pair{E::BLACK, std::string_view("BLACK")}, std::pair{E::CUT, std::string_view("CUT")},
      std::pair{E::ANIMATION, std::string_view("ANIMATION")}, std::pair{E::NONE, std::string_view("NONE")}};
};

namespace tavo::detection {

constexpr std::string_view toString(VideoCutState state) {
  return core::enumName(state, "NONE");
}

}  // namespace tavo::detection
