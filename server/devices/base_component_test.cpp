/*
 * Checks two units: the settings and feedback handling of BaseComponent, and the batching of
 * BatchLogger. Fake components write their hook calls to a shared event log, which the tests
 * compare with the expected calls, while a log capture shows what was written. Most component
 * tests use a detached component; the announcement test builds a device on a bench to follow
 * feedback as far as the GUI updates.
 */
#include "devices/base_component.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "devices/batch_logger.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/log_capture.h"

namespace tavo::devices {
namespace {

using testing::FakeComponent;
using testing::FakeSettings;

class BaseComponentTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::EventLog> log_ = std::make_shared<testing::EventLog>();
  // A plain member with no shared pointer behind it, so shared_from_this() would throw here; the
  // test that installs a component takes one from the bench.
  FakeComponent component_{ComponentId::INPUT_NDI, log_};
};

TEST_F(BaseComponentTest, DetachedComponentHasDefaultsAndAnnouncesNothing) {
  testing::LogCapture capture;
  EXPECT_EQ(component_.value(), "default");
  EXPECT_EQ(component_.getDevice(), nullptr);
  component_.announce({ComponentState::ERROR, "Missing video input"});
  EXPECT_TRUE(capture.lines().empty());
  // Reading the defaults does not count as a settings change, so the hook has not run either.
  EXPECT_TRUE(log_->events().empty());
  try {
    component_.requireDevice();
    FAIL() << "a detached component has no device";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "The component is not attached to a device");
  }
}

TEST_F(BaseComponentTest, ResetStoresDefaultsAndReactsOnce) {
  component_.setSettings(FakeSettings::of(ComponentId::INPUT_NDI, "custom"));
  // Drops the event of the custom settings, so that only the reset is checked below.
  log_->take();
  component_.resetSettings();
  EXPECT_EQ(log_->events(), std::vector<std::string>{"INPUT_NDI.onSettingsChanged(default)"});
  EXPECT_EQ(component_.value(), "default");
}

TEST_F(BaseComponentTest, EqualSettingsStillRunTheChangeHook) {
  component_.setSettings(FakeSettings::of(ComponentId::INPUT_NDI, "a"));
  component_.setSettings(FakeSettings::of(ComponentId::INPUT_NDI, "a"));
  // Two events for two equal records: setSettings does not compare the new record with the old
  // one.
  EXPECT_EQ(log_->events().size(), 2u);
}

TEST_F(BaseComponentTest, RejectsSettingsOfAnotherTypeOrNone) {
  class OtherSettings final : public ComponentSettings {
   public:
    std::string_view typeName() const override { return "OtherSettings"; }
    std::string toString() const override { return "OtherSettings[]"; }
    nlohmann::ordered_json toJson() const override { return nlohmann::ordered_json::object(); }
    bool equals(const ComponentSettings& other) const override { return &other == this; }
    std::int32_t hashCode() const override { return 0; }
  };
  EXPECT_THROW(component_.setSettings(std::make_shared<OtherSettings>()), SettingsTypeMismatchError);
  // The null check comes before the type check, which dereferences the record.
  EXPECT_THROW(component_.setSettings(nullptr), std::invalid_argument);
  // Both throws happen before the swap and the hook, so the defaults stay and no event is logged.
  EXPECT_EQ(component_.value(), "default");
  EXPECT_TRUE(log_->events().empty());
}

TEST(BaseComponentAnnouncementTest, LogsTheFeedbackAndReachesTheRegistry) {
  testing::DeviceTestBench bench;
  testing::registerFakeKinds(bench.factory, bench.log, {ComponentId::INPUT_NDI});
  auto device = Device::create(7, "Cam 1", std::string(), bench.registry);
  auto input = bench.create(ComponentId::INPUT_NDI);
  device->installComponent(BaseKind::INPUT, input);
  // Discards the updates that the installation caused, leaving only those of the two
  // announcements.
  bench.gui.take();

  testing::LogCapture capture;
  input->announce({ComponentState::ERROR, "Missing video input"});
  EXPECT_TRUE(capture.contains("Component feedback updated for device Cam 1 (7): ERROR - Missing video input"));
  input->announce({ComponentState::OFF, std::nullopt});
  // Feedback without a message is logged with the word null in its place.
  EXPECT_TRUE(capture.contains("Component feedback updated for device Cam 1 (7): OFF - null"));
  EXPECT_EQ(bench.gui.take(),
            std::vector<live::GUIUpdate>(2, live::GUIUpdate::forDevice(live::GUIUpdateType::COMPONENTS_UPDATED, 7)));
}

}  // namespace
}  // namespace tavo::devices

namespace tavo::devices {
namespace {

class BatchLoggerTest : public ::testing::Test {
 protected:
  // The logger is shared by the whole process, so a debug level left on would carry over into
  // later tests.
  void TearDown() override { spdlog::get("tavo.devices.batch")->set_level(spdlog::level::info); }
  void enableDebug() { spdlog::get("tavo.devices.batch")->set_level(spdlog::level::debug); }
};

TEST_F(BatchLoggerTest, LogsEachFullBatchAndStartsAnother) {
  BatchLogger batch("PersonTrackerComponent-in-out-delay", 3);
  enableDebug();
  testing::LogCapture capture;
  // The first three samples fill the batch: 61 / 3 is logged as 20. The fourth, 7, opens the next
  // batch.
  for (int sample : {10, 20, 31, 7}) batch.log(sample);
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"PersonTrackerComponent-in-out-delay: min=10, avg=20, max=31. 10,20,31"});
  batch.log(-5);
  batch.log(7);
  // The 7 left from the loop comes first, and (7 - 5 + 7) / 3 gives 3.
  EXPECT_EQ(capture.lines().back(), "PersonTrackerComponent-in-out-delay: min=-5, avg=3, max=7. 7,-5,7");
}

TEST_F(BatchLoggerTest, KeepsNothingWhileDebugIsOff) {
  BatchLogger batch("quiet", 3);
  testing::LogCapture capture;
  for (int i = 0; i < 1000; ++i) batch.log(i);
  EXPECT_TRUE(capture.lines().empty());
  enableDebug();
  for (int sample : {1, 2, 3}) batch.log(sample);
  // Had the quiet samples been counted, 333 batches would have used up 999 of them, and the
  // leftover 999 would come first here.
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"quiet: min=1, avg=2, max=3. 1,2,3"});
}

TEST_F(BatchLoggerTest, RefusesAnEmptyBatch) {
  EXPECT_THROW(BatchLogger("none", 0), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::devices
