/*
 * Checks how stored rows become devices and how devices are written back, using the bench's store,
 * registry and factory. The tests seed rows, run the persistor, and compare the resulting rows,
 * the devices' text form and the captured log lines. Much of the attention goes to damage staying
 * contained: a bad document, a missing row or an unavailable kind must not cost other devices or
 * stored data.
 */
#include "devices/device_persistor.h"

#include <gtest/gtest.h>

#include "devices/errors.h"
#include "devices/raw_component_settings.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/log_capture.h"

namespace tavo::devices {
namespace {

using enum ComponentId;

class DevicePersistorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorder and the Sony CGI controller are not in this list; the test on kinds that cannot
    // run depends on that.
    testing::registerFakeKinds(bench_.factory, bench_.log, {INPUT_NDI, PERSON_TRACKER, DIRECTOR_LECTURE});
  }
  std::vector<std::shared_ptr<Device>> load() { return bench_.persistor.loadDevices(bench_.registry); }
  // Builds the complete document as the persistor writes it. An empty patch serializes with its
  // keys set to null, and assigning to an existing key of ordered JSON keeps its position, so the
  // text can be compared exactly.
  static std::string allNullsExcept(const std::string& key, const std::string& value) {
    auto json = ComponentPatchDto().toJson();
    json[key] = nlohmann::ordered_json::parse(value);
    return json.dump();
  }

  // GoogleTest makes a new fixture object for each test, so no rows or registered kinds carry
  // over.
  testing::DeviceTestBench bench_;
};

TEST_F(DevicePersistorTest, ACreatedDeviceThatWasNeverSavedLoadsBare) {
  auto created = bench_.persistor.createDevice(bench_.registry);
  EXPECT_EQ(created->getName(), "New Device");
  EXPECT_EQ(created->getSwitcherInput(), "");

  // Starts after the creation, so the empty capture below shows that loading a row without a
  // document logs nothing.
  testing::LogCapture capture;
  auto loaded = load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->getId(), created->getId());
  // The same form as before the restart: no switcher input is the empty text.
  EXPECT_EQ(loaded[0]->getSwitcherInput(), "");
  EXPECT_TRUE(loaded[0]->getComponents().empty());
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DevicePersistorTest, LoadsInListOrderAndTreatsEmptyBytesAsNoDocument) {
  // Row 4 is added before row 2, so the expected order 4, 2 can only be list order and not order
  // by id.
  bench_.store.addRow({4, "Second", std::nullopt, std::string()});
  bench_.store.addRow({2, "First", std::string("3"), std::string(R"({"personTracker":{"value":"p"}})")});
  auto loaded = load();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0]->toString(), "Device{id=4, name=Second, components=[]}");
  EXPECT_EQ(loaded[1]->toString(), "Device{id=2, name=First, components=[PERSON_TRACKER]}");
  EXPECT_EQ(loaded[1]->getSwitcherInput(), "3");
}

TEST_F(DevicePersistorTest, AnUnreadableDocumentCostsOnlyItsOwnDeviceItsComponents) {
  bench_.store.addRow({1, "Broken", std::nullopt, std::string("{not json")});
  // Valid JSON, but with a number where the settings need text: it fails in fromJson and not in
  // the parser, and must end in the same logged error as row 1.
  bench_.store.addRow({2, "WrongShape", std::nullopt, std::string(R"({"ndiInput":{"value":5}})")});
  bench_.store.addRow({3, "Fine", std::nullopt, std::string(R"({"ndiInput":{"value":"n"}})")});
  testing::LogCapture capture;
  auto loaded = load();
  ASSERT_EQ(loaded.size(), 3u);
  auto errors = capture.matching("Failed to read component patch for device ");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(
      errors[0].starts_with("Failed to read component patch for device Device{id=1, name=Broken, components=[]}"));
  EXPECT_TRUE(loaded[0]->getComponents().empty());
  EXPECT_TRUE(loaded[1]->getComponents().empty());
  EXPECT_EQ(loaded[2]->getComponents().size(), 1u);
  // Loading does not write, so the unreadable text is still in the row afterwards.
  EXPECT_EQ(bench_.store.row(1)->components, "{not json");
}

TEST_F(DevicePersistorTest, SavingDropsUnknownPropertiesAndWritesTheFullDocument) {
  // The unknown key "extra" is lost between loading and saving, while "ndiInput" comes back among
  // the null keys of the full document.
  bench_.store.addRow({1, "Cam", std::nullopt, std::string(R"({"extra":true,"ndiInput":{"value":"n"}})")});
  auto device = load().at(0);
  device->setSwitcherInput("5");
  bench_.persistor.saveDevice(*device);
  EXPECT_EQ(bench_.store.row(1),
            (DeviceRow{1, "Cam", std::string("5"), allNullsExcept("ndiInput", R"({"value":"n"})")}));
  bench_.persistor.saveDevice(*device);
  // Two saves of the same values still give one changed row.
  EXPECT_EQ(bench_.store.changedRows().size(), 1u);
}

TEST_F(DevicePersistorTest, KindsThisServerCannotRunSurviveLoadAndSaveUnchanged) {
  // The recorder and the Sony CGI controller have no constructor here: placeholders keep their settings.
  auto document = ComponentPatchDto().toJson();
  // The keys are set in a full document, so its text already has the form the persistor writes and
  // can be compared character by character after the save.
  document["personTracker"] = {{"value", "p"}};
  document["sonyCGIController"] = nlohmann::ordered_json::parse(R"({"host":"10.1.1.1","user":"u","pass":"pw"})");
  // The value 50.0 and the key order b, a would give the test away if loading turned the number
  // into 50 or sorted the keys.
  document["recorder"] = nlohmann::ordered_json::parse(R"({"file":"out.avi","fps":50.0,"draw":{"b":1,"a":2}})");
  const auto stored = document.dump();
  // The switcher input is stored as empty text, not null. Loading turns null into empty text, so
  // saving would then write a different value and the row would count as changed.
  bench_.store.addRow({1, "Cam", std::string(""), stored});

  auto device = load().at(0);
  auto feedback = device->getComponentFeedback();
  EXPECT_EQ(feedback.at(CONTROLLER_SONY_CGI),
            (ComponentFeedback{ComponentState::ERROR, "SonyCGIControllerComponent is not available"}));
  EXPECT_EQ(feedback.at(RECORDER), (ComponentFeedback{ComponentState::ERROR, "RecorderComponent is not available"}));
  bench_.persistor.saveDevice(*device);
  EXPECT_EQ(bench_.store.row(1)->components, stored);
  EXPECT_TRUE(bench_.store.changedRows().empty());
}

TEST_F(DevicePersistorTest, SavingADeviceWithoutRowFails) {
  // Built directly and not through the persistor, so the store has no row 8.
  auto orphan = Device::create(8, "Gone", std::string(), bench_.registry);
  try {
    bench_.persistor.saveDevice(*orphan);
    FAIL() << "a device without row cannot be saved";
  } catch (const IllegalStateError& error) {
    EXPECT_STREQ(error.what(), "There is no DeviceEntity matching device Device{id=8, name=Gone, components=[]}");
  }
}

TEST_F(DevicePersistorTest, SavingManyLogsMissingRowsAndSavesTheRest) {
  bench_.store.addRow({1, "A", std::nullopt, std::nullopt});
  auto kept = Device::create(1, "A2", std::string(), bench_.registry);
  auto gone = Device::create(2, "B", std::string(), bench_.registry);
  testing::LogCapture capture;
  // The device without a row comes first, so the new name "A2" in row 1 proves that the loop went
  // on after logging it.
  bench_.persistor.saveDevices({gone, kept});
  EXPECT_TRUE(capture.contains("There is no DeviceEntity matching device Device{id=2, name=B, components=[]}"));
  EXPECT_EQ(bench_.store.row(1)->name, "A2");

  // Without an active project even a device that has a row is refused, since the project is
  // checked before the rows are read.
  bench_.store.setActiveProject(std::nullopt);
  EXPECT_THROW(bench_.persistor.saveDevices({kept}), IllegalStateError);
  EXPECT_THROW(load(), IllegalStateError);
}

TEST_F(DevicePersistorTest, DeletingWithoutProjectOrRowOnlyWarns) {
  auto device = Device::create(3, "Cam", std::string(), bench_.registry);
  // Preset 11 is returned only by a deletion that really reaches the store. The first two calls
  // lack the row and then the project and must return nothing; the third has both.
  bench_.store.setOrphanedPresets(3, {11});
  testing::LogCapture capture;
  EXPECT_TRUE(bench_.persistor.deleteDevice(*device).empty());
  EXPECT_TRUE(
      capture.contains("Tried to delete Device{id=3, name=Cam, components=[]} but there is no matching DeviceEntity"));

  bench_.store.addRow({3, "Cam", std::nullopt, std::nullopt});
  bench_.store.setActiveProject(std::nullopt);
  EXPECT_TRUE(bench_.persistor.deleteDevice(*device).empty());
  EXPECT_TRUE(capture.contains("Tried to delete Device{id=3, name=Cam, components=[]} but there is no active project"));

  bench_.store.setActiveProject(1);
  EXPECT_EQ(bench_.persistor.deleteDevice(*device), std::vector<std::int64_t>{11});
  EXPECT_EQ(bench_.store.row(3), std::nullopt);
}

TEST_F(DevicePersistorTest, ADocumentThatCannotBeWrittenKeepsTheStoredOneButSavesTheName) {
  bench_.store.addRow({1, "Cam", std::nullopt, std::string(R"({"ndiInput":{"value":"n"}})")});
  auto device = load().at(0);
  // Invalid UTF-8 cannot be written as JSON.
  device->updateComponents(ComponentPatchDto().with(INPUT_NDI, testing::FakeSettings::of(INPUT_NDI, "\xff\xfe")),
                           bench_.factory, true);
  device->setName("Renamed");
  testing::LogCapture capture;
  bench_.persistor.saveDevice(*device);
  auto errors = capture.matching("Failed to serialize component patch + ComponentPatchDto[");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(" for device Device{id=1, name=Renamed, components=[INPUT_NDI]}"), std::string::npos);
  EXPECT_EQ(bench_.store.row(1)->name, "Renamed");
  // The live device holds the unwritable settings by now, yet the row keeps the value "n" from
  // before, next to the new name.
  EXPECT_EQ(bench_.store.row(1)->components, R"({"ndiInput":{"value":"n"}})");
}

}  // namespace
}  // namespace tavo::devices
