/*
 * Checks the rules that pick the next camera shot, mostly through one table whose rows give a
 * current shot, the flags before and now, a config, speakers, stage cameras and the expected
 * answer. One loop calls nextFree or nextStale by the row's phase and compares both the returned
 * shot and the random draws made on the way. Small string helpers build the inputs, so a row reads
 * as a few flag letters. The remaining tests call the pickers, free time ranges, hold rules and
 * record types directly.
 */
#include "autocut/statemachine/shots.h"

#include <gtest/gtest.h>

#include "autocut/statemachine/testing/scripted_random_source.h"

namespace tavo::autocut {
namespace {

using testing::ScriptedRandomSource;

// "P" presentationContent, "T" speakerTracking, "A" applause, "N" animation, "C" cut, "F" speakerFocus.
Variables vars(std::string_view flags) {
  // Flags missing from the string keep the defaults of Variables; the order of the letters makes
  // no difference.
  Variables v;
  for (char flag : flags) {
    switch (flag) {
      case 'P': v.presentationContent = true; break;
      case 'T': v.speakerTracking = true; break;
      case 'A': v.applause = true; break;
      case 'N': v.animation = true; break;
      case 'C': v.cut = true; break;
      case 'F': v.speakerFocus = true; break;
      // A mistyped letter throws, since skipping it would leave a row testing fewer flags than it
      // shows.
      default: throw std::invalid_argument("unknown flag");
    }
  }
  return v;
}

// The five shot kinds switched off by name: "pip", "pres", "speaker", "audience".
AutoCutConfig without(std::initializer_list<std::string_view> off, bool keepSpeaker = false,
                      bool keepPresentation = false) {
  // Names must match exactly; one that is not looked up below switches nothing off.
  auto has = [&](std::string_view name) { return std::find(off.begin(), off.end(), name) != off.end(); };
  // The values are positional, so their order follows the constructor and not the order of the
  // names passed in. For example without({"pip"}) gives true, false, true, true for presentation,
  // PiP, speaker and audience.
  return {AutoCutStyle::BALANCED, true, !has("pres"), !has("pip"), !has("speaker"), !has("audience"),
          keepSpeaker, keepPresentation, 200, 4.0, AutoCutStageSchedulingPolicy::PREEMPTIVE, false, true};
}

// Letters may come in any order, and unknown ones have no effect here, unlike in vars. speaker(1,
// "sb") is speaking and blocked but not available, so no picker can choose it.
Speaker speaker(std::int64_t id, std::string_view flags) {
  // "s" speaking, "a" available, "p" pipAvailable, "b" blocked.
  return {id, flags.find('s') != std::string_view::npos, flags.find('a') != std::string_view::npos,
          flags.find('p') != std::string_view::npos, flags.find('b') != std::string_view::npos};
}

// Selects the method under test: FREE rows call nextFree, STALE rows call nextStale.
enum class Phase { FREE, STALE };
// NONE and SELF are kept apart because staying is reported in two ways: nextFree answers null,
// while nextStale returns the current state object itself.
enum class Outcome { NONE, SELF, CUT };

// Rows fill this struct by position, so a field added in the middle shifts the values of the whole
// table.
struct Case {
  std::string name;
  StatePtr state;
  Phase phase;
  // Among the rules tested by the table only StageState::nextFree reads this, to tell applause
  // that begins from applause that was already on.
  Variables previous;
  Variables now;
  AutoCutConfig config;
  std::vector<Speaker> speakers;
  std::vector<StageCam> stageCams;
  // Positions in the candidate list, counted from 0: a 2 among cameras 7, 8 and 9 picks 9. Left
  // empty where at most one candidate remains, as then nothing is drawn.
  std::vector<std::int32_t> ints;  // scripted picks
  Outcome outcome;
  // Null in NONE and SELF rows, where the loop does not read it.
  StatePtr expected;  // for CUT
  // The draws the rule must make, in order, with the number of candidates: "int 3" is one pick
  // among three. An empty list demands an answer reached without randomness.
  std::vector<std::string> draws;
};

// The digit in each name is the device id, so an expected StageState::of(7) refers to this camera.
const StageCam kStatic7{7, StageCamState::STATIC};
const StageCam kStatic8{8, StageCamState::STATIC};
const StageCam kStatic9{9, StageCamState::STATIC};
// Applied cameras come second: they are picked only when no static one qualifies.
const StageCam kApplied5{5, StageCamState::APPLIED};
// Free and blocked cameras are listed in rows to show that the picker passes them over.
const StageCam kFree6{6, StageCamState::FREE};
const StageCam kBlocked4{4, StageCamState::BLOCKED};
// Rows using this config rely on PiP, presentation, speaker and audience shots all being switched
// on.
const AutoCutConfig kAll = AutoCutConfig::DEFAULT;

// Rows are grouped by the current shot. A name starting with "then" repeats the situation before
// it with the preferred choice taken away, which pins the order of the rules. For example a free
// stage shot whose speaker 1 speaks but is blocked goes to camera 7 if there is one, without it to
// the available speaker 2, and to the audience when neither is left. The states made at the top
// are shared by many rows, which works because the rules are const.
std::vector<Case> cases() {
  auto stage3 = StageState::of(3);
  auto audience = AudienceState::make();
  auto speaker1 = SpeakerState::of(1);
  auto pip1 = PIPState::of(1);
  auto presentation = PresentationState::make();
  auto none = Variables();
  return {
      // Stage shots.
      {"stale stage without other cameras stays", stage3, Phase::STALE, none, none, kAll, {}, {kFree6, kBlocked4},
       {}, Outcome::SELF, nullptr, {}},
      {"stale stage takes the one other static camera without drawing", stage3, Phase::STALE, none, none, kAll, {},
       {{3, StageCamState::STATIC}, kStatic7, kApplied5}, {}, Outcome::CUT, StageState::of(7), {}},
      {"stale stage draws among three static cameras", stage3, Phase::STALE, none, none, kAll, {},
       {kStatic7, kStatic8, kStatic9}, {2}, Outcome::CUT, StageState::of(9), {"int 3"}},
      {"applied camera only without a static one", stage3, Phase::STALE, none, none, kAll, {}, {kApplied5, kFree6},
       {}, Outcome::CUT, StageState::of(5), {}},
      {"free stage cuts to the audience when applause begins", stage3, Phase::FREE, none, vars("A"), kAll, {}, {}, {},
       Outcome::CUT, audience, {}},
      {"free stage ignores applause that was already on", stage3, Phase::FREE, vars("A"), vars("A"),
       without({"speaker"}), {}, {kStatic7}, {}, Outcome::NONE, nullptr, {}},
      {"stale stage does cut to ongoing applause", stage3, Phase::STALE, vars("A"), vars("A"), kAll, {}, {}, {},
       Outcome::CUT, audience, {}},
      {"free stage with focus and no speakers gives the generic speaker", stage3, Phase::FREE, none, vars("F"), kAll,
       {}, {}, {}, Outcome::CUT, SpeakerState::of(-1), {}},
      {"free stage with silent speakers does not cut", stage3, Phase::FREE, none, none, kAll, {speaker(1, "a")}, {},
       {}, Outcome::NONE, nullptr, {}},
      {"free stage with a blocked speaking speaker takes another stage camera", stage3, Phase::FREE, none, none,
       without({"speaker"}), {speaker(1, "sb")}, {kStatic7}, {}, Outcome::CUT, StageState::of(7), {}},
      {"then any available speaker", stage3, Phase::FREE, none, none, without({"speaker"}),
       {speaker(1, "sb"), speaker(2, "a")}, {}, {}, Outcome::CUT, SpeakerState::of(2), {}},
      {"then the audience", stage3, Phase::FREE, none, none, without({"speaker"}), {speaker(1, "sb")}, {}, {},
       Outcome::CUT, audience, {}},
      {"stale stage takes a PiP without a presentation change", stage3, Phase::STALE, none, vars("PT"), kAll,
       {speaker(1, "sap")}, {}, {}, Outcome::CUT, pip1, {}},
      {"stage enabled off does not keep stage cameras off air", stage3, Phase::STALE, none, none,
       AutoCutConfig(AutoCutStyle::BALANCED, false, true, true, true, true), {}, {kStatic7}, {}, Outcome::CUT,
       StageState::of(7), {}},
      // Audience shots.
      {"free audience stays during applause", audience, Phase::FREE, vars("A"), vars("A"), kAll, {}, {kStatic7}, {},
       Outcome::NONE, nullptr, {}},
      {"free audience gives way to a stage camera when applause ends", audience, Phase::FREE, vars("A"), none, kAll,
       {}, {kStatic7}, {}, Outcome::CUT, StageState::of(7), {}},
      {"free audience with focus during applause cuts to the speaker", audience, Phase::FREE, vars("A"), vars("ATF"),
       kAll, {speaker(1, "sa")}, {}, {}, Outcome::CUT, speaker1, {}},
      {"stale audience ignores speakerEnabled for a speaking speaker", audience, Phase::STALE, none, none,
       without({"speaker"}), {speaker(1, "sa")}, {}, {}, Outcome::CUT, speaker1, {}},
      {"stale audience after applause with tracking and no speakers", audience, Phase::STALE, none, vars("T"),
       without({"pip"}), {}, {}, {}, Outcome::CUT, SpeakerState::of(-1), {}},
      {"stale audience during applause without cameras stays", audience, Phase::STALE, vars("A"), vars("A"), kAll,
       {speaker(1, "a")}, {}, {}, Outcome::SELF, nullptr, {}},
      // Speaker shots.
      {"free speaker sees a new slide: PiP of the same speaker", speaker1, Phase::FREE, none, vars("PCT"), kAll,
       {speaker(1, "sa")}, {}, {}, Outcome::CUT, pip1, {}},
      {"without PiP the presentation", speaker1, Phase::FREE, none, vars("PCT"), without({"pip"}),
       {speaker(1, "sa")}, {}, {}, Outcome::CUT, presentation, {}},
      {"free speaker hands over to the one who now speaks", speaker1, Phase::FREE, none, vars("T"), kAll,
       {speaker(1, "a"), speaker(2, "sa")}, {}, {}, Outcome::CUT, SpeakerState::of(2), {}},
      {"applause without audience shots: a stage camera", speaker1, Phase::FREE, none, vars("TA"),
       without({"audience"}), {speaker(1, "sa")}, {kStatic7}, {}, Outcome::CUT, StageState::of(7), {}},
      {"applause without audience or stage: no change while tracking", speaker1, Phase::FREE, none, vars("TA"),
       without({"audience"}), {speaker(1, "sa")}, {}, {}, Outcome::NONE, nullptr, {}},
      {"blocked speaker with nothing else: another available speaker", speaker1, Phase::FREE, none, vars("T"), kAll,
       {speaker(1, "sb"), speaker(2, "a")}, {}, {}, Outcome::CUT, SpeakerState::of(2), {}},
      {"generic speaker picks the one who speaks", SpeakerState::of(-1), Phase::FREE, none, vars("T"), kAll,
       {speaker(1, "a"), speaker(2, "sa")}, {}, {}, Outcome::CUT, SpeakerState::of(2), {}},
      {"stale speaker with focus and no speakers stays", speaker1, Phase::STALE, none, vars("F"), kAll, {}, {}, {},
       Outcome::SELF, nullptr, {}},
      {"stale speaker: applause during animation gives no audience", speaker1, Phase::STALE, none, vars("TAN"),
       without({"pres", "pip"}), {speaker(1, "a")}, {kStatic7}, {}, Outcome::CUT, StageState::of(7), {}},
      // PiP shots.
      {"free PiP whose speaker stopped: another speaking PiP speaker", pip1, Phase::FREE, none, vars("PT"), kAll,
       {speaker(1, "ap"), speaker(2, "sap")}, {}, {}, Outcome::CUT, PIPState::of(2), {}},
      {"free PiP whose speaker is lost: a stage camera", pip1, Phase::FREE, none, vars("P"), kAll,
       {speaker(1, "s")}, {kStatic7}, {}, Outcome::CUT, StageState::of(7), {}},
      {"then the presentation", pip1, Phase::FREE, none, vars("P"), kAll, {speaker(1, "s")}, {}, {}, Outcome::CUT,
       presentation, {}},
      {"free PiP without content: the speaker alone", pip1, Phase::FREE, none, vars("T"), kAll, {speaker(1, "sa")},
       {}, {}, Outcome::CUT, speaker1, {}},
      {"free PiP with focus and no speakers: generic speaker", pip1, Phase::FREE, none, vars("F"), kAll, {}, {}, {},
       Outcome::CUT, SpeakerState::of(-1), {}},
      {"stale PiP during a presentation change stays", pip1, Phase::STALE, none, vars("PN"), kAll, {}, {}, {},
       Outcome::SELF, nullptr, {}},
      // Presentation shots.
      {"free presentation: applause during animation is no audience reason", presentation, Phase::FREE, none,
       vars("PAN"), without({"pip"}), {}, {}, {}, Outcome::NONE, nullptr, {}},
      {"free presentation holds even with a ready speaker", presentation, Phase::FREE, none, vars("PT"),
       without({"pip"}), {speaker(1, "sa")}, {}, {}, Outcome::NONE, nullptr, {}},
      {"with focus the ready speaker is cut to", presentation, Phase::FREE, none, vars("PTF"), without({"pip"}),
       {speaker(1, "sa")}, {}, {}, Outcome::CUT, speaker1, {}},
      {"free presentation with tracking and no speakers: generic PiP", presentation, Phase::FREE, none, vars("PT"),
       kAll, {}, {}, {}, Outcome::CUT, PIPState::of(-1), {}},
      {"presentation off: audience even with content", presentation, Phase::FREE, none, vars("P"), without({"pres"}),
       {}, {}, {}, Outcome::CUT, AudienceState::make(), {}},
      {"content gone, no speaker: the stage camera", presentation, Phase::FREE, none, none, kAll, {}, {kStatic7}, {},
       Outcome::CUT, StageState::of(7), {}},
      {"the speaker candidate is drawn before any test", presentation, Phase::FREE, none, vars("P"),
       without({"pip"}), {speaker(1, "sa"), speaker(2, "sa")}, {}, {1}, Outcome::NONE, nullptr, {"int 2"}},
      {"stale presentation during a change stays", presentation, Phase::STALE, none, vars("PC"), kAll, {}, {}, {},
       Outcome::SELF, nullptr, {}},
  };
}

TEST(ShotRulesTest, AnswerTheTableOfCases) {
  for (const auto& c : cases()) {
    // Adds the row's name to a failure message, as all rows share the same assertions.
    SCOPED_TRACE(c.name);
    ScriptedRandomSource random;
    // Must come before the rule runs, because the pickers take their numbers from this script.
    random.ints(c.ints);
    auto answer = c.phase == Phase::FREE
                      ? c.state->nextFree(c.previous, c.now, c.config, c.speakers, c.stageCams, random)
                      : c.state->nextStale(c.previous, c.now, c.config, c.speakers, c.stageCams, random);
    switch (c.outcome) {
      case Outcome::NONE:
        // The message is evaluated only on failure, when the answer is not null and can be
        // printed.
        EXPECT_EQ(answer, nullptr) << answer->toString();
        break;
      case Outcome::SELF:
        // Compares pointers, so a new state with the same id would fail. The answer may be null on
        // failure, hence the check before printing.
        EXPECT_EQ(answer, c.state) << (answer ? answer->toString() : "none");
        break;
      case Outcome::CUT:
        // A null answer ends the whole test, later rows included, because the lines below read
        // through the pointer.
        ASSERT_NE(answer, nullptr);
        EXPECT_NE(answer, c.state);
        // Compares kind and device id, as the expected state was made separately in the table.
        EXPECT_TRUE(answer->equals(*c.expected)) << answer->toString();
        break;
    }
    // Catches a rule that draws too often even if its shot is right. The row with two ready
    // speakers and content on air expects no cut but still one "int 2", as the candidate is drawn
    // before it proves unused.
    EXPECT_EQ(random.takeDraws(), c.draws);
    // Fails when a scripted pick is left over.
    EXPECT_TRUE(random.exhausted());
  }
}

TEST(ShotRulesTest, FreeTimesAndHolds) {
  const auto gamer = AutoCutConfig(AutoCutStyle::GAMER, true, true, true, true, true);
  const auto grandpa = AutoCutConfig(AutoCutStyle::GRANDPA, true, true, true, true, true);
  EXPECT_EQ(StageState::of(1)->getFreeTime(kAll, true), core::LinearRange(6, 10, false));
  // The audience has no range of its own for GRANDPA; only GAMER shortens the usual 4 to 8.
  EXPECT_EQ(AudienceState::make()->getFreeTime(grandpa, false), core::LinearRange(4, 8, false));
  EXPECT_EQ(AudienceState::make()->getFreeTime(gamer, true), core::LinearRange(2, 5, false));
  EXPECT_EQ(SpeakerState::of(1)->getFreeTime(kAll, true), core::LinearRange(10, 30, false));
  // Without speakers the balanced range moves from 10 to 30 up to 40 to 70.
  EXPECT_EQ(SpeakerState::of(1)->getFreeTime(kAll, false), core::LinearRange(40, 70, false));
  EXPECT_EQ(SpeakerState::of(1)->getFreeTime(gamer, true), core::LinearRange(10, 15, false));

  // The second argument is keepSpeaker, which holds the shot by itself; the next line shows that
  // animation and cut do not.
  EXPECT_TRUE(SpeakerState::of(1)->blockFree(vars(""), without({}, true)));
  EXPECT_FALSE(SpeakerState::of(1)->blockFree(vars("NC"), kAll));
  // PiP and presentation shots share one hold rule: animation, cut or keepPresentation is each
  // enough, content alone is not.
  for (const auto& state : {PIPState::of(1), PresentationState::make()}) {
    EXPECT_TRUE(state->blockFree(vars("N"), kAll));
    EXPECT_TRUE(state->blockFree(vars("C"), kAll));
    EXPECT_FALSE(state->blockFree(vars("P"), kAll));
    EXPECT_TRUE(state->blockFree(vars(""), without({}, false, true)));
  }
  // Stage shots are not held even with both keep switches and both change flags on.
  EXPECT_FALSE(StageState::of(1)->blockFree(vars("NC"), without({}, true, true)));
}

TEST(ShotRulesTest, PickersOnEmptyAndUnavailableLists) {
  ScriptedRandomSource random;
  // An empty list gives the generic speaker -1 whether or not speech is required. That differs
  // from a list in which nobody qualifies, which gives null below.
  for (bool speaking : {true, false}) {
    EXPECT_TRUE(SpeakerState::findAvailable({}, speaking, 5, random)->equals(*SpeakerState::of(-1)));
  }
  EXPECT_TRUE(PIPState::findAvailable({}, 5, random)->equals(*PIPState::of(-1)));
  // Dropping the need for speech does not drop the need to be available.
  EXPECT_EQ(SpeakerState::findAvailable({speaker(1, "s")}, false, -1, random), nullptr);
  // Speaking and available is not enough for a PiP, which also needs pipAvailable.
  EXPECT_EQ(PIPState::findAvailable({speaker(1, "sa")}, -1, random), nullptr);
  EXPECT_EQ(StageState::findAvailable({kFree6}, -1, random), nullptr);
  EXPECT_TRUE(random.takeDraws().empty());
}

TEST(DecisionRecordsTest, ProgramTimeOverrideNormalises) {
  struct Case {
    std::int32_t min, max, expectedMin, expectedMax;
  };
  // The minimum is brought into 1 to 300, and the maximum to between that minimum and 300, except
  // that -1 is kept. So 20,5 becomes 20,20 and 400,500 becomes 300,300, while -2 is no exception
  // and is raised to 5.
  for (auto [min, max, expectedMin, expectedMax] :
       {Case{0, 10, 1, 10}, Case{20, 5, 20, 20}, Case{400, 500, 300, 300}, Case{5, -1, 5, -1}, Case{5, -2, 5, 5},
        Case{3, 0, 3, 3}}) {
    ProgramTimeOverride override(min, max);
    EXPECT_EQ(override.minProgramTimeSeconds(), expectedMin) << min << "," << max;
    EXPECT_EQ(override.maxProgramTimeSeconds(), expectedMax) << min << "," << max;
  }
  EXPECT_EQ(ProgramTimeOverride::normalizedOrNull(std::nullopt), std::nullopt);
  EXPECT_EQ(ProgramTimeOverride::normalizedOrNull(ProgramTimeOverride(0, 10)), ProgramTimeOverride(1, 10));
}

TEST(DecisionRecordsTest, SpeakerLookupsAndThePrediction) {
  SpeakerState mine(3);
  // Two entries share id 3, and the first one wins although the second is speaking.
  EXPECT_EQ(mine.findMySpeaker({speaker(2, "s"), speaker(3, "a"), speaker(3, "s")}), speaker(3, "a"));
  EXPECT_EQ(mine.findMySpeaker({}), std::nullopt);

  // Speaking and blocked must meet in one entry: a blocked speaker 1 beside a speaking speaker 2
  // does not count.
  EXPECT_FALSE(State::isActiveSpeakerBlocked({speaker(1, "b"), speaker(2, "s")}));
  EXPECT_TRUE(State::isActiveSpeakerBlocked({speaker(1, "b"), speaker(2, "sb")}));

  ScriptedRandomSource random;
  auto audience = AudienceState::make();
  // A LOCKED shot predicts nothing, while with the same empty inputs a STALE one predicts a stage
  // shot with device id 0, and neither may draw.
  EXPECT_EQ(audience->nextAssumingOptimalScheduling(SubState::LOCKED, {}, {}, kAll, {}, random), nullptr);
  auto predicted = audience->nextAssumingOptimalScheduling(SubState::STALE, {}, {}, kAll, {}, random);
  ASSERT_NE(predicted, nullptr);
  EXPECT_TRUE(predicted->equals(*StageState::of(0)));
  EXPECT_TRUE(random.takeDraws().empty());

  // A pair must print even without a state or a substate.
  EXPECT_EQ((StatePair{nullptr, SubState::FREE, -1, -1}).toString(), "? / FREE");
  EXPECT_EQ((StatePair{StageState::of(3), std::nullopt, -1, -1}).toString(), "StageState[deviceId=3] / null");
  // Searching backwards from position 0 can match only at the start, so later fields stay open to
  // change.
  EXPECT_EQ(Variables().toString().rfind("Variables[presentationContent=false", 0), 0u);
}

}  // namespace
}  // namespace tavo::autocut
