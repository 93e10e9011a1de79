/*
 * Translates automatic cutting's events, state pairs and shot observations into the plain records
 * sent to clients. The functions keep no state; fromObservation() also asks the scheduler for shot
 * names and reads the wall clock.
 */
#include "autocut/service/auto_cut_state_records.h"

#include <chrono>

#include "autocut/statemachine/shots.h"

namespace tavo::autocut {
namespace {

std::int64_t epochMillis(std::chrono::system_clock::time_point instant) {
  // The cast drops fractions of a millisecond: 1.9999 s becomes 1999.
  return std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
}

}  // namespace

live::AutoCutEventDto fromAutoCutEvent(const AutoCutEvent& event) {
  return {event.deviceId(), epochMillis(event.timestamp()), toString(event.getType()), event.getMsg(),
          event.getPayload()};
}

std::optional<std::string> stateKindName(const State* state) {
  // A dynamic_cast of a null pointer yields null, so no state falls through to the empty result,
  // as does a state of another kind.
  if (dynamic_cast<const StageState*>(state)) return "STAGE";
  if (dynamic_cast<const SpeakerState*>(state)) return "SPEAKER";
  if (dynamic_cast<const PIPState*>(state)) return "PIP";
  if (dynamic_cast<const PresentationState*>(state)) return "PRESENTATION";
  if (dynamic_cast<const AudienceState*>(state)) return "AUDIENCE";
  return std::nullopt;
}

live::AutoCutStateDto fromAutoCutState(const StatePair& pair) {
  std::optional<std::string> subState;
  if (pair.subState) subState = toString(*pair.subState);
  return {stateKindName(pair.state.get()), subState, pair.scheduledTime, pair.remainingTime};
}

live::AutoCutShotStateDto fromObservation(ShotScheduler& scheduler, const ShotObservation& observation) {
  // The snapshot's own time comes from a monotonic clock and cannot be turned into a date, so the
  // record takes the wall clock as it is built.
  live::AutoCutShotStateDto dto{epochMillis(std::chrono::system_clock::now()), {}};
  for (const auto& shot : observation.snapshot.liveShotIds) {
    auto descriptor = scheduler.describeShot(shot);
    dto.liveShots.push_back({std::string(toString(descriptor.shotId.kind)), descriptor.shotId.id, descriptor.name});
  }
  return dto;
}

}  // namespace tavo::autocut
