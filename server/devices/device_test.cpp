/*
 * Exercises one device and its component slots, where each slot holds at most one component of its
 * base kind. Components arrive singly or through a settings document, and fakes log each callback,
 * so the tests can compare exact call sequences as well as the resulting state. Much of the file
 * concerns what happens around a replacement: the old component leaves fully, its settings go into
 * a cache per kind, and the new one takes them back unless a document brings its own. The last
 * tests cover changes made from inside callbacks and from several threads.
 */
#include "devices/device.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "devices/component_roles.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/log_capture.h"

namespace tavo::devices {
namespace {

using enum ComponentId;
using testing::FakeSettings;
using Events = std::vector<std::string>;

// Holds device 3, created directly instead of through the registry's createDevice(), plus the
// bench that supplies factory, registry, call log and GUI queue.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::registerFakeKinds(
        bench_.factory, bench_.log,
        {INPUT_AUDIO, INPUT_NDI, INPUT_WEBCAM, PERSON_TRACKER, HORSE_TRACKER, PRESENTATION_ANALYZER, DIRECTOR_LECTURE,
         DIRECTOR_HORSE_TRACKING, DIRECTOR_AUTO_MOVE, DIRECTOR_HEAD_TRACKING, CONTROLLER_CANON, CONTROLLER_PANASONIC});
    // Only this kind is registered as listening to deletions; the others never hear of deleted
    // presets or devices.
    testing::registerFakeKinds(bench_.factory, bench_.log, {AUTO_CUT_AUDIO}, true);
    device_ = Device::create(3, "Cam", std::string("2"), bench_.registry);
  }

  // Gives kind and settings text in one string, such as "INPUT_NDI=first", or "none" for an empty
  // slot, so one comparison covers both.
  std::string valueOf(BaseKind kind) {
    auto component = bench_.installed(*device_, kind);
    return component ? component->label() + "=" + component->value() : "none";
  }
  void apply(ComponentPatchDto document, bool uninstall) {
    device_->updateComponents(document, bench_.factory, uninstall);
  }
  static ComponentPatchDto documentWith(std::initializer_list<std::pair<ComponentId, std::string>> entries) {
    ComponentPatchDto document;
    // with() returns a new document instead of changing this one, hence the assignment.
    for (const auto& [kind, value] : entries) document = document.with(kind, FakeSettings::of(kind, value));
    return document;
  }

  testing::DeviceTestBench bench_;
  std::shared_ptr<Device> device_;
};

TEST_F(DeviceTest, ReplacingAComponentUninstallsTheOldOneCompletelyBeforeTheNewOneArrives) {
  device_->installNewDeviceComponent(INPUT_NDI, bench_.factory);
  device_->installNewDeviceComponent(CONTROLLER_CANON, bench_.factory);
  // Kept in a local because the registry does not keep listeners alive.
  auto listener = bench_.watch(3);
  bench_.log->take();
  bench_.gui.take();

  device_->installNewDeviceComponent(CONTROLLER_PANASONIC, bench_.factory);

  // Removal is finished, with the other component and the listener told, before the new
  // controller's onInstall runs. The newcomer is then told of every installed component, itself
  // included, which is why it logs an update about CONTROLLER_PANASONIC.
  EXPECT_EQ(bench_.log->take(), (Events{
                                    "CONTROLLER_CANON.onUninstall",
                                    "INPUT_NDI.onComponentRemoved(CONTROLLER_CANON)",
                                    "listener(3, CONTROLLER_CANON)",
                                    "CONTROLLER_PANASONIC.onInstall",
                                    "INPUT_NDI.onComponentUpdated(CONTROLLER_PANASONIC)",
                                    "listener(3, CONTROLLER_PANASONIC)",
                                    "CONTROLLER_PANASONIC.onComponentUpdated(INPUT_NDI)",
                                    "CONTROLLER_PANASONIC.onComponentUpdated(CONTROLLER_PANASONIC)",
                                }));
  // One update for the removal and one for the arrival; a replacement is not merged into a single
  // message.
  EXPECT_EQ(bench_.gui.take(),
            std::vector<live::GUIUpdate>(2, live::GUIUpdate::forDevice(live::GUIUpdateType::COMPONENTS_UPDATED, 3)));
  auto controller = bench_.installed(*device_, BaseKind::CONTROLLER);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->getDevice(), device_);
}

TEST_F(DeviceTest, UninstalledSettingsComeBackWhenTheSameKindIsInstalledAgain) {
  apply(documentWith({{INPUT_NDI, "first"}}), false);
  device_->uninstallComponent(BaseKind::INPUT);
  device_->installNewDeviceComponent(INPUT_NDI, bench_.factory);
  EXPECT_EQ(valueOf(BaseKind::INPUT), "INPUT_NDI=first");

  // Overwrites the restored "first" while installed, so the next uninstall has to cache "second"
  // in its place.
  apply(documentWith({{INPUT_NDI, "second"}}), false);
  device_->uninstallComponent(BaseKind::INPUT);
  device_->installNewDeviceComponent(INPUT_NDI, bench_.factory);
  EXPECT_EQ(valueOf(BaseKind::INPUT), "INPUT_NDI=second");

  // The cache entry is used up: a webcam in between brings its own defaults, the NDI settings stay cached.
  device_->uninstallComponent(BaseKind::INPUT);
  device_->installNewDeviceComponent(INPUT_WEBCAM, bench_.factory);
  EXPECT_EQ(valueOf(BaseKind::INPUT), "INPUT_WEBCAM=default");
}

// A document that installs a kind again, or switches a slot to a kind it held before, carries what the caller
// wants: its settings win over those cached when the kind was uninstalled.
TEST_F(DeviceTest, TheDocumentWinsOverSettingsCachedForTheKindItInstalls) {
  apply(documentWith({{INPUT_NDI, "older"}}), false);
  device_->uninstallComponent(BaseKind::INPUT);
  bench_.log->take();

  apply(documentWith({{INPUT_NDI, "newer"}}), false);
  auto events = bench_.log->take();
  ASSERT_GE(events.size(), 1u);
  // The settings are set on the new component before any other callback, onInstall included, so it
  // never starts with defaults or with the cached text.
  EXPECT_EQ(events[0], "INPUT_NDI.onSettingsChanged(newer)");
  // The final value alone would not show a brief restore of "older" followed by "newer"; the log
  // would.
  EXPECT_EQ(std::count(events.begin(), events.end(), "INPUT_NDI.onSettingsChanged(older)"), 0);
  EXPECT_EQ(valueOf(BaseKind::INPUT), "INPUT_NDI=newer");

  apply(documentWith({{CONTROLLER_PANASONIC, "first"}}), false);
  apply(documentWith({{CONTROLLER_CANON, "canon"}}), false);
  // The first Panasonic settings were cached when Canon took the slot. The document brings
  // "second", which wins, and this switch in turn caches "canon".
  apply(documentWith({{CONTROLLER_PANASONIC, "second"}}), false);
  EXPECT_EQ(valueOf(BaseKind::CONTROLLER), "CONTROLLER_PANASONIC=second");
  // What the switch cached of the other kind still comes back when that kind is added without settings.
  device_->installNewDeviceComponent(CONTROLLER_CANON, bench_.factory);
  EXPECT_EQ(valueOf(BaseKind::CONTROLLER), "CONTROLLER_CANON=canon");
}

TEST_F(DeviceTest, RestoreThatTheComponentRefusesIsLoggedAndDropped) {
  // A component that refuses one particular record, as a class that overrides setSettings may.
  class PickyInput final : public testing::FakeComponent {
   public:
    using FakeComponent::FakeComponent;
    void setSettings(SettingsPtr settings) override {
      if (dynamic_cast<const FakeSettings&>(*settings).value() == "refused") throw SettingsTypeMismatchError("no");
      FakeComponent::setSettings(std::move(settings));
    }
  };
  // The ordinary fake accepts this text, so it lands in the cache on uninstall and is offered to
  // the picky component later.
  apply(documentWith({{INPUT_NDI, "refused"}}), false);
  device_->uninstallComponent(BaseKind::INPUT);

  testing::LogCapture capture;
  // Installs a ready-made object instead of one from the factory; the cached settings are restored
  // on this path too.
  device_->installComponent(BaseKind::INPUT, std::make_shared<PickyInput>(INPUT_NDI, bench_.log));
  EXPECT_EQ(capture.matching("Failed to restore cached settings"),
            Events{"Failed to restore cached settings for component INPUT_NDI (class: NDIInputComponent, settings: "
                   "NDIInputComponentSettings): no"});
  // The refusal does not abort the installation: the component stays in its slot with the settings
  // it was built with.
  EXPECT_EQ(valueOf(BaseKind::INPUT), "INPUT_NDI=default");
}

TEST_F(DeviceTest, TwoKindsOfOneSlotInADocumentEndWithTheOneAppliedLater) {
  // Directors apply in ordinal order (horse tracking before lecture), not in the document's key order, and
  // controllers in ordinal order (Panasonic before Canon).
  struct Case {
    ComponentId first;
    ComponentId second;
    BaseKind slot;
    ComponentId winner;
  };
  // In the last two rows the kind named first wins, which shows that the order of entries does not
  // matter. For example, horse tracking is listed after lecture but applied before it, so lecture
  // replaces it.
  const std::vector<Case> cases{
      {INPUT_NDI, INPUT_WEBCAM, BaseKind::INPUT, INPUT_WEBCAM},
      {INPUT_AUDIO, INPUT_NDI, BaseKind::INPUT, INPUT_NDI},
      {PERSON_TRACKER, HORSE_TRACKER, BaseKind::TRACKER, HORSE_TRACKER},
      {DIRECTOR_LECTURE, DIRECTOR_HORSE_TRACKING, BaseKind::DIRECTOR, DIRECTOR_LECTURE},
      {CONTROLLER_CANON, CONTROLLER_PANASONIC, BaseKind::CONTROLLER, CONTROLLER_CANON},
  };
  for (const auto& test : cases) {
    // A new device for each row, so no slot or cached settings of an earlier row can influence the
    // winner.
    auto device = Device::create(9, "D", std::string(), bench_.registry);
    device->updateComponents(documentWith({{test.first, "a"}, {test.second, "b"}}), bench_.factory, true);
    EXPECT_EQ(device->getComponent(test.slot)->getId(), test.winner) << componentIdName(test.winner);
    device->close();
  }
}

TEST_F(DeviceTest, TheReplacedKindOfADocumentWaitsInTheCache) {
  // Both inputs are really installed in turn: NDI gets its settings "ndi", then the webcam pushes
  // it out and those settings go into the cache.
  apply(documentWith({{INPUT_NDI, "ndi"}, {INPUT_WEBCAM, "webcam"}}), true);
  EXPECT_EQ(valueOf(BaseKind::INPUT), "INPUT_WEBCAM=webcam");
  device_->installNewDeviceComponent(INPUT_NDI, bench_.factory);
  EXPECT_EQ(valueOf(BaseKind::INPUT), "INPUT_NDI=ndi");
}

TEST_F(DeviceTest, TrackerAndPresentationAnalyserAreSeparateSlots) {
  apply(documentWith({{PERSON_TRACKER, "p"}, {PRESENTATION_ANALYZER, "a"}}), true);
  EXPECT_EQ(valueOf(BaseKind::TRACKER), "PERSON_TRACKER=p");
  EXPECT_EQ(valueOf(BaseKind::PRESENTATION_ANALYZER), "PRESENTATION_ANALYZER=a");
  // The device takes both kinds from one document although the patch it then reports fails
  // checkValid(); updateComponents does not reject such a combination.
  EXPECT_FALSE(device_->getComponentPatch().checkValid());
}

TEST_F(DeviceTest, UninstallFlagDecidesWhatHappensToKindsMissingFromTheDocument) {
  struct Case {
    const char* name;
    ComponentPatchDto document;
    bool uninstall;
    std::string input;
  };
  // The flag matters only for slots the document leaves out. Without an input in the document, NDI
  // stays for false and goes for true; a webcam in the document replaces NDI in either case,
  // because the slot holds one component.
  const std::vector<Case> cases{
      {"no input, kept", documentWith({{PERSON_TRACKER, "p"}}), false, "INPUT_NDI=ndi"},
      {"no input, removed", documentWith({{PERSON_TRACKER, "p"}}), true, "none"},
      {"other input, kept", documentWith({{INPUT_WEBCAM, "w"}}), false, "INPUT_WEBCAM=w"},
      {"other input, removed", documentWith({{INPUT_WEBCAM, "w"}}), true, "INPUT_WEBCAM=w"},
  };
  for (const auto& test : cases) {
    auto device = Device::create(9, "D", std::string(), bench_.registry);
    device->updateComponents(documentWith({{INPUT_NDI, "ndi"}}), bench_.factory, true);
    device->updateComponents(test.document, bench_.factory, test.uninstall);
    auto input = bench_.installed(*device, BaseKind::INPUT);
    EXPECT_EQ(input ? input->label() + "=" + input->value() : "none", test.input) << test.name;
    device->close();
  }
}

TEST_F(DeviceTest, AnAudioInputTakesTheDeviceOffItsSwitcherInput) {
  apply(documentWith({{INPUT_NDI, "n"}}), true);
  EXPECT_EQ(device_->getSwitcherInput(), "2");
  apply(documentWith({{INPUT_AUDIO, "a"}}), true);
  EXPECT_EQ(device_->getSwitcherInput(), "");

  // Gives the second route something to clear: here the audio input comes from a direct install
  // instead of a document.
  device_->setSwitcherInput("4");
  device_->uninstallComponent(BaseKind::INPUT);
  device_->installNewDeviceComponent(INPUT_AUDIO, bench_.factory);
  EXPECT_EQ(device_->getSwitcherInput(), "");
}

TEST_F(DeviceTest, ChangingSettingsOfAnInstalledComponentOnlySetsThem) {
  apply(documentWith({{INPUT_NDI, "a"}, {PERSON_TRACKER, "p"}}), true);
  auto listener = bench_.watch(3);
  bench_.log->take();
  bench_.gui.take();
  apply(documentWith({{INPUT_NDI, "b"}, {PERSON_TRACKER, "p"}}), true);
  // There is no uninstall, install or notice to other components. The tracker receives its
  // settings although "p" is what it already had: equal values are not filtered out.
  EXPECT_EQ(bench_.log->take(), (Events{"INPUT_NDI.onSettingsChanged(b)", "PERSON_TRACKER.onSettingsChanged(p)"}));
  EXPECT_TRUE(bench_.gui.take().empty());
}

// Whoever keeps components it looked up trusts them while the generation stands, so every way a slot's
// component comes or goes must move it; a change within the same components must not.
TEST_F(DeviceTest, TheComponentsGenerationMovesExactlyWhenASlotChanges) {
  apply(documentWith({{INPUT_NDI, "a"}, {PERSON_TRACKER, "p"}}), true);
  // These helpers return the step instead of running it. The inner lambdas copy their arguments,
  // since the parameters are gone by the time the loop calls them.
  auto install = [this](ComponentId kind) {
    return [this, kind] { device_->installNewDeviceComponent(kind, bench_.factory); };
  };
  auto uninstall = [this](BaseKind kind) { return [this, kind] { device_->uninstallComponent(kind); }; };
  auto applied = [this](ComponentPatchDto document, bool uninstall) {
    return [this, document, uninstall] { apply(document, uninstall); };
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool moves;
  };
  // The rows run in order on the same device, and each starts from the state the previous one
  // left. Uninstalling an empty slot, for instance, is only that because the row before emptied
  // it; moving a row changes what it tests.
  const std::vector<Case> cases{
      {"new kind in an empty slot", install(DIRECTOR_LECTURE), true},
      {"same kind again", install(DIRECTOR_LECTURE), true},
      {"other kind in the slot", install(DIRECTOR_AUTO_MOVE), true},
      {"uninstalled", uninstall(BaseKind::DIRECTOR), true},
      {"uninstalling an empty slot", uninstall(BaseKind::DIRECTOR), false},
      {"document replacing a kind", applied(documentWith({{INPUT_WEBCAM, "w"}, {PERSON_TRACKER, "p"}}), false), true},
      {"document dropping a kind", applied(documentWith({{INPUT_WEBCAM, "w"}}), true), true},
      {"settings of the installed ones", applied(documentWith({{INPUT_WEBCAM, "v"}}), true), false},
      {"disabled", [this] { device_->enableComponent(BaseKind::INPUT, false); }, false},
  };
  for (const auto& test : cases) {
    auto before = device_->componentsGeneration();
    test.change();
    // Only whether the number differs is checked, not by how much, so a replacement may move it
    // more than once.
    EXPECT_EQ(device_->componentsGeneration() != before, test.moves) << test.name;
  }
}

TEST_F(DeviceTest, SlotsAreReadByBaseKindAndTestedForNarrowerInterfaces) {
  class AudioInput final : public testing::FakeComponent, public InputComponent {
   public:
    using FakeComponent::FakeComponent;
  };
  device_->installComponent(BaseKind::INPUT, std::make_shared<AudioInput>(INPUT_AUDIO, bench_.log));
  EXPECT_NE(device_->getComponent<InputComponent>(BaseKind::INPUT), nullptr);
  // The slot is filled, but its component lacks this interface; the next line gets the same null
  // from a slot that is empty. Callers cannot tell the two apart.
  EXPECT_EQ(device_->getComponent<AutoCutComponent>(BaseKind::INPUT), nullptr);
  EXPECT_EQ(device_->getComponent<InputComponent>(BaseKind::TRACKER), nullptr);
  EXPECT_TRUE(device_->getComponentPatch() == documentWith({{INPUT_AUDIO, "default"}}));
}

TEST_F(DeviceTest, ThePatchOfADeviceHoldsTheSettingsOfItsComponents) {
  apply(documentWith({{INPUT_WEBCAM, "w"}, {DIRECTOR_LECTURE, "l"}}), true);
  EXPECT_TRUE(device_->getComponentPatch() == documentWith({{INPUT_WEBCAM, "w"}, {DIRECTOR_LECTURE, "l"}}));
  // The slot is occupied by a webcam, so asking for the settings of another kind gives null
  // instead of the webcam's settings.
  EXPECT_EQ(device_->getComponentSettingsIfInstalled(BaseKind::INPUT, INPUT_NDI), nullptr);
  EXPECT_EQ(device_->getComponent(BaseKind::INPUT)->getId(), INPUT_WEBCAM);
  EXPECT_EQ(device_->getComponent<testing::FakeListenerComponent>(BaseKind::INPUT), nullptr);
}

TEST_F(DeviceTest, PresetPatchChangesOnlyTheInstalledKind) {
  apply(documentWith({{HORSE_TRACKER, "h"}, {DIRECTOR_LECTURE, "l"}}), true);
  bench_.log->take();
  testing::LogCapture capture;

  // A horse tracker sits in the same slot, but the patch is matched by kind and not by slot, so it
  // is only logged and the factory installs nothing.
  device_->updateComponent(records::PersonTrackerComponentSettingsPatch{.enabled = true}, bench_.factory);
  EXPECT_TRUE(capture.contains("PersonTrackerComponent not installed, cannot update settings"));
  EXPECT_TRUE(bench_.log->take().empty());

  device_->updateComponent(records::LectureDirectorComponentSettingsPatch{.enabled = true}, bench_.factory);
  // The patched settings are set first and the enabled state second, through a separate call on
  // the component.
  EXPECT_EQ(bench_.log->take(), (Events{"DIRECTOR_LECTURE.onSettingsChanged(l+Patch[LECTURE_DIRECTOR])",
                                        "DIRECTOR_LECTURE.setEnabled(true)"}));
}

TEST_F(DeviceTest, EachPresetPatchReachesItsOwnKind) {
  const std::vector<std::pair<records::ComponentSettingsPatch, ComponentId>> cases{
      {records::PersonTrackerComponentSettingsPatch{}, PERSON_TRACKER},
      {records::HorseTrackerComponentSettingsPatch{}, HORSE_TRACKER},
      {records::AutoMoveDirectorComponentSettingsPatch{}, DIRECTOR_AUTO_MOVE},
      {records::HeadTrackingDirectorComponentSettingsPatch{}, DIRECTOR_HEAD_TRACKING},
      {records::HorseTrackingDirectorComponentSettingsPatch{}, DIRECTOR_HORSE_TRACKING},
      {records::LectureDirectorComponentSettingsPatch{}, DIRECTOR_LECTURE},
  };
  for (const auto& [patch, kind] : cases) {
    SCOPED_TRACE(std::string(componentClassName(kind)));
    // Uninstalls whatever the previous row installed, so only the kind under test is there to
    // react.
    apply(documentWith({{kind, "k"}}), true);
    bench_.log->take();
    device_->updateComponent(patch, bench_.factory);
    const std::string name(componentIdName(kind));
    // These patches leave enabled unset, so the settings change is the only event and no
    // setEnabled call follows it.
    EXPECT_EQ(bench_.log->take(),
              (Events{name + ".onSettingsChanged(k+Patch[" + std::string(records::patchType(patch)) + "])"}));
  }
}

TEST_F(DeviceTest, MisdirectedCallsOnlyLog) {
  testing::LogCapture capture;
  device_->enableComponent(BaseKind::CONTROLLER, true);
  device_->installNewDeviceComponent(std::nullopt, bench_.factory);
  EXPECT_EQ(device_->uninstallComponent(BaseKind::RECORDER), nullptr);
  EXPECT_TRUE(capture.contains("Component ControllerComponent not installed, cannot enable/disable"));
  EXPECT_TRUE(capture.contains("Cannot install component with null id"));
  EXPECT_TRUE(device_->getComponents().empty());
  // Unlike the calls above, a component whose kind does not belong to the slot throws: an input
  // cannot go into the tracker slot.
  EXPECT_THROW(device_->installComponent(BaseKind::TRACKER, bench_.create(INPUT_NDI)), std::invalid_argument);
}

TEST_F(DeviceTest, DeletionsReachOnlyListeningComponents) {
  apply(documentWith({{INPUT_NDI, "n"}, {AUTO_CUT_AUDIO, "#5"}}), true);
  bench_.log->take();
  device_->onPresetDeleted(5);
  device_->onDeviceDeleted(8);
  // Deleting preset 5 empties the settings "#5", so a settings change follows. Device 8 is not
  // referred to, so that call changes nothing. The input is not called in either case.
  EXPECT_EQ(bench_.log->take(), (Events{"AUTO_CUT_AUDIO.onPresetDeleted(5)", "AUTO_CUT_AUDIO.onSettingsChanged()",
                                        "AUTO_CUT_AUDIO.onDeviceDeleted(8)"}));
}

TEST_F(DeviceTest, TextFormNamesTheInstalledKinds) {
  EXPECT_EQ(device_->toString(), "Device{id=3, name=Cam, components=[]}");
  apply(documentWith({{PERSON_TRACKER, "p"}, {INPUT_NDI, "n"}}), true);
  // The input is listed first although the document named the tracker first; the text follows the
  // device's own order.
  EXPECT_EQ(device_->toString(), "Device{id=3, name=Cam, components=[INPUT_NDI, PERSON_TRACKER]}");
  auto feedback = device_->getComponentFeedback();
  EXPECT_EQ(feedback.size(), 2u);
  EXPECT_EQ(feedback.at(INPUT_NDI), (ComponentFeedback{ComponentState::OFF, std::nullopt}));
}

TEST_F(DeviceTest, CloseUninstallsEveryComponentOnceAndTellsNobody) {
  apply(documentWith({{INPUT_NDI, "n"}, {PERSON_TRACKER, "p"}}), true);
  auto listener = bench_.watch(3);
  bench_.log->take();
  bench_.gui.take();
  device_->close();
  // The second call must do nothing, otherwise each onUninstall would appear twice below.
  device_->close();
  EXPECT_EQ(bench_.log->take(), (Events{"INPUT_NDI.onUninstall", "PERSON_TRACKER.onUninstall"}));
  EXPECT_TRUE(bench_.gui.take().empty());
  // Closing leaves the components in their slots, unlike uninstallComponent(), so they can still
  // be looked up afterwards.
  EXPECT_EQ(device_->getComponents().size(), 2u);
}

TEST_F(DeviceTest, AnUninstalledComponentStillReachesItsDevice) {
  apply(documentWith({{INPUT_NDI, "n"}, {PERSON_TRACKER, "p"}}), true);
  // The device hands the removed component back to the caller. The cast to the fake type is needed
  // to call announce().
  auto removed = std::dynamic_pointer_cast<testing::FakeComponent>(device_->uninstallComponent(BaseKind::INPUT));
  bench_.log->take();
  removed->announce({ComponentState::OFF, "gone"});
  // The removed component keeps its link to the device, so its late announcement still reaches the
  // components that remain, but not itself.
  EXPECT_EQ(bench_.log->take(), Events{"PERSON_TRACKER.onComponentUpdated(INPUT_NDI)"});
}

TEST_F(DeviceTest, ComponentsMayChangeTheirDeviceFromInsideCallbacks) {
  // Any guard held while calling out would deadlock here: the hooks read and write the same component map.
  apply(documentWith({{PERSON_TRACKER, "p"}}), true);
  auto input = bench_.create(INPUT_NDI);
  // Changes another slot in the middle of an installation; the tracker must be gone and the input
  // present once the outer call returns.
  input->onInstallHook = [this](testing::FakeComponent&) { device_->uninstallComponent(BaseKind::TRACKER); };
  // This runs even with no other component left, because a newly installed component is also told
  // about itself.
  input->onComponentUpdatedHook = [this](testing::FakeComponent&, Component&) {
    device_->getComponentPatch();
    device_->toString();
  };
  device_->installComponent(BaseKind::INPUT, input);
  EXPECT_EQ(device_->toString(), "Device{id=3, name=Cam, components=[INPUT_NDI]}");
}

TEST_F(DeviceTest, ReadersAndAnnouncementsRunSafelyBesideInstallsAndRemovals) {
  // Every announcement logs; keep the console quiet.
  core::Logger registered("tavo.devices");
  auto deviceLogger = spdlog::get(registered.category());
  deviceLogger->set_level(spdlog::level::warn);
  apply(documentWith({{INPUT_NDI, "n"}}), true);
  // Keeps the input alive for the announcing thread through its own pointer, whatever happens in
  // the slots.
  auto input = bench_.installed(*device_, BaseKind::INPUT);
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        device_->getComponent(BaseKind::CONTROLLER);
        device_->getComponentPatch();
        device_->getComponentFeedback();
        device_->toString();
        ++reads;
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) input->announce({ComponentState::RUNNING, "frames"});
  });
  for (int round = 0; round < 300; ++round) {
    bench_.registry.withDeviceLock(3, [&] {
      device_->installNewDeviceComponent(round % 2 == 0 ? CONTROLLER_CANON : CONTROLLER_PANASONIC, bench_.factory);
      // Every third round also empties the slot, so readers meet a missing controller as well as a
      // changing one.
      if (round % 3 == 0) device_->uninstallComponent(BaseKind::CONTROLLER);
    });
  }
  // Has to come before the joins, since the threads leave their loops only when they see this
  // flag.
  stop = true;
  for (auto& thread : threads) thread.join();
  // The logger is shared by the whole process, so the level is raised again for the tests that run
  // after this one and look for info messages.
  deviceLogger->set_level(spdlog::level::info);
  EXPECT_GT(reads.load(), 0);
  // The last round is 299: odd, so Panasonic is installed, and 299 % 3 is 2, so it is not
  // uninstalled. Changing the number of rounds can change the expected result; with 299 rounds,
  // the last would be 298 and leave Canon.
  EXPECT_EQ(device_->getComponent(BaseKind::CONTROLLER)->getId(), CONTROLLER_PANASONIC);
}

}  // namespace
}  // namespace tavo::devices
