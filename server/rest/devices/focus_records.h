#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <variant>

#include "ptz/focus.h"

namespace tavo::rest {

// The REST form of a camera's focus: "type" ("MANUAL", "STATIC_AUTO", "CONTINUOUS_AUTO") first, then the
// kind's members. No range checks: the camera control clamps what it sends.
using ManualFocusDto = ptz::ManualFocusState;
using StaticAutoFocusDto = ptz::StaticAutoFocusState;
using ContinuousAutoFocusDto = ptz::ContinuousAutoFocusState;
using FocusDto = ptz::FocusState;

// Missing numbers read as 0, a missing or null trackMode as GLOBAL. Throws std::invalid_argument for another
// type, a member of the wrong JSON type or an unknown track mode.
FocusDto focusDtoFromJson(const nlohmann::ordered_json& json);
nlohmann::ordered_json toJson(const FocusDto& focus);

// Throws std::invalid_argument "Unsupported focus value: <kind>" for a focus without a shared form,
// std::invalid_argument for none.
FocusDto fromFocus(const ptz::Focus* focus);

}  // namespace tavo::rest
