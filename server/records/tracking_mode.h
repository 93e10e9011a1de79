#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "records/value_record.h"

namespace tavo::records {

// How a tracker picks the subject its director follows; trackers' settings and their patches carry it by name.
enum class TrackingMode { ALL, MANUAL, SINGLE };

}  // namespace tavo::records

template <>
struct tavo::core::EnumNames<tavo::records::TrackingMode> {
  using TrackingMode = tavo::records::TrackingMode;
  static constexpr std::string_view kTypeName = "TrackingMode";
  static constexpr std::array kValues{std::pair{TrackingMode::ALL, std::string_view("ALL")},
                                      std::pair{TrackingMode::MANUAL, std::string_view("MANUAL")},
                                      std::pair{TrackingMode::SINGLE, std::string_view("SINGLE")}};
};

namespace tavo::records {

// All constants in ordinal order.
inline constexpr std::array kTrackingModes{TrackingMode::ALL, TrackingMode::MANUAL, TrackingMode::SINGLE};

}  // namespace tavo::records
