#pragma once

namespace tavo::core {

// The framing size a tracking director aims at; the per-user preferences keep a target head height for each.
enum class ShotSize { CLOSE_UP, MEDIUM, WIDE };

}  // namespace tavo::core
