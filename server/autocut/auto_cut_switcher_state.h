#pragma once

#include "switcher/programme.h"

namespace tavo::autocut {

// What automatic cutting learns of the switcher after each of its changes: the switcher's programme state.
// Comparing successive states shows programme changes that automatic cutting did not make itself.
using AutoCutSwitcherState = switcher::ProgrammeState;

}  // namespace tavo::autocut
