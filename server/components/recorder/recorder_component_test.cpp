/*
 * Tests the recorder through a real device with fake input, tracker and controller components, and
 * checks the feedback, the files on disk and the frames decoded from them. The recordings write on
 * virtual time, so each advanceBy() decides exactly how many frames a file holds: one at the start
 * and one per further 20 ms. File names are relative, so the fixture makes a scratch folder the
 * working folder of the process for the length of a test.
 */
#include "components/recorder/recorder_component.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/videoio.hpp>

#include "components/device_core.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/fake_video_input_component.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::components {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Decodes the video to its end, since read() returns false after the last frame; a file that
// cannot be opened gives 0.
std::size_t frameCount(const fs::path& file) {
  cv::VideoCapture capture(file.string(), cv::CAP_OPENCV_MJPEG);
  std::size_t count = 0;
  for (cv::Mat frame; capture.read(frame);) ++count;
  return count;
}

// Mean brightness of the centre of each frame of the video.
std::vector<double> centreLevels(const fs::path& file) {
  cv::VideoCapture capture(file.string(), cv::CAP_OPENCV_MJPEG);
  std::vector<double> levels;
  // The 80 by 80 square spans 600 to 680 and 320 to 400, around the centre (640, 360) of a 1280 by
  // 720 frame. The first channel is enough because emit() paints grey frames.
  for (cv::Mat frame; capture.read(frame);) levels.push_back(cv::mean(frame(cv::Rect(600, 320, 80, 80)))[0]);
  return levels;
}

// Missing, null and blank names all read as the default, and unknown members such as "other" are
// ignored. A value of the wrong type is an error, not a default.
TEST(RecorderComponentSettingsTest, StoredNamesReadBack) {
  const struct {
    const char* json;
    const char* fileName;
  } cases[] = {{R"({})", "out.avi"},
               {R"({"fileName": null})", "out.avi"},
               {R"({"fileName": "  "})", "out.avi"},
               {R"({"fileName": "takes/rec.avi", "other": 1})", "takes/rec.avi"}};
  for (const auto& c : cases) {
    auto settings = RecorderComponentSettingsRecord::fromJson(nlohmann::ordered_json::parse(c.json));
    EXPECT_EQ(settings->record().fileName(), c.fileName) << c.json;
    // The stored form must read back as equal settings, also where the name came from the default.
    EXPECT_TRUE(RecorderComponentSettingsRecord::fromJson(settings->toJson())->equals(*settings));
  }
  EXPECT_EQ(RecorderComponent::defaults()->toString(), "RecorderComponentSettings[fileName=out.avi]");
  EXPECT_THROW(RecorderComponentSettingsRecord::fromJson(nlohmann::ordered_json::parse(R"({"fileName": 3})")),
               std::invalid_argument);
}

// A device in a scratch working folder with a fake video input and the recorder, which writes on virtual time.
class RecorderComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "recorder-component-XXXXXX").string();
    // mkdtemp() replaces the X characters in place, so it needs a writable buffer, and pattern
    // holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    // Remembered so that TearDown() can leave the scratch folder before deleting it.
    previous = fs::current_path();
    fs::current_path(folder);
    // The factory must know each kind before a test installs it.
    registerFake<devices::testing::FakeVideoInputComponent>(ComponentId::INPUT_DUMMY);
    registerFake<devices::testing::FakePersonTrackerComponent>(ComponentId::PERSON_TRACKER);
    registerFake<devices::testing::FakeHorseTrackerComponent>(ComponentId::HORSE_TRACKER);
    registerFake<devices::testing::FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP);
    registerRecorderComponent(bench.factory, {scheduler, scheduler.clock()});
    device = Device::create(3, "Stage", std::nullopt, bench.registry);
    device->installNewDeviceComponent(ComponentId::RECORDER, bench.factory);
    recorder = device->getComponent<RecorderComponent>(BaseKind::RECORDER);
  }
  void TearDown() override {
    // Closed first, while the folder still exists. The working folder is restored before the
    // deletion so that later tests do not start in a folder that is gone.
    device->close();
    fs::current_path(previous);
    fs::remove_all(folder);
  }

  template <typename Fake>
  void registerFake(ComponentId kind) {
    // The factory function captures the fixture, so it may be used only while the test object
    // lives; every fake gets the bench's log.
    bench.factory.registerComponent(
        kind, [this, kind]() -> std::shared_ptr<Component> { return std::make_shared<Fake>(kind, bench.log); });
  }
  std::shared_ptr<devices::testing::FakeVideoInputComponent> installInput() {
    device->installNewDeviceComponent(ComponentId::INPUT_DUMMY, bench.factory);
    auto input = device->getComponent<devices::testing::FakeVideoInputComponent>(BaseKind::INPUT);
    // Enabled here because the feedback names "video" only for an enabled input.
    input->setEnabled(true);
    return input;
  }
  void emit(devices::testing::FakeVideoInputComponent& input, double level) {
    // The size must cover the square that centreLevels() reads, and the time stamp comes from the
    // same virtual clock that drives the recording.
    input.emit(input::makeVideoFrame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar::all(level)), scheduler.nanoTime()));
  }
  void rename(const std::string& fileName) {
    // New settings reach update() through onSettingsChanged(). While the recorder is enabled, a
    // rename therefore replaces the files at once; while it is disabled, the name is not even
    // checked.
    recorder->setSettings(RecorderComponentSettingsRecord::of(RecorderComponentSettings(fileName)));
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Sorted because directory_iterator gives no fixed order. Subfolders appear by name only;
    // their contents are not listed.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder;
  fs::path previous;
  devices::testing::DeviceTestBench bench;
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<Device> device;
  std::shared_ptr<RecorderComponent> recorder;
};

TEST_F(RecorderComponentTest, FeedbackNamesWhatIsRecorded) {
  EXPECT_EQ(recorder->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  recorder->setEnabled(true);
  EXPECT_EQ(recorder->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing input component"}));
  EXPECT_TRUE(files().empty());

  auto input = installInput();
  EXPECT_EQ(recorder->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, "Recording video"}));
  EXPECT_EQ(files(), (std::vector<std::string>{"out.avi", "out.persons.avi"}));
  // A disabled input is still installed, so the recording goes on and merely has no part to name.
  input->setEnabled(false);
  EXPECT_EQ(recorder->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, "Recording "}));
  input->setEnabled(true);

  device->installNewDeviceComponent(ComponentId::PERSON_TRACKER, bench.factory);
  // The controller component has no controller yet, so the feedback leaves it out until
  // setController() below.
  device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
  EXPECT_EQ(recorder->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, "Recording video, person tracker"}));
  device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER)
      ->setController(std::make_shared<ptz::testing::RecordingPTZController>());
  EXPECT_EQ(recorder->getFeedback(),
            (ComponentFeedback{ComponentState::RUNNING, "Recording video, person tracker, controller"}));
  device->installNewDeviceComponent(ComponentId::HORSE_TRACKER, bench.factory);  // replaces the person tracker
  EXPECT_EQ(recorder->getFeedback(),
            (ComponentFeedback{ComponentState::RUNNING, "Recording video, horse tracker, controller"}));

  recorder->setEnabled(false);
  EXPECT_EQ(recorder->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  EXPECT_EQ(scheduler.advanceBy(100ms), 0u);
}

TEST_F(RecorderComponentTest, OnlyRelativeAviNamesInsideTheWorkingFolderAreRecorded) {
  installInput();
  // Covers a leading "..", an absolute path, a ".." further in, a wrong extension, none at all,
  // and a name that is only a dot and the extension.
  for (const char* name : {"../x.avi", "/tmp/x.avi", "takes/../../x.avi", "x.mp4", "x", ".avi"}) {
    rename(name);
    try {
      recorder->setEnabled(true);
      ADD_FAILURE() << name << " was accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Recording file must be a relative .avi path inside the working folder");
    }
    EXPECT_EQ(recorder->getFeedback(), (ComponentFeedback{ComponentState::ERROR, ""})) << name;
    // Switched off again so that the next rename() does not throw outside the try block.
    recorder->setEnabled(false);
  }
  EXPECT_TRUE(files().empty());
  // This is where "../x.avi" would have landed.
  EXPECT_FALSE(fs::exists(folder.parent_path() / "x.avi"));

  rename("missing/rec.avi");
  // The name itself is valid here; opening fails because the folder "missing" does not exist,
  // hence another error type.
  EXPECT_THROW(recorder->setEnabled(true), recording::RecordingError);
  EXPECT_EQ(recorder->getFeedback(), (ComponentFeedback{ComponentState::ERROR, ""}));
  fs::create_directory(folder / "takes");
  // The recorder is still enabled after the failure, so the rename alone starts the recording. The
  // upper-case extension is accepted, and the sibling still ends in ".persons.avi".
  rename("takes/Rec.AVI");
  EXPECT_EQ(recorder->getFeedback().state, ComponentState::RUNNING);
  EXPECT_TRUE(fs::exists(folder / "takes/Rec.persons.avi"));
}

TEST_F(RecorderComponentTest, ANewNameStartsNewFilesAndTheSameNameKeepsThem) {
  auto input = installInput();
  rename("first.avi");
  recorder->setEnabled(true);
  scheduler.advanceBy(40ms);
  rename("first.avi");
  scheduler.advanceBy(40ms);
  rename("second.avi");
  scheduler.advanceBy(20ms);
  recorder->setEnabled(false);
  EXPECT_EQ(files(), (std::vector<std::string>{"first.avi", "first.persons.avi", "second.avi", "second.persons.avi"}));
  // Frames fall at 0, 20, 40, 60 and 80 ms: setting the same name again at 40 ms neither restarted
  // the file nor lost a frame.
  EXPECT_EQ(frameCount(folder / "first.avi"), 5u);
  // The second recording starts at 80 ms and adds a frame at 100 ms.
  EXPECT_EQ(frameCount(folder / "second.persons.avi"), 2u);
}

TEST_F(RecorderComponentTest, TheRecordingFollowsTheDevicesInput) {
  auto input = installInput();
  recorder->setEnabled(true);
  emit(*input, 40);
  scheduler.advanceBy(20ms);  // 0 and 20 ms: the first input

  device->uninstallComponent(BaseKind::INPUT);
  EXPECT_EQ(recorder->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing input component"}));
  emit(*input, 250);          // no longer followed
  scheduler.advanceBy(20ms);  // 40 ms: its last frame

  auto next = installInput();
  // The test still holds the old input, so the new one cannot have the same address.
  EXPECT_NE(next, input);
  EXPECT_EQ(recorder->getFeedback().state, ComponentState::RUNNING);
  emit(*next, 160);
  scheduler.advanceBy(20ms);  // 60 ms: the new input
  recorder->setEnabled(false);

  const auto levels = centreLevels(folder / "out.avi");
  // Four frames, at 0, 20, 40 and 60 ms. The tolerance of 3 allows for the lossy compression.
  ASSERT_EQ(levels.size(), 4u);
  EXPECT_NEAR(levels[1], 40, 3);
  EXPECT_NEAR(levels[2], 40, 3);
  EXPECT_NEAR(levels[3], 160, 3);
}

}  // namespace
}  // namespace tavo::components
