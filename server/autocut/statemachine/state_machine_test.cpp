/*
 * Checks the machine's timing and decisions on virtual time, so that seconds pass only when a test
 * advances the scheduler. Scripted shots supply the rules' answers, scripted floats supply the
 * free times, and the fixture records requested cuts, published pairs and decision lines. Most
 * tests start a shot, let its 4 s LOCKED time run out, change the shot's answer or the
 * observation, and compare the records. The last test uses real shots.
 */
#include "autocut/statemachine/state_machine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "autocut/statemachine/shots.h"
#include "autocut/statemachine/testing/scripted_random_source.h"
#include "devices/testing/log_capture.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::autocut {
namespace {

using devices::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScriptedRandomSource;
using namespace std::chrono_literals;

// A shot whose answers the test decides: the rules hand back what `answer` gives, with the shot itself as the
// argument so that "stay" can be scripted.
class FakeShot final : public State {
 public:
  using Answer = std::function<StatePtr(const FakeShot& self, SubState phase)>;
  FakeShot(std::string name, Answer answer = {}) : name_(std::move(name)), answer_(std::move(answer)) {}
  static std::shared_ptr<FakeShot> make(std::string name, Answer answer = {}) {
    return std::make_shared<FakeShot>(std::move(name), std::move(answer));
  }

  bool blocked = false;
  // A draw of 0.0 gives 40 s, 1/3 gives 50 s and 0.5 gives 55 s; the expected times below follow
  // from this.
  core::LinearRange freeTime{40, 70, false};

  bool blockFree(const Variables&, const AutoCutConfig&) const override { return blocked; }
  core::LinearRange getFreeTime(const AutoCutConfig&, bool) const override { return freeTime; }
  StatePtr nextFree(const Variables&, const Variables&, const AutoCutConfig&, const std::vector<Speaker>&,
                    const std::vector<StageCam>&, RandomSource&) const override {
    // Without an answer the shot returns null, which means no change, so it stays until its timer
    // moves it on.
    return answer_ ? answer_(*this, SubState::FREE) : nullptr;
  }
  StatePtr nextStale(const Variables&, const Variables&, const AutoCutConfig&, const std::vector<Speaker>&,
                     const std::vector<StageCam>&, RandomSource&) const override {
    return answer_ ? answer_(*this, SubState::STALE) : nullptr;
  }
  bool equals(const State& other) const override {
    // The pointer cast yields null for another kind of state, which then compares as unequal
    // instead of throwing.
    auto fake = dynamic_cast<const FakeShot*>(&other);
    return fake && fake->name_ == name_;
  }
  std::string toString() const override { return "Shot[" + name_ + "]"; }
  // Opens the protected self() to the tests, so that an answer can return the very object the
  // machine holds. Only that counts as "stay".
  StatePtr me() const { return self(); }
  void setAnswer(Answer answer) { answer_ = std::move(answer); }

 private:
  std::string name_;
  Answer answer_;
};

// One machine on virtual time with a scripted random source, a counting switcher action, overrides by shot
// text, and everything it publishes kept.
class StateMachineTest : public ::testing::Test {
 protected:
  // The debug level is needed because several tests look for debug lines. spdlog::get returns null
  // for an unknown name, so this relies on logger_ having been built with the fixture.
  void SetUp() override { spdlog::get(logger_.category())->set_level(spdlog::level::debug); }
  void TearDown() override {
    // The machine goes first, while the records its callbacks write to still exist. The level is
    // restored because spdlog's registry is shared by the whole process.
    machine_.reset();
    spdlog::get(logger_.category())->set_level(spdlog::level::info);
  }

  StateMachine& start(StatePtr initial, AutoCutConfig config = AutoCutConfig::DEFAULT,
                      std::vector<Speaker> speakers = {}) {
    machine_ = std::make_unique<StateMachine>(
        scheduler_, random_, std::move(initial), Variables{}, config, std::move(speakers), std::vector<StageCam>{},
        [this](const State& state) -> std::optional<ProgramTimeOverride> {
          // Overrides are looked up by the shot's text at each call, so a test can add one without
          // building a new machine.
          auto found = overrides_.find(state.toString());
          if (found == overrides_.end()) return std::nullopt;
          return found->second;
        },
        [this](const StatePtr& state) {
          // Each request is recorded, including those the scripted result then refuses or reports
          // as needing no action.
          cuts_.push_back(state->toString());
          return switcherActs_;
        },
        scheduler_.clock());
    // Attached after construction, so the first LOCKED pair and the line of the first decision are
    // not in the records.
    subscription_ = machine_->stateStream().subscribe([this](const StatePair& pair) { pairs_.push_back(pair); });
    machine_->setDecisionLog([this](const std::string& line) { lines_.push_back(line); });
    return *machine_;
  }
  // "Shot[a] / FREE 55 55" for each pair published so far, then forgotten.
  std::vector<std::string> takePairs() {
    std::vector<std::string> texts;
    for (const auto& pair : pairs_) {
      texts.push_back(pair.toString() + " " + core::formatDouble(pair.scheduledTime) + " " +
                      core::formatDouble(pair.remainingTime));
    }
    // Emptied so that each check sees only what was published since the one before.
    pairs_.clear();
    return texts;
  }
  void update(const Variables& variables = {}, bool overlay = false, std::vector<Speaker> speakers = {}) {
    machine_->update(variables, speakers, {}, overlay);
  }

  core::Logger logger_{"tavo.autocut"};  // so that its level can be lowered for the debug lines
  runtime::VirtualTimeScheduler scheduler_;
  ScriptedRandomSource random_;
  std::map<std::string, ProgramTimeOverride> overrides_;
  StateMachine::SwitchResult switcherActs_ = StateMachine::SwitchResult::SWITCHED;
  std::vector<std::string> cuts_;
  std::vector<StatePair> pairs_;
  std::vector<std::string> lines_;
  runtime::Subscription subscription_;
  std::unique_ptr<StateMachine> machine_;
};

// Without an override LOCKED lasts the configured 4000 ms; with (7, 20) the minimum of 7 s takes
// its place.
TEST_F(StateMachineTest, LockedLastsTheLockedTimeOrTheOverridesMinimum) {
  for (auto [override, millis] : {std::pair{std::optional<ProgramTimeOverride>(), 4000},
                                  std::pair{std::optional<ProgramTimeOverride>(ProgramTimeOverride(7, 20)), 7000}}) {
    overrides_.clear();
    if (override) overrides_.emplace("Shot[a]", *override);
    // Only the round without an override draws this number, when FREE begins.
    random_.floats({0.0f});
    auto& machine = start(FakeShot::make("a"));
    // An observation while LOCKED must not restart the timer; the exact times below would shift if
    // it did.
    machine.update({}, {}, {}, false);
    takePairs();
    // One millisecond short of the end the shot is still locked, and the next one frees it, which
    // pins the length exactly.
    scheduler_.advanceBy(std::chrono::milliseconds(millis - 1));
    EXPECT_EQ(machine.subState(), SubState::LOCKED);
    scheduler_.advanceBy(1ms);
    EXPECT_EQ(machine.subState(), SubState::FREE);
    EXPECT_THAT(lines_, ::testing::Contains("Shot[a].LOCKED -> .FREE"));
    machine_.reset();
    lines_.clear();
  }
}

TEST_F(StateMachineTest, StaleTimerIsDrawnFromTheFreeTime) {
  LogCapture log;
  // 0.5 on the range from 40 to 70 gives 40 + 0.5 * 30 = 55 s.
  random_.floats({0.5f});
  auto& machine = start(FakeShot::make("a"));
  scheduler_.advanceBy(4s);
  // One pair only: the pass that follows entering FREE finds the timer already set and publishes
  // nothing.
  EXPECT_THAT(takePairs(), ElementsAre("Shot[a] / FREE 55.0 55.0"));
  EXPECT_TRUE(log.contains("Scheduling stale timer in 55000 ms"));
  EXPECT_THAT(random_.takeDraws(), ElementsAre("float"));
  scheduler_.advanceBy(55s);
  EXPECT_EQ(machine.subState(), SubState::STALE);
  EXPECT_THAT(takePairs(), ElementsAre("Shot[a] / STALE -1.0 -1.0"));
}

TEST_F(StateMachineTest, OverridesDecideTheStaleTimer) {
  LogCapture log;
  // (5, 5) leaves 5 - 5 = 0 s of FREE, so the shot goes stale as soon as LOCKED ends. A maximum of
  // -1 is the value for never going stale.
  overrides_.emplace("Shot[a]", ProgramTimeOverride(5, 5));
  overrides_.emplace("Shot[b]", ProgramTimeOverride(5, -1));
  auto& machine = start(FakeShot::make("a"));
  scheduler_.advanceBy(5s);
  EXPECT_TRUE(log.contains("Scheduling stale timer in 0 ms"));
  EXPECT_EQ(machine.subState(), SubState::STALE);  // at once
  // The override settles the time, so no random number is drawn.
  EXPECT_THAT(random_.takeDraws(), IsEmpty());

  machine_.reset();
  takePairs();
  auto& never = start(FakeShot::make("b"));
  scheduler_.advanceBy(5s);
  update();
  update();
  EXPECT_EQ(never.subState(), SubState::FREE);
  // Entering FREE, the pass that follows it, and each update.
  EXPECT_THAT(takePairs(), ElementsAre("Shot[b] / FREE -1.0 -1.0", "Shot[b] / FREE -1.0 -1.0",
                                       "Shot[b] / FREE -1.0 -1.0", "Shot[b] / FREE -1.0 -1.0"));
  // Ten minutes without a phase change show that no timer was set.
  scheduler_.advanceBy(600s);
  EXPECT_EQ(never.subState(), SubState::FREE);
}

TEST_F(StateMachineTest, AHeldShotGetsItsTimerOnceItIsNoLongerHeld) {
  auto shot = FakeShot::make("a");
  // Held from the start, so entering FREE sets no timer. The pass after it finds the shot held and
  // without a timer, and leaves both as they are: one pair.
  shot->blocked = true;
  start(shot);
  scheduler_.advanceBy(4s);
  EXPECT_THAT(takePairs(), ElementsAre("Shot[a] / FREE -1.0 -1.0"));
  // Release alone does nothing; the next observation sets the timer, and the draw of 0.0 gives the
  // full 40 s.
  shot->blocked = false;
  random_.floats({0.0f});
  update();
  EXPECT_THAT(takePairs(), ElementsAre("Shot[a] / FREE 40.0 40.0"));
  // Held again, the shot loses the running timer, which the empty scheduler confirms.
  shot->blocked = true;
  update();
  EXPECT_THAT(takePairs(), ElementsAre("Shot[a] / FREE -1.0 -1.0"));
  EXPECT_EQ(scheduler_.pendingCount(), 0u);
}

TEST_F(StateMachineTest, StayRestartsFreeWhileAnEqualRecordIsACut) {
  // Stale, the shot stays; free, it has nothing to say.
  auto shot = FakeShot::make("a", [](const FakeShot& self, SubState phase) -> StatePtr {
    return phase == SubState::STALE ? self.me() : nullptr;
  });
  start(shot);
  // Two draws, because staying starts a second FREE time: first 40 s, then 40 + 30 / 3 = 50 s.
  random_.floats({0.0f, 1.0f / 3});
  scheduler_.advanceBy(4s);
  scheduler_.advanceBy(40s);
  EXPECT_THAT(takePairs(),
              ElementsAre("Shot[a] / FREE 40.0 40.0", "Shot[a] / STALE -1.0 -1.0", "Shot[a] / FREE 50.0 50.0"));
  EXPECT_THAT(lines_, ::testing::Contains("Shot[a].STALE -> Shot[a].FREE"));
  // Staying never asks the switcher.
  EXPECT_THAT(cuts_, IsEmpty());

  // An equal shot but a new object. The machine compares by identity, so this is a cut to the same
  // shot and locks it for another 4 s.
  shot->setAnswer([](const FakeShot&, SubState) { return FakeShot::make("a"); });
  update();
  EXPECT_THAT(cuts_, ElementsAre("Shot[a]"));
  EXPECT_THAT(takePairs(), ElementsAre("Shot[a] / LOCKED 4.0 4.0"));
  // The last line comes from the pass that runs right after the lock, in which the rules are not
  // asked.
  EXPECT_EQ(lines_.back(), "Shot[a].LOCKED -> No change");
}

TEST_F(StateMachineTest, AShotWithoutFreeTimeThatStaysWaitsStaleForTheNextObservation) {
  // A single stage camera with an override of (1, 1): nothing else to cut to once its second is up.
  overrides_.emplace("Shot[a]", ProgramTimeOverride(1, 1));
  auto shot = FakeShot::make("a", [](const FakeShot& self, SubState phase) -> StatePtr {
    return phase == SubState::STALE ? self.me() : nullptr;
  });
  auto& machine = start(shot);
  takePairs();
  // At 1 s LOCKED ends, FREE lasts 1 - 1 = 0 s and the shot is stale within the same advance.
  // Asked there, it chooses itself and stays stale; going back to FREE would repeat this without
  // end.
  scheduler_.advanceBy(1s);
  EXPECT_EQ(machine.subState(), SubState::STALE);
  EXPECT_EQ(scheduler_.pendingCount(), 0u);
  EXPECT_THAT(takePairs(), ElementsAre("Shot[a] / FREE 0.0 0.0", "Shot[a] / STALE -1.0 -1.0"));
  EXPECT_EQ(lines_.back(), "Shot[a].STALE -> Shot[a].STALE");

  // A minute passes without a timer firing. The observation after it asks the rules again, but the
  // same answer publishes nothing.
  EXPECT_EQ(scheduler_.advanceBy(60s), 0u);
  update();
  EXPECT_EQ(machine.subState(), SubState::STALE);
  EXPECT_THAT(takePairs(), IsEmpty());
  EXPECT_THAT(cuts_, IsEmpty());

  // Waiting in STALE does not block a real change: a different shot is cut to at the next
  // observation.
  shot->setAnswer([](const FakeShot&, SubState) { return FakeShot::make("b"); });
  update();
  EXPECT_THAT(cuts_, ElementsAre("Shot[b]"));
  EXPECT_EQ(machine.subState(), SubState::LOCKED);
}

TEST_F(StateMachineTest, ARefusedCutKeepsTheShotOnAirAndTheRefusedShotCanBeChosenAgain) {
  using Result = StateMachine::SwitchResult;
  // Free: the next observation asks for the refused shot again; the free timer runs on.
  switcherActs_ = Result::REFUSED;
  // The one draw gives a 40 s free timer. The refusal leaves it running, so only one pair is
  // published and no second number is needed.
  random_.floats({0.0f});
  auto& machine = start(FakeShot::make("a", [](const FakeShot&, SubState) { return FakeShot::make("b"); }));
  takePairs();
  scheduler_.advanceBy(4s);
  // Asked for by the pass that follows entering FREE. After the refusal the machine is back on
  // Shot[a], still FREE.
  EXPECT_THAT(cuts_, ElementsAre("Shot[b]"));
  EXPECT_EQ(machine.state()->toString(), "Shot[a]");
  EXPECT_EQ(machine.subState(), SubState::FREE);
  EXPECT_THAT(takePairs(), ElementsAre("Shot[a] / FREE 40.0 40.0"));
  switcherActs_ = Result::SWITCHED;
  update();
  EXPECT_THAT(cuts_, ElementsAre("Shot[b]", "Shot[b]"));
  EXPECT_EQ(machine.state()->toString(), "Shot[b]");
  EXPECT_EQ(machine.subState(), SubState::LOCKED);

  // Stale, where only an observation would decide again: it tries again after a while by itself.
  machine_.reset();
  cuts_.clear();
  // (1, 1) brings Shot[c] to STALE after 1 s, where its rules ask for Shot[d] at once and are
  // refused.
  overrides_.emplace("Shot[c]", ProgramTimeOverride(1, 1));
  switcherActs_ = Result::REFUSED;
  auto& stale = start(FakeShot::make("c", [](const FakeShot&, SubState phase) -> StatePtr {
    return phase == SubState::STALE ? FakeShot::make("d") : nullptr;
  }));
  scheduler_.advanceBy(1s);
  EXPECT_THAT(cuts_, ElementsAre("Shot[d]"));
  EXPECT_EQ(stale.state()->toString(), "Shot[c]");
  EXPECT_EQ(stale.subState(), SubState::STALE);
  // Just before the 1000 ms are up nothing new is asked; the last millisecond fires the retry,
  // which now succeeds without any observation.
  scheduler_.advanceBy(StateMachine::kRefusedCutRetryDelay - 1ms);
  EXPECT_THAT(cuts_, ElementsAre("Shot[d]"));
  switcherActs_ = Result::SWITCHED;
  scheduler_.advanceBy(1ms);
  EXPECT_THAT(cuts_, ElementsAre("Shot[d]", "Shot[d]"));
  EXPECT_EQ(stale.state()->toString(), "Shot[d]");
  EXPECT_EQ(stale.subState(), SubState::LOCKED);
}

TEST_F(StateMachineTest, AChangeWithoutSwitcherActionKeepsTheFreeTimer) {
  auto shot = FakeShot::make("a");
  start(shot);
  random_.floats({0.0f});
  scheduler_.advanceBy(4s);
  // 10 of the 40 s are used up before the change.
  scheduler_.advanceBy(10s);
  takePairs();
  switcherActs_ = StateMachine::SwitchResult::NO_ACTION;
  shot->setAnswer([](const FakeShot&, SubState) { return FakeShot::make("b"); });
  update();
  EXPECT_EQ(machine_->state()->toString(), "Shot[b]");
  EXPECT_EQ(machine_->subState(), SubState::FREE);
  // The new shot takes over the timer: 40 s scheduled, 40 - 10 = 30 s left. It goes stale after
  // those 30 s, with no second draw.
  EXPECT_THAT(takePairs(), ElementsAre("Shot[b] / FREE 40.0 30.0"));
  scheduler_.advanceBy(30s);
  EXPECT_EQ(machine_->subState(), SubState::STALE);
}

TEST_F(StateMachineTest, ChangesWithoutSwitcherActionAreFollowedOnlySoDeep) {
  LogCapture log;
  auto shot = FakeShot::make("a");
  start(shot);
  random_.floats({0.0f});
  scheduler_.advanceBy(4s);
  switcherActs_ = StateMachine::SwitchResult::NO_ACTION;
  int made = 0;
  // The function captures itself by reference, so each shot it makes answers with yet another new
  // shot and the chain has no end of its own.
  std::function<StatePtr(const FakeShot&, SubState)> chain = [&](const FakeShot&, SubState) {
    return FakeShot::make("n" + std::to_string(++made), chain);
  };
  shot->setAnswer(chain);
  update();
  // The observation's own pass makes n1 and the 16 nested passes make n2 to n17, so 17 shots are
  // made before the machine stops.
  EXPECT_EQ(made, StateMachine::kMaxChainedChanges + 1);
  EXPECT_EQ(log.matching("Stopped following state changes without switcher action").size(), 1u);
  EXPECT_EQ(machine_->subState(), SubState::FREE);
  EXPECT_EQ(scheduler_.pendingCount(), 1u);  // the FREE timer is kept
}

TEST_F(StateMachineTest, OverlaySuspendsDecisionsAndRemembersTheCut) {
  LogCapture log;
  auto shot = FakeShot::make("a");
  shot->setAnswer([&](const FakeShot&, SubState) -> StatePtr { return nullptr; });
  start(shot);
  takePairs();
  lines_.clear();
  Variables cut;
  cut.cut = true;
  // A cut under an overlay while LOCKED: nothing is decided, but the cut is remembered.
  update(cut, true);
  scheduler_.advanceBy(4s);  // the timer fires while suspended: the FREE request waits
  EXPECT_EQ(machine_->subState(), SubState::LOCKED);
  EXPECT_THAT(takePairs(), IsEmpty());
  // The timer's firing is still written down, although the phase change itself waits for the
  // overlay to end.
  EXPECT_THAT(lines_, ElementsAre("Shot[a].LOCKED -> .FREE"));

  // Scripted only now, because the free time is drawn when the waiting FREE phase is applied, not
  // when the timer fired.
  random_.floats({0.0f});
  // Ends the overlay: this one call applies FREE, publishes its pair and hands the remembered cut
  // to the rules.
  update();
  EXPECT_EQ(machine_->subState(), SubState::FREE);
  EXPECT_THAT(takePairs(), ElementsAre("Shot[a] / FREE 40.0 40.0"));
  EXPECT_TRUE(log.contains("Remembered cut that happened while locked"));
  // The line compares what the rules saw with what was stored, which is what came in.
  EXPECT_EQ(lines_.back(), "Shot[a].FREE -> No change");
}

TEST_F(StateMachineTest, DecisionLineNamesChangesSpeakersAndCameras) {
  auto shot = FakeShot::make("a");
  auto target = FakeShot::make("p");
  start(shot);
  random_.floats({0.0f});
  scheduler_.advanceBy(4s);
  Variables before;
  before.speakerTracking = true;
  before.applause = true;
  // Stored as the previous observation. Against it, speaker tracking stays on and gets no mark,
  // applause has ended and gets "!$", and the cut is new and gets "$".
  update(before);
  shot->setAnswer([&](const FakeShot&, SubState) { return target; });
  Variables now;
  now.speakerTracking = true;
  now.cut = true;
  machine_->update(now, {{3, true, true, true, false}}, {{7, StageCamState::APPLIED}}, false);
  // Looked for among all lines, because the lock that follows the cut runs another pass and writes
  // a line after this one.
  EXPECT_THAT(lines_, ::testing::Contains("Shot[a].FREE, stracking, !$applause, $cut, a3 available speaking pip, "
                                          "s7 applied -> Shot[p].LOCKED"));
}

// Observations that change nothing write the same state line again; it must follow every change of shot or phase,
// whichever way it comes.
TEST_F(StateMachineTest, TheStateLineFollowsEveryChangeOfShotAndPhase) {
  LogCapture log;
  auto shot = FakeShot::make("a");
  start(shot);
  random_.floats({0.0f});
  // The second of the two LOCKED lines; the first was written by the pass inside the constructor.
  update();
  scheduler_.advanceBy(4s);  // to FREE, which observes once more
  update();
  switcherActs_ = StateMachine::SwitchResult::NO_ACTION;  // so that b takes over the phase and is observed at once
  shot->setAnswer([](const FakeShot&, SubState) { return FakeShot::make("b"); });
  // Gives two lines: Shot[a] naming Shot[b] as next, then the nested pass that observes Shot[b] at
  // once in the same phase.
  update();
  update();
  // The outside change locks Shot[c] and runs a pass, so it writes a line before the update below
  // does.
  machine_->changeStateFromExternal(FakeShot::make("c"));
  update();
  EXPECT_THAT(
      log.matching("Current state: "),
      ElementsAre(
          "Current state: Shot[a] / LOCKED. Next state: None", "Current state: Shot[a] / LOCKED. Next state: None",
          "Current state: Shot[a] / FREE. Next state: None", "Current state: Shot[a] / FREE. Next state: None",
          "Current state: Shot[a] / FREE. Next state: Shot[b]", "Current state: Shot[b] / FREE. Next state: None",
          "Current state: Shot[b] / FREE. Next state: None", "Current state: Shot[c] / LOCKED. Next state: None",
          "Current state: Shot[c] / LOCKED. Next state: None"));
}

TEST_F(StateMachineTest, OutsideCutsByValue) {
  start(FakeShot::make("a"));
  takePairs();
  // A new object, but equal by value, so neither the shot nor its timer changes.
  machine_->changeStateFromExternal(FakeShot::make("a"));
  EXPECT_THAT(takePairs(), IsEmpty());
  machine_->changeStateFromExternal(FakeShot::make("b"));
  EXPECT_THAT(takePairs(), ElementsAre("Shot[b] / LOCKED 4.0 4.0"));
  // The switcher already shows the shot, so the machine only follows and asks for no cut.
  EXPECT_THAT(cuts_, IsEmpty());
}

TEST_F(StateMachineTest, NothingHappensAfterClose) {
  // This shot would cut to Shot[b] as soon as it is FREE, so an empty list of cuts proves that the
  // rules were not acted on.
  auto shot = FakeShot::make("a", [](const FakeShot&, SubState) { return FakeShot::make("b"); });
  start(shot);
  takePairs();
  bool completed = false;
  auto ended = machine_->stateStream().subscribe(
      runtime::Observer<StatePair>{[](const StatePair&) {}, nullptr, [&] { completed = true; }});
  machine_->close();
  // Far beyond the 4 s of LOCKED; the phase checked below is still LOCKED because the timer was
  // cancelled.
  scheduler_.advanceBy(100s);
  update();
  machine_->changeStateFromExternal(FakeShot::make("c"));
  EXPECT_EQ(machine_->getNextStateAssumingOptimalScheduling({}, {}), nullptr);
  EXPECT_THAT(takePairs(), IsEmpty());
  EXPECT_THAT(cuts_, IsEmpty());
  EXPECT_EQ(machine_->subState(), SubState::LOCKED);
  EXPECT_TRUE(completed);
}

TEST_F(StateMachineTest, PredictionWithRealShots) {
  // Used up when the audience shot becomes FREE after 4 s. While LOCKED the prediction would be
  // null.
  random_.floats({0.0f});
  start(AudienceState::make());
  scheduler_.advanceBy(4s);
  auto predicted = machine_->getNextStateAssumingOptimalScheduling({}, {});
  ASSERT_NE(predicted, nullptr);
  // The fixture gives the machine no stage cameras, yet stage device 0 is predicted, because the
  // prediction supplies its own ready camera. Compared by value, since the predicted state need
  // not be the same object.
  EXPECT_TRUE(predicted->equals(*StageState::of(0)));
}

}  // namespace
}  // namespace tavo::autocut
