#pragma once

#include "autocut/events/auto_cut_event.h"
#include "autocut/scheduler/shot_scheduler.h"
#include "autocut/statemachine/decision_records.h"
#include "live/state_dto.h"

namespace tavo::autocut {

// The live-state records automatic cutting sends, built from its own types.
live::AutoCutEventDto fromAutoCutEvent(const AutoCutEvent& event);
live::AutoCutStateDto fromAutoCutState(const StatePair& pair);
// Each live shot named by the scheduler, in the snapshot's order; stamped with the wall clock now.
live::AutoCutShotStateDto fromObservation(ShotScheduler& scheduler, const ShotObservation& observation);
// STAGE, SPEAKER, PIP, PRESENTATION or AUDIENCE; none for no state.
std::optional<std::string> stateKindName(const State* state);

}  // namespace tavo::autocut
