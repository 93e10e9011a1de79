/*
 * Drives automatic cutting on virtual time, from its start through cuts, refusals and stops, and
 * checks what reaches the mixer, the log, the history and the streamed states. The fixture wires
 * the real service, registry, bridge and scheduler to in-memory projects, devices and mixers that
 * share one virtual clock. Nothing queued on that clock runs until a test calls runDue or
 * advanceBy, so a cut or event is followed by one of these before its handling is checked. A
 * scripted mixer can take the simulator's place to refuse cuts or answer them late. The last two
 * tests check the JSON of the records sent to the browser.
 */
#include "autocut/service/deciding_auto_cut_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "autocut/service/auto_cut_state_records.h"
#include "autocut/statemachine/shots.h"
#include "autocut/testing/fake_auto_cut_roles.h"
#include "autocut/testing/fake_device_manager.h"
#include "devices/errors.h"
#include "devices/testing/log_capture.h"
#include "live/testing/recording_gui_update_service.h"
#include "live/testing/recording_state_streaming_service.h"
#include "presets/testing/fake_preset_service.h"
#include "runtime/virtual_time_scheduler.h"
#include "startup/testing/database_fixture.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/service/active_switcher_service.h"
#include "switcher/simulator/simulator_switcher.h"
#include "switcher/switcher_errors.h"
#include "switcher/switcher_io.h"
#include "switcher/testing/switcher_test_support.h"

namespace tavo::autocut {
namespace {

using namespace std::chrono_literals;
using detection::audio::AudioLabel;
using testing::FakeAudienceRole;
using testing::FakeAudioRole;
using testing::FakeStageRole;

// The active project's settings in memory; reading the project id fails on demand.
class MemoryProject final : public AutoCutProject {
 public:
  std::optional<std::int64_t> id = 1;
  std::optional<db::AutoCutDBO> settings;
  // While set, activeProjectId throws; the other two methods keep working, so a test can fail one
  // step of the handling and then let the next one through.
  std::atomic<bool> failing{false};
  std::optional<std::int64_t> activeProjectId() const override {
    if (failing) throw std::runtime_error("database gone");
    return id;
  }
  // With nothing stored this answers default settings, not an empty optional, so a test that
  // stores none runs on the defaults.
  std::optional<db::AutoCutDBO> readAutoCut() override { return settings ? settings : db::AutoCutDBO{}; }
  bool storeAutoCut(const db::AutoCutDBO& stored) override {
    settings = stored;
    return true;
  }
};

// Automatic cutting's own worker, on virtual time: it tells whether the running task is one of its own.
class MarkingExecutor final : public runtime::Executor {
 public:
  explicit MarkingExecutor(runtime::Executor& parent) : parent_(parent) {}
  void execute(std::function<void()> task) override {
    // The mark is set inside the wrapped task, on whichever thread the parent runs it, not on the
    // thread that calls execute.
    parent_.execute([task = std::move(task)] {
      ++depth;
      // A destructor takes the mark off so that a throwing task does not leave its thread marked,
      // which would hide later cuts made off the worker.
      struct Unmark {
        ~Unmark() { --depth; }
      } unmark;
      task();
    });
  }
  static bool isCurrent() { return depth > 0; }

 private:
  // Kept per thread, so a thread running no such task reads 0. It is a count and not a flag so
  // that a task run inside another one does not clear the outer one's mark when it ends.
  static thread_local int depth;
  runtime::Executor& parent_;
};
thread_local int MarkingExecutor::depth = 0;

// A mixer in memory with input 0 on programme. It can refuse the cuts to an input (once or until told otherwise)
// or carry one out without answering, the programme's echo coming only when the test says; it counts the cuts
// made from anywhere but automatic cutting's worker.
class ScriptedSwitcher final : public switcher::Switcher {
 public:
  explicit ScriptedSwitcher(runtime::ScheduledExecutor& executor)
      : Switcher(executor, false, std::make_shared<const switcher::SimulatorProperties>()) {}
  // Arms one refusal: the matching setLiveMode call throws and disarms it, so the following try
  // goes through.
  void refuseNextCutTo(std::string input) {
    std::lock_guard lock(mutex_);
    refusedOnce_ = std::move(input);
  }
  // Refuses each cut to this input until called again; std::nullopt ends the refusals.
  void refuseCutsTo(std::optional<std::string> input) {
    std::lock_guard lock(mutex_);
    refused_ = std::move(input);
  }
  // Arms one late answer: the cut takes effect on the programme, but the caller gets a timeout and
  // no update is pushed until echo is called.
  void answerNextCutToLate(std::string input) {
    std::lock_guard lock(mutex_);
    late_ = std::move(input);
  }
  // The programme's echo of a cut answered late.
  void echo() { pushUpdate(); }
  // Counts tries, refused and late ones included, not cuts that were made.
  int attemptsTo(const std::string& input) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(attempts_.begin(), attempts_.end(), input));
  }
  int cutsOffTheWorker() const { return offWorker_.load(); }

  void close() override {}
  void connect() override {
    setConnectionStatus(switcher::ConnectionStatus::CONNECTED);
    pushUpdate();
  }
  void disconnect() override {}
  switcher::SwitcherDriver getDriver() const override { return switcher::SwitcherDriver::SIMULATOR; }
  std::vector<switcher::SwitcherInput> getKnownInputs() const override { return {}; }
  // The programme is reported for PROGRAM alone; other modes have no live input here.
  std::vector<std::string> getLiveInputs(switcher::LiveMode mode) const override {
    std::lock_guard lock(mutex_);
    if (mode == switcher::LiveMode::PROGRAM) return {programme_};
    return {};
  }
  switcher::ModelInfo getModelInfo() const override { return {"Scripted", -1}; }
  switcher::SwitcherRecordingState getRecordingState() const override { return {}; }
  switcher::SwitcherStreamingState getStreamingState() const override { return {}; }
  // Order of a cut: count the caller's thread, record the try, refuse, change the programme, time
  // out, push the update. A refusal therefore leaves the programme as it was, while a late answer
  // throws with the programme already changed.
  void setLiveMode(const std::string& input, switcher::LiveMode mode) override {
    if (!MarkingExecutor::isCurrent()) ++offWorker_;
    {
      std::lock_guard lock(mutex_);
      // Recorded ahead of the refusal check, so that attemptsTo also sees the tries that fail.
      attempts_.push_back(input);
      if (input == refusedOnce_ || input == refused_) {
        refusedOnce_.clear();
        throw switcher::SwitcherIoError("no scene " + input);
      }
      if (mode == switcher::LiveMode::PROGRAM) programme_ = input;
      // Checked after the programme has changed: the exception says that no answer came, not that
      // the cut failed. Throwing here also skips pushUpdate, which is why the echo has to be sent
      // by hand.
      if (input == late_) {
        late_.clear();
        throw switcher::SwitcherTimeoutError("no answer within 1000 ms");
      }
    }
    // Pushed after the inner scope has released the mutex: getLiveInputs takes the same
    // non-recursive mutex, so a reader called from within the update would otherwise block itself.
    pushUpdate();
  }
  void setRecording(bool) override {}
  void setStreaming(bool) override {}
  std::string_view typeName() const override { return "ScriptedSwitcher"; }

 private:
  mutable std::mutex mutex_;
  std::string programme_ = "0";
  std::string refusedOnce_;
  std::optional<std::string> refused_;
  std::string late_;
  std::vector<std::string> attempts_;
  std::atomic<int> offWorker_{0};
};

// Counts what crash recovery would save: one record after each start and stop.
struct CountingRecovery {
  std::atomic<int> saves{0};
  // Held beside the counter so that the subscription lasts as long as the fixture and not merely
  // for SetUp.
  runtime::Subscription following;
};

// The real service, registry, bridge, scheduler and configuration service over the switcher service and a
// simulator, on virtual time. Devices: "Stage A" on input 0 and "Stage B" on input 6, stage roles with the
// overrides (1, 1); "Audience" on input 2.
class DecidingAutoCutServiceTest : public core::testing::DatabaseTest {
 protected:
  // Devices are bound and registered before the switcher is initialised and connected, so each
  // test begins with a connected simulator and all three devices known. The service itself is not
  // started; tests do that after changing settings, roles or the mixer.
  void SetUp() override {
    recovery_.following = service_.getRunningChanges().subscribe([this](bool) { ++recovery_.saves; });
    switcher::registerSimulatorSwitcher(factory_);
    stageA_ = addDevice<FakeStageRole>(1, "Stage A", "0");
    // Both times are one second, which makes a stage shot's length exact: the tests can count on a
    // decision each second instead of a range.
    stageA_->override = ProgramTimeOverride(1, 1);
    stageB_ = addDevice<FakeStageRole>(2, "Stage B", "6");
    stageB_->override = ProgramTimeOverride(1, 1);
    addDevice<FakeAudienceRole>(3, "Audience", "2");
    switcherService_.init(switcher::SwitcherDriver::SIMULATOR);
    switcherService_.connect();
    timer_.runDue();
  }
  // Cutting is stopped before its switcher goes away. Stopping again is fine when the test has
  // already ended the run. The last runDue lets queued work finish while the members it refers to
  // still exist.
  void TearDown() override {
    service_.stop();
    switcherService_.destroy();
    timer_.runDue();
  }

  template <typename Role>
  std::shared_ptr<Role> addDevice(std::int64_t id, const std::string& name, const std::string& input) {
    // The same id, name and input go to the device manager and the switcher project, and the role
    // to the registry; a mismatch would leave a shot without its input. Note that roles take the
    // name first and the id second. The role is returned so that a test can change it after
    // registration.
    auto role = std::make_shared<Role>(name, id);
    deviceManager_.add(id, name, input);
    switcherProject_.bind(id, name, input);
    registry_.registerRole(role);
    return role;
  }
  // Answers whichever switcher is current, which is the scripted one after useScriptedSwitcher;
  // programme() follows along.
  std::shared_ptr<switcher::Switcher> simulator() { return switcherService_.getSwitcher(); }
  // Replaces the simulator by a scripted mixer, connected.
  std::shared_ptr<ScriptedSwitcher> useScriptedSwitcher() {
    std::shared_ptr<ScriptedSwitcher> scripted;
    // Registering under SIMULATOR again replaces the creator from SetUp, so init builds a scripted
    // mixer and the devices keep their inputs. The creator fills the local variable when it is
    // called, before this helper returns.
    factory_.registerDriver(switcher::SwitcherDriver::SIMULATOR, [&](const switcher::SwitcherContext& context) {
      return scripted = std::make_shared<ScriptedSwitcher>(context.executor);
    });
    switcherService_.init(switcher::SwitcherDriver::SIMULATOR);
    switcherService_.connect();
    timer_.runDue();
    return scripted;
  }
  std::string programme() { return simulator()->getLiveInputs(switcher::LiveMode::PROGRAM).front(); }
  void setDisableOnManualCut() {
    // Replaces the stored settings by defaults with this one flag set. The service is not told, so
    // call this before start.
    db::AutoCutDBO settings;
    settings.setDisableOnManualCut(true);
    project_.settings = settings;
  }
  // Each programme change with its virtual time since the call, over `duration` in steps of 100 ms.
  std::vector<std::pair<std::int64_t, std::string>> watchProgramme(std::chrono::milliseconds duration) {
    std::vector<std::pair<std::int64_t, std::string>> changes;
    auto shown = programme();
    // The programme is sampled after each step, so times are rounded up to 100 ms and a cut that
    // is undone within one step goes unseen. A duration that is no multiple of the step is rounded
    // up too: 250 ms runs three steps, 300 ms.
    for (auto elapsed = 0ms; elapsed < duration;) {
      timer_.advanceBy(100ms);
      elapsed += 100ms;
      // The assignment inside the call records the new input and makes it the one the next step
      // compares with.
      if (programme() != shown) changes.emplace_back(elapsed.count(), shown = programme());
    }
    return changes;
  }
  std::vector<std::string> historyTypes() {
    std::vector<std::string> types;
    for (const auto& event : service_.getReadonlyHistory()) types.push_back(toString(event->getType()));
    return types;
  }
  template <typename Dto>
  std::vector<Dto> sent() {
    std::vector<Dto> found;
    for (const auto& state : live_.states()) {
      // The states are variants; get_if answers null for the other kinds, so what remains is one
      // kind in the order it was sent.
      if (auto* dto = std::get_if<Dto>(&state)) found.push_back(*dto);
    }
    return found;
  }

  // Declaration order matters from here on: each member takes references to earlier ones.
  // Destruction runs in reverse, so the service goes first and the clock last.
  runtime::VirtualTimeScheduler timer_;
  MarkingExecutor worker_{timer_};
  testing::FakeDeviceManager deviceManager_;
  presets::testing::FakePresetService presetService_;
  MemoryProject project_;
  CountingRecovery recovery_;
  live::testing::RecordingGUIUpdateService gui_;
  live::testing::RecordingStateStreamingService live_;
  DeviceSeededRandomSource random_{7};
  switcher::SwitcherIo io_;
  switcher::RegisteredSwitcherFactory factory_{{.executor = timer_, .io = io_, .devMode = true, .runtimeFolder = "/"}};
  switcher::testing::FakeSwitcherProjectStore switcherProject_;
  switcher::ActiveSwitcherService switcherService_{{factory_, gui_, switcherProject_}};
  ShotScheduler shotScheduler_{{.devices = deviceManager_,
                                .presets = presetService_,
                                .presetRepository = presets_,
                                .project = project_,
                                .stopwatch = timer_.clock(),
                                .switcher = switcherService_,
                                .random = random_}};
  AutoCutDeviceRegistry registry_{shotScheduler_, timer_.clock()};
  AutoCutSwitcherService bridge_{{registry_, switcherService_, deviceManager_, random_}};
  AutoCutConfigService configService_{{registry_, bridge_, project_, gui_}};
  // Both the scheduler and the worker end on the same virtual clock, but only tasks handed over
  // through worker_ carry the mark. That is how a cut made on the service's worker is told from
  // one made on a timer's thread.
  DecidingAutoCutService service_{{.configService = configService_,
                                   .bridge = bridge_,
                                   .switcher = switcherService_,
                                   .stateStreaming = live_,
                                   .guiUpdates = gui_,
                                   .scheduler = timer_,
                                   .registry = registry_,
                                   .shotScheduler = shotScheduler_,
                                   .stopwatch = timer_.clock(),
                                   .worker = worker_,
                                   .random = random_}};
  std::shared_ptr<FakeStageRole> stageA_;
  std::shared_ptr<FakeStageRole> stageB_;
};

TEST_F(DecidingAutoCutServiceTest, TwoStageCamerasAlternateEverySecond) {
  service_.start();
  timer_.runDue();
  EXPECT_TRUE(service_.isRunning());
  auto changes = watchProgramme(5s);
  ASSERT_GE(changes.size(), 4u);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // The run begins on Stage A, input 0, so changes with an even index go to Stage B on 6 and
    // those with an odd index back to 0.
    EXPECT_EQ(changes[i].second, i % 2 == 0 ? "6" : "0");
    if (i > 0) {
      // The first change has no predecessor and its time is left open; from then on the gap must
      // be exactly the override's one second.
      EXPECT_EQ(changes[i].first - changes[i - 1].first, 1000) << "change " << i;
    }
  }
  auto states = sent<live::AutoCutStateDto>();
  // Each new shot is locked for the override's one second.
  const live::AutoCutStateDto locked{"STAGE", "LOCKED", 1.0, 1.0};
  EXPECT_GE(std::count(states.begin(), states.end(), locked), 4);
  // Its own cuts come back as cuts of the machine's shot: no outside change.
  devices::testing::LogCapture log;
  // The capture begins in mid-run, so these two seconds cover cuts between the stages without the
  // lines written at the start.
  watchProgramme(2s);
  EXPECT_FALSE(log.contains("Changing state machine's state from outside"));
  auto history = service_.getReadonlyHistory();
  EXPECT_EQ(history.front()->getMsg(), "AutoCut is now running");
}

TEST_F(DecidingAutoCutServiceTest, AnOutsideCutIsAdoptedAndLeftAgain) {
  service_.start();
  timer_.runDue();
  devices::testing::LogCapture log;
  // This goes straight to the switcher and not through the service, so the service learns of it
  // from the programme stream, as it would of an operator's cut.
  simulator()->setLiveMode("2", switcher::LiveMode::PROGRAM);
  timer_.runDue();
  EXPECT_TRUE(log.contains("Changing state machine's state from outside to AudienceState[]"));
  // The service takes over the audience shot instead of cutting back at once; it leaves it within
  // the ten seconds watched below.
  EXPECT_EQ(programme(), "2");
  EXPECT_EQ(sent<live::AutoCutStateDto>().back().state, "AUDIENCE");
  auto changes = watchProgramme(10s);
  ASSERT_FALSE(changes.empty());
  EXPECT_NE(changes.front().second, "2");
  EXPECT_TRUE(service_.isRunning());
}

TEST_F(DecidingAutoCutServiceTest, AManualCutEndsTheRunWhenConfiguredSo) {
  setDisableOnManualCut();
  service_.start();
  timer_.runDue();
  simulator()->setLiveMode("2", switcher::LiveMode::PROGRAM);
  timer_.runDue();
  EXPECT_FALSE(service_.isRunning());
  auto types = historyTypes();
  ASSERT_GE(types.size(), 2u);
  auto cut = std::find(types.begin(), types.end(), "CUT");
  ASSERT_NE(cut, types.end());
  // The first STATE_CHANGED after the cut must be the last entry. With STATE_CHANGED, CUT,
  // STATE_CHANGED the tail from the cut has 2 entries, the stop is at offset 1, and 2 - 1 = 1.
  // With no such entry the search ends at offset 2 and the check fails.
  EXPECT_EQ(std::find(cut, types.end(), "STATE_CHANGED") - cut, types.end() - cut - 1);  // the stop comes last
  EXPECT_TRUE(watchProgramme(5s).empty());
}

// Input 0 is both the shot before the outside cut and the one wanted after it. Were the service to
// compare merely with its own last cut, it would take 0 as still on air and the programme would
// stay on 2.
TEST_F(DecidingAutoCutServiceTest, AnOutsideCutLeavesTheLastAutomaticInputCutToAgain) {
  registry_.unregisterRole(*stageB_);  // Stage A is then the only stage camera, on the style's timing
  stageA_->override.reset();
  service_.start();
  timer_.runDue();
  ASSERT_EQ(programme(), "0");
  simulator()->setLiveMode("2", switcher::LiveMode::PROGRAM);
  timer_.runDue();
  // Without the override the shot lengths come from the style, hence the long watch and no check
  // of the exact time.
  auto changes = watchProgramme(20s);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front().second, "0");
}

TEST_F(DecidingAutoCutServiceTest, AnOverlaySuspendsCuts) {
  service_.start();
  timer_.runDue();
  service_.notify(std::make_shared<OverlayStateChangedEvent>(true));
  // Without the overlay, four seconds would bring several cuts between the two stages. The run
  // goes on meanwhile: lifting the overlay is enough for cuts to resume, with no new start.
  EXPECT_TRUE(watchProgramme(4s).empty());
  service_.notify(std::make_shared<OverlayStateChangedEvent>(false));
  EXPECT_FALSE(watchProgramme(3s).empty());
}

// The service is not started here: applied presets become events in the history whether or not
// cutting runs.
TEST_F(DecidingAutoCutServiceTest, AppliedPresetsArriveAsEventsAfterThePresetDelay) {
  auto mic = std::make_shared<FakeAudioRole>("mic", 4);
  mic->presets = {7};
  registry_.registerRole(mic);
  auto other = std::make_shared<FakeAudioRole>("other mic", 5);
  other->presets = {8};
  registry_.registerRole(other);
  // Preset 7 belongs to the first microphone alone, so one event with device id 4 is expected and
  // none for the second microphone, which has preset 8.
  service_.onPresetAppliedStateChanged(std::make_shared<presets::ActivePreset>(7, true, 0));
  auto presetEvents = [this] {
    auto types = historyTypes();
    return std::count(types.begin(), types.end(), "PRESET_APPLIED");
  };
  // The two steps pin the delay to exactly 200 ms: nothing at 199, the event at 200.
  timer_.advanceBy(199ms);
  EXPECT_EQ(presetEvents(), 0);
  timer_.advanceBy(1ms);
  auto history = service_.getReadonlyHistory();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back()->getType(), AutoCutEventType::PRESET_APPLIED);
  EXPECT_EQ(history.back()->deviceId(), 4);
  EXPECT_EQ(history.back()->getMsg(), "Preset #7");
  EXPECT_EQ(presetEvents(), 1);
}

TEST_F(DecidingAutoCutServiceTest, StartAndStopReportThemselvesOnceEach) {
  service_.start();
  timer_.runDue();
  EXPECT_EQ(historyTypes(), std::vector<std::string>{"STATE_CHANGED"});
  try {
    service_.start();
    FAIL() << "a second start went through";
  } catch (const devices::IllegalStateError& e) {
    EXPECT_STREQ(e.what(), "AutoCut is already running");
  }
  EXPECT_TRUE(service_.isRunning());
  // The start that threw must not have been announced to recovery.
  EXPECT_EQ(recovery_.saves, 1);

  service_.stop();
  // Empties the recorded updates, and the line below notes the number of states, so that the
  // checks see the second stop by itself.
  gui_.take();
  auto before = live_.states().size();
  devices::testing::LogCapture log;
  // A stop while stopped still announces itself: one update to the browser, one streamed event,
  // one history entry and one recovery record. No runDue follows, so all of it has to happen
  // within the call.
  service_.stop();  // while stopped
  EXPECT_TRUE(log.contains("Shutting down AutoCut..."));
  auto updates = gui_.take();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates.front().type, live::GUIUpdateType::AUTO_CUT_UPDATED);
  auto events = sent<live::AutoCutEventDto>();
  EXPECT_EQ(live_.states().size(), before + 1);
  EXPECT_EQ(events.back().type, "STATE_CHANGED");
  EXPECT_EQ(events.back().msg, "AutoCut is now stopped");
  EXPECT_EQ(historyTypes().back(), "STATE_CHANGED");
  // One start and two stops make three; the refused start adds none.
  EXPECT_EQ(recovery_.saves, 3);
}

TEST_F(DecidingAutoCutServiceTest, TheHistoryKeepsTheLastHundredEvents) {
  // Device ids 0 to 100 number the 101 events. The limit of 100 drops the oldest, id 0, which
  // leaves 1 at the front and 100 at the back.
  for (int i = 0; i < 101; ++i) service_.notify(std::make_shared<AudioEvent>(AudioLabel::SPEECH, i, false));
  timer_.runDue();
  auto history = service_.getReadonlyHistory();
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history.front()->deviceId(), 1);
  EXPECT_EQ(history.back()->deviceId(), 100);
}

TEST_F(DecidingAutoCutServiceTest, AFailingCutStreamItemIsLoggedAndTheNextOneTaken) {
  service_.start();
  timer_.runDue();
  devices::testing::LogCapture log;
  // Set before the cut and cleared after runDue, so that the failure falls on the handling of this
  // one programme change.
  project_.failing = true;
  simulator()->setLiveMode("2", switcher::LiveMode::PROGRAM);
  timer_.runDue();
  project_.failing = false;
  EXPECT_TRUE(log.contains("Error while processing cut stream: database gone"));
  simulator()->setLiveMode("6", switcher::LiveMode::PROGRAM);
  timer_.runDue();
  auto types = historyTypes();
  // The failed item leaves no CUT in the history; the single one comes from the cut to 6. An
  // exception that ended the subscription would leave none.
  EXPECT_EQ(std::count(types.begin(), types.end(), "CUT"), 1);
  EXPECT_TRUE(log.contains("Changing state machine's state from outside to StageState[deviceId=2]"));
}

TEST_F(DecidingAutoCutServiceTest, WithTheSwitcherDisconnectedADecisionIsTriedAgainLater) {
  service_.start();
  timer_.runDue();
  switcherService_.disconnect();
  devices::testing::LogCapture log;
  // Long enough to pass the one-second lock, so that a decision falls due while the switcher is
  // disconnected.
  timer_.advanceBy(1500ms);
  EXPECT_TRUE(log.contains("AutoCut cannot switch - Switcher not connected!"));
  switcherService_.connect();
  EXPECT_FALSE(watchProgramme(3s).empty());
}

TEST_F(DecidingAutoCutServiceTest, ARefusedCutLeavesTheShotOnAirAndTheShotIsTriedAgain) {
  auto scripted = useScriptedSwitcher();
  scripted->refuseNextCutTo("6");
  devices::testing::LogCapture log;
  service_.start();
  timer_.runDue();
  // The first try comes after about one second and is refused, the second a second later is made.
  // The watch ends before Stage B's own second is over, so no further cut to 6 can blur the count
  // of two.
  auto changes = watchProgramme(2500ms);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front().second, "6");
  EXPECT_EQ(scripted->attemptsTo("6"), 2) << "the refused shot was not tried again, or more often";

  // Stage B is taken as on air only after the cut to it that was made.
  auto lines = log.lines();
  // Finds the first captured line containing the text. Comparing two such positions compares the
  // order in which the lines were logged.
  auto first = [&](const char* text) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  auto refused = first("The switcher did not cut to StageState[deviceId=2]; staying on StageState[deviceId=1]");
  ASSERT_NE(refused, lines.end());
  // A missing line gives the end position, which is not before the refusal, so this fails as well
  // when the switcher's error was not logged.
  EXPECT_LT(first("AutoCut could not switch to input 6: no scene 6"), refused);
  EXPECT_GT(first("updated to StageState[deviceId=2] / LOCKED"), refused)
      << "Stage B was taken as on air before a cut to it was made";
}

TEST_F(DecidingAutoCutServiceTest, ARefusalThatRepeatsIsLoggedOnceUntilACutIsMade) {
  auto scripted = useScriptedSwitcher();
  scripted->refuseCutsTo("6");
  devices::testing::LogCapture log;
  service_.start();
  timer_.runDue();
  timer_.advanceBy(7s);  // a stale shot tries again every second
  // Tries at about one per second over seven seconds; the bound of five leaves some room, since
  // the point is merely that the refusal has repeated often.
  ASSERT_GE(scripted->attemptsTo("6"), 5);
  EXPECT_EQ(log.matching("AutoCut could not switch"),
            std::vector<std::string>{"AutoCut could not switch to input 6: no scene 6"});
  // Each try's own lines belong to the refusal: only the first try writes them.
  for (const char* line : {"Switching to input 6", "The switcher did not cut to", "Next state: StageState[deviceId=2]",
                           "updated to StageState[deviceId=1] / STALE"}) {
    EXPECT_LE(log.matching(line).size(), 1u) << line;
  }
  // The mixer still refuses input 6, so the programme stays on Stage A although the tries go on.
  EXPECT_TRUE(watchProgramme(1s).empty());

  scripted->refuseCutsTo(std::nullopt);
  // Long enough for the next try, but too short for Stage B to come round a second time, which
  // would add a try to the number checked below.
  auto changes = watchProgramme(2s);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.front().second, "6");
  // The last try is the one that succeeded, so it is taken off: with 9 tries to input 6 the line
  // must say 8 times in a row.
  EXPECT_EQ(log.matching("AutoCut could not switch").back(), "AutoCut could not switch to input 6: no scene 6 (" +
                                                                 std::to_string(scripted->attemptsTo("6") - 1) +
                                                                 " times in a row, now over)");
  EXPECT_TRUE(log.contains("updated to StageState[deviceId=2] / LOCKED"));
}

TEST_F(DecidingAutoCutServiceTest, ACutTheSwitcherAnswersLateCountsAsMade) {
  auto scripted = useScriptedSwitcher();
  // Makes a mistake visible: if the late echo counted as a manual cut, the run would end.
  setDisableOnManualCut();
  scripted->answerNextCutToLate("6");
  devices::testing::LogCapture log;
  service_.start();
  timer_.runDue();
  timer_.advanceBy(1500ms);
  // The timeout must not lead to a second try, as the mixer has already put input 6 on programme.
  ASSERT_EQ(scripted->attemptsTo("6"), 1);
  EXPECT_TRUE(log.contains("AutoCut took a cut the switcher did not answer as made: no answer within 1000 ms"));
  // The cut's echo comes late: it is the machine's own cut, not a manual one.
  scripted->echo();
  timer_.runDue();
  EXPECT_TRUE(service_.isRunning()) << "the late echo was taken for a manual cut";
  EXPECT_FALSE(log.contains("Manual cut detected"));
  EXPECT_EQ(scripted->attemptsTo("6"), 1) << "the cut was made again";
  // The run goes on from the shot taken as made and cuts away from input 6 in its turn.
  EXPECT_FALSE(watchProgramme(3s).empty());
}

TEST_F(DecidingAutoCutServiceTest, EveryCutIsMadeOnAutomaticCuttingsOwnWorker) {
  auto scripted = useScriptedSwitcher();
  service_.start();
  timer_.runDue();
  ASSERT_GE(watchProgramme(5s).size(), 4u);
  // The counter also rises for a cut made by the test itself, so this test makes none and leaves
  // the mixer to the service.
  EXPECT_EQ(scripted->cutsOffTheWorker(), 0) << "a cut held the scheduler's thread";
}

// Whole milliseconds since the clock's epoch, as the JSON writes them. Events carry the time of
// their creation, so the expected text is built from each event's own timestamp.
std::int64_t millisOf(const AutoCutEvent& event) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(event.timestamp().time_since_epoch()).count();
}

TEST(AutoCutStateRecordsTest, WriteTheirJsonInDeclarationOrder) {
  StateEvent started(true);
  AudioEvent sound(AudioLabel::SPEECH, 4, true);
  struct Case {
    live::StateDto dto;
    std::string json;
  };
  const auto ts = [](const AutoCutEvent& event) { return std::to_string(millisOf(event)); };
  for (
      const auto& c : {
          // A start belongs to no device, so its id is -1 and its payload null. The audio event
          // below carries its flag as the payload.
          Case{fromAutoCutEvent(started),
               R"({"target":"autoCutEvent","deviceId":-1,"timestamp":)" + ts(started) +
                   R"(,"type":"STATE_CHANGED","msg":"AutoCut is now running","payload":null})"},
          Case{fromAutoCutEvent(sound), R"({"target":"autoCutEvent","deviceId":4,"timestamp":)" + ts(sound) +
                                            R"(,"type":"AUDIO_CHANGED","msg":")" + sound.getMsg() +
                                            R"(","payload":true})"},
          Case{
              fromAutoCutState({StageState::of(3), SubState::LOCKED, 1.0, 1.0}),
              R"({"target":"autoCutState","state":"STAGE","subState":"LOCKED","scheduledTime":1.0,"remainingTime":1.0})"},
          Case{fromAutoCutState({nullptr, SubState::FREE, -1.0, -1.0}),
               R"({"target":"autoCutState","state":null,"subState":"FREE","scheduledTime":-1.0,"remainingTime":-1.0})"},
          Case{
              fromAutoCutState({PIPState::of(2), SubState::STALE, 12.5, 0.25}),
              R"({"target":"autoCutState","state":"PIP","subState":"STALE","scheduledTime":12.5,"remainingTime":0.25})"},
      }) {
    // Dumped text is compared, not values, because the order of the keys is part of what is
    // checked.
    EXPECT_EQ(live::toJson(c.dto).dump(), c.json);
  }
  // Converting an event twice gives equal records, so nothing in them may depend on when the
  // conversion takes place.
  EXPECT_EQ(fromAutoCutEvent(started), fromAutoCutEvent(started));
  // A false flag has to arrive as false and not as the null of an event without a payload.
  EXPECT_EQ(fromAutoCutEvent(AudioEvent(AudioLabel::SPEECH, 4, false)).payload, nlohmann::json(false));
}

TEST_F(DecidingAutoCutServiceTest, LiveShotsAreNamedByTheScheduler) {
  ShotObservation observation{true, {}};
  observation.snapshot.liveShotIds = {{ShotKind::PRESET, 42}, {ShotKind::DEVICE, 1}};
  // The record gets its own timestamp, which the expected text below reads back. The name Stage A
  // is that of the device added under id 1 in SetUp, and the shots keep the order of the
  // observation.
  auto dto = fromObservation(shotScheduler_, observation);
  EXPECT_EQ(
      live::toJson(dto).dump(),
      R"({"target":"autoCutShotState","timestamp":)" + std::to_string(dto.timestamp) +
          R"(,"liveShots":[{"kind":"PRESET","id":42,"name":"Preset #42"},{"kind":"DEVICE","id":1,"name":"Stage A"}]})");
  // With no live shots the browser gets an empty array, not null or an absent key.
  EXPECT_EQ(live::toJson(fromObservation(shotScheduler_, {})).at("liveShots").dump(), "[]");
}

}  // namespace
}  // namespace tavo::autocut
