/*
 * Tests the record helpers on their own and the service with fake calibrators whose progress the
 * test controls. The fixture gives each test an empty folder, a wall clock that moves only when
 * told, and a gate at which factories and camera readings wait, so a job can be held at a chosen
 * point while its status is checked. Jobs run on real threads, so the tests poll for results
 * instead of assuming them. Many of the checks rely on the files left in the folder or on captured
 * log lines.
 */
#include "calibration/calibration_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "calibration/canon_calibration.h"
#include "calibration/panasonic_calibration.h"
#include "calibration/visca_calibration.h"
#include "core/simulated_stopwatch.h"
#include "input/testing/captured_log.h"
#include "ptz/visca/client/visca_socket.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/eventually.h"
#include "testing/file_size_limit.h"

namespace tavo::calibration {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Lets a blocked calibration go on: `allowed` is the highest speed (or factory step 0) that may proceed.
class Gate {
 public:
  // Wakes every waiter, as several workers may wait for different steps; each rechecks its own.
  // The limit is replaced, not raised, so a lower value would close the gate again.
  void allow(int upTo) {
    std::lock_guard lock(mutex_);
    allowed_ = upTo;
    cv_.notify_all();
  }
  // Returns once the limit has reached the step: after allow(1), steps 0 and 1 pass and step 2
  // waits. The count is changed under the mutex, so blocked() sees a caller from its entry until
  // it is let through.
  void pass(int step) {
    std::unique_lock lock(mutex_);
    ++blocked_;
    cv_.wait(lock, [&] { return allowed_ >= step; });
    --blocked_;
  }
  // Callers waiting in pass() now.
  int blocked() {
    std::lock_guard lock(mutex_);
    return blocked_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Below step 0, so that even a job's factory waits until a test opens the gate.
  int allowed_ = -1;
  int blocked_ = 0;
};

// Stands in for a camera connection. The counter is atomic because a worker closes the client
// while the test thread reads it.
struct Client {
  std::atomic<int> closed{0};
  void close() { ++closed; }
};

// Stands at 0 from the start, so each speed gives one sample after three virtual seconds.
class GatedCalibrator final : public ptz::SpeedCalibratorOf<Client> {
 public:
  GatedCalibrator(Gate& gate, std::vector<std::int32_t> speeds, std::shared_ptr<Client> client)
      : SpeedCalibratorOf(clock_, "camera", std::move(client)), gate_(gate), speeds_(std::move(speeds)) {}
  int getMaxIdenticalMeasurements() const override { return 4; }
  std::vector<std::int32_t> getSpeedValues() const override { return speeds_; }
  std::int32_t getStartingPosition(std::int32_t) const override { return 0; }
  // Waits at the gate on every reading, so a speed that is not yet allowed holds the worker inside
  // a camera call, just where a slow camera would.
  std::int32_t queryPosition() override {
    gate_.pass(speed_);
    return 0;
  }
  void sendInitialization(std::int32_t) override {}
  // Only remembers the speed, which then tells queryPosition() which gate step to wait for.
  void sendSpeedCommand(std::int32_t speed) override { speed_ = speed; }
  void sendStopCommand() override {}

 private:
  core::SimulatedStopwatch clock_;
  Gate& gate_;
  std::vector<std::int32_t> speeds_;
  std::int32_t speed_ = 0;
};

// Measures its first speed at once; at the next it stands in the camera call until it is asked to stop, measures
// it, or loses the camera (an error no retry mends).
class TwoSpeedCalibrator final : public ptz::SpeedCalibratorOf<Client> {
 public:
  enum class AtSecondSpeed { kAwaitStop, kMeasure, kFail };
  explicit TwoSpeedCalibrator(std::shared_ptr<Client> client, AtSecondSpeed second = AtSecondSpeed::kAwaitStop)
      : SpeedCalibratorOf(clock_, "camera", std::move(client)), second_(second) {}
  int getMaxIdenticalMeasurements() const override { return 4; }
  std::vector<std::int32_t> getSpeedValues() const override { return {1, 2}; }
  std::int32_t getStartingPosition(std::int32_t) const override { return 0; }
  std::int32_t queryPosition() override {
    if (speed_ == 2 && second_ == AtSecondSpeed::kFail) throw std::logic_error("camera gone");
    // Polls the stop flag, so the job stays at one of two speeds, a progress of 0.5, until
    // stopCalibration() or a shutdown reaches the calibrator.
    while (speed_ == 2 && second_ == AtSecondSpeed::kAwaitStop && !isStopRequested()) {
      std::this_thread::sleep_for(1ms);
    }
    return 0;
  }
  void sendInitialization(std::int32_t) override {}
  void sendSpeedCommand(std::int32_t speed) override { speed_ = speed; }
  void sendStopCommand() override {}

 private:
  core::SimulatedStopwatch clock_;
  const AtSecondSpeed second_;
  // Atomic, so it can be read and written from different threads.
  std::atomic<std::int32_t> speed_ = 0;
};

class CalibrationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel test runs out of each other's folders; leftovers
    // of an earlier run are removed first.
    folder = std::filesystem::temp_directory_path() / ("calibration_test_" + std::to_string(::getpid()) + "_" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // The gate opens before the service goes: its destructor joins the workers, and one still
    // waiting in pass() would hold it up.
    gate.allow(1000);
    service.reset();
    std::filesystem::remove_all(folder);
  }

  // Every family's vendors, their VISCA cameras at no resolvable address.
  CalibrationVendors vendors() {
    CalibrationVendors vendors;
    registerCanonCalibration(vendors, stopwatch);
    registerPanasonicCalibration(vendors, stopwatch);
    registerViscaCalibration(vendors,
                             {.clock = stopwatch, .timer = timer, .socket = socket, .resolver = {}, .ndi = {}});
    return vendors;
  }

  // The new service is built, and reads the folder, before the assignment destroys an old one. A
  // test that restarts therefore resets the service first, so that the old workers have ended and
  // written their files.
  CalibrationService& start(bool testMode = false) {
    service = std::make_unique<CalibrationService>(
        stopwatch, [this] { return Instant{std::chrono::milliseconds(wallMillis.load())}; }, vendors(),
        CalibrationService::Options{.folder = folder, .testMode = testMode, .shutdownGrace = 1s});
    return *service;
  }

  // A job whose factory waits for the gate's step 0 and whose speeds wait for their own step.
  int enqueue(const std::string& ip, std::vector<std::int32_t> speeds = {1}, std::int64_t estimate = 5800,
              std::string vendor = "PANASONIC", PTZDimension dimension = PTZDimension::PAN) {
    return service->enqueueCalibration(
        [this, speeds] {
          // Step 0 stands for reaching the camera: until it is allowed, the job is RUNNING but has
          // no calibrator.
          gate.pass(0);
          return std::make_unique<GatedCalibrator>(gate, speeds, client);
        },
        {.ip = ip, .dimension = dimension, .vendor = vendor}, estimate);
  }

  CalibrationStatus status(int index) const { return service->getCalibrationJob(index)->status; }
  bool eventuallyStatus(int index, CalibrationStatus wanted) {
    // Polls for up to ten seconds, a limit that matters only when a test fails.
    return tavo::testing::eventually([&] { return status(index) == wanted; }, 10s);
  }
  // Sorted because a directory is listed in no particular order. It lists everything in the
  // folder, so a leftover ".part" file would show up too.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  void write(const std::string& name, const std::string& text) const { std::ofstream(folder / name) << text; }

  std::filesystem::path folder;
  core::Stopwatch stopwatch;
  // Workers read this clock while the test moves it, hence atomic. The value is
  // 2024-06-12T13:46:40.123Z, with a fraction so that lost milliseconds would be noticed.
  std::atomic<std::int64_t> wallMillis{1'718'200'000'123};
  ptz::visca::ViscaSocket socket{ptz::visca::ViscaSocket::Options{}};
  runtime::VirtualTimeScheduler timer;
  Gate gate;
  std::shared_ptr<Client> client = std::make_shared<Client>();
  // Declared after the clocks, gate and client that its jobs use, so it would also be destroyed
  // before them.
  std::unique_ptr<CalibrationService> service;
  input::testing::CapturedLog log;
};

// Forms of one address have to give one key, or two jobs could drive the same camera at once. The
// port stays, as it may lead to another device.
TEST(CalibrationRecords, DeviceKeys) {
  struct Case {
    std::optional<std::string> address;
    std::string key;
  };
  for (const auto& c : {Case{std::nullopt, ""}, Case{"  ", ""}, Case{"192.168.0.9", "192.168.0.9"},
                        Case{" http://192.168.0.9/ ", "192.168.0.9"}, Case{"HTTP://10.0.0.7:8080/x", "10.0.0.7:8080"},
                        Case{"https://Cam.Local/path", "cam.local"}}) {
    EXPECT_EQ(normalizeDeviceKey(c.address), c.key) << c.address.value_or("<none>");
  }
}

TEST(CalibrationRecords, InstantsAsWrittenAndRead) {
  auto at = Instant{std::chrono::milliseconds(1'700'000'000'000)};
  EXPECT_EQ(formatInstant(at), "2023-11-14T22:13:20Z");
  EXPECT_EQ(formatInstant(at + 123ms), "2023-11-14T22:13:20.123Z");
  // Digits beyond milliseconds are cut off, so .123456 reads as 123 ms.
  EXPECT_EQ(parseInstant("2023-11-14T22:13:20.123456Z"), at + 123ms);
  EXPECT_EQ(parseInstant("2023-11-14T22:13:20Z"), at);
  // A blank in place of the "T" is refused.
  EXPECT_EQ(parseInstant("2023-11-14 22:13:20Z"), std::nullopt);
}

TEST(CalibrationRecords, FileNames) {
  CalibrationSettings settings{.ip = "192.168.1.20", .dimension = PTZDimension::TILT};
  auto at = Instant{std::chrono::milliseconds(1'718'200'000'123)};
  EXPECT_EQ(calibrationFileName(settings, at), "cal_192.168.1.20_TILT_1718200000123.json");
  settings.ip = "HTTP://192.168.1.20:8080/";
  // The scheme, in any letter case, and a bare trailing slash are dropped, while the port stays in
  // the name.
  EXPECT_EQ(calibrationFileName(settings, at), "cal_192.168.1.20:8080_TILT_1718200000123.json");
  // Addresses with a path, a separator of either kind or a control character give no name. The
  // length of 3 is needed for the NUL case, since the literal would otherwise end at the NUL.
  for (const std::string& ip : {std::string("../x"), std::string("http://cam/x"), std::string("a\\b"),
                                std::string("a\0b", 3), std::string("a\nb")}) {
    settings.ip = ip;
    EXPECT_EQ(calibrationFileName(settings, at), std::nullopt);
  }
  struct Case {
    std::string name;
    std::string ip;
    PTZDimension dimension;
  };
  // The last case has underscores in both the address and the dimension, so the name cannot simply
  // be split at the first or last underscore, and the ending "PAN" must not win over
  // PRESET_SLOW_PAN.
  for (const auto& c : {Case{"cal_10.0.0.5_TILT_1700000000000.json", "10.0.0.5", PTZDimension::TILT},
                        Case{"cal_foo.json", "unknown", PTZDimension::PAN},
                        Case{"cal_cam_1_PRESET_SLOW_PAN_17.json", "cam_1", PTZDimension::PRESET_SLOW_PAN}}) {
    auto read = settingsFromFilename(c.name);
    EXPECT_EQ(read.ip, c.ip) << c.name;
    EXPECT_EQ(read.dimension, c.dimension) << c.name;
    EXPECT_EQ(read.vendor, std::nullopt);
  }
  EXPECT_EQ(completedAtFromFilename("cal_10.0.0.5_TILT_1700000000000.json"),
            Instant{std::chrono::milliseconds(1'700'000'000'000)});
  // Text that is no number, like a missing time, gives the epoch, which ranks such a file as the
  // oldest.
  EXPECT_EQ(completedAtFromFilename("cal_10.0.0.5_TILT_abc.json"), Instant{});
  EXPECT_EQ(completedAtFromFilename("cal.json"), Instant{});
}

// Each estimate is a number of speeds times 5,800 ms: 58,000 ms is 10 speeds. A vendor that is
// absent or unknown falls back to 99 speeds instead of failing.
TEST_F(CalibrationServiceTest, EstimatesByVendorAndDimension) {
  start(true);
  EXPECT_EQ(service->estimatedDurationMillis("CANON", PTZDimension::PAN), 58'000);
  EXPECT_EQ(service->estimatedDurationMillis("VISCA", PTZDimension::ZOOM), 16 * 5800);
  EXPECT_EQ(service->estimatedDurationMillis("DUMMY", PTZDimension::PRESET_SLOW_PAN), 30 * 5800);
  EXPECT_EQ(service->estimatedDurationMillis(std::nullopt, PTZDimension::TILT), 99 * 5800);
  EXPECT_EQ(service->estimatedDurationMillis("BOGUS", PTZDimension::TILT), 99 * 5800);
}

TEST_F(CalibrationServiceTest, OneCameraRunsOneJobAtATimeWhateverTheAddressForm) {
  start();
  auto first = enqueue("192.168.0.9");
  auto second = enqueue("http://192.168.0.9/");
  auto other = enqueue("192.168.0.10");
  // These states can be checked without polling: enqueueing sets RUNNING before it returns, and
  // the closed gate keeps both running jobs from ending.
  EXPECT_EQ(status(first), CalibrationStatus::RUNNING);
  EXPECT_EQ(status(second), CalibrationStatus::QUEUED);
  EXPECT_EQ(status(other), CalibrationStatus::RUNNING);
  gate.allow(1000);
  EXPECT_TRUE(eventuallyStatus(second, CalibrationStatus::COMPLETED));
  // The other camera's job runs on a thread of its own and may finish last.
  EXPECT_TRUE(eventuallyStatus(other, CalibrationStatus::COMPLETED));
  // No waiting is needed, because the second job could start only after the first one's worker had
  // finished with the camera.
  EXPECT_EQ(status(first), CalibrationStatus::COMPLETED);
  EXPECT_EQ(service->getCalibrationJob(first)->progress, 1.0);
  EXPECT_THAT(service->getCurve(first)[1], ElementsAre(ptz::PositionTimePair{0, 0}));
  EXPECT_THAT(log.matching("Calibration complete, 1 curves received."), ::testing::SizeIs(3));
}

// A queued job has no worker, so stopping it has to set the completion time at once. The job
// behind it must still wait for the running one.
TEST_F(CalibrationServiceTest, StoppingAQueuedJobEndsItAndTheQueueBehindItGoesOn) {
  start();
  auto running = enqueue("cam");
  auto stopped = enqueue("cam");
  auto next = enqueue("cam");
  service->stopCalibration(stopped);
  EXPECT_EQ(status(stopped), CalibrationStatus::STOPPED);
  EXPECT_EQ(service->getCalibrationJob(stopped)->completedAt, Instant{std::chrono::milliseconds(wallMillis.load())});
  EXPECT_EQ(status(next), CalibrationStatus::QUEUED);
  gate.allow(1000);
  EXPECT_TRUE(eventuallyStatus(next, CalibrationStatus::COMPLETED));
  EXPECT_EQ(status(running), CalibrationStatus::COMPLETED);
  EXPECT_EQ(status(stopped), CalibrationStatus::STOPPED);
  // Three jobs have the indices 0 to 2, so 3 is the first one outside the list.
  EXPECT_THROW(service->stopCalibration(3), std::out_of_range);
  service->stopCalibration(running);  // finished: nothing changes
  EXPECT_EQ(status(running), CalibrationStatus::COMPLETED);
}

// The job is RUNNING but its factory is still at the gate, so the stop finds no calibrator to ask.
// The worker has to notice the status once the factory returns, close the client and skip the
// measurement.
TEST_F(CalibrationServiceTest, AJobStoppedBeforeItHasACalibratorMeasuresNothing) {
  start();
  auto job = enqueue("cam");
  service->stopCalibration(job);
  EXPECT_EQ(status(job), CalibrationStatus::STOPPED);
  gate.allow(0);  // the factory returns; the speeds stay blocked
  // The close and the completion time are separate steps of the worker, so each is waited for.
  EXPECT_TRUE(tavo::testing::eventually([&] { return client->closed.load() == 1; }, 10s));
  EXPECT_TRUE(tavo::testing::eventually([&] { return service->getCalibrationJob(job)->completedAt.has_value(); }, 10s));
  EXPECT_EQ(status(job), CalibrationStatus::STOPPED);
  EXPECT_TRUE(service->getCurve(job).empty());
}

TEST_F(CalibrationServiceTest, AStoppedRunningJobKeepsItsPointsAndWritesNoFile) {
  start();
  auto job = enqueue("cam", {1, 2});
  // Lets the factory and speed 1 through; speed 2 stays blocked, which holds the progress at one
  // of two.
  gate.allow(1);
  EXPECT_TRUE(tavo::testing::eventually([&] { return service->getCalibrationJob(job)->progress == 0.5; }, 10s));
  service->stopCalibration(job);
  // Opened only after the stop: the worker then leaves its blocked reading with the stop already
  // requested, so speed 2 adds no point.
  gate.allow(1000);
  EXPECT_TRUE(tavo::testing::eventually([&] { return service->getCalibrationJob(job)->completedAt.has_value(); }, 10s));
  EXPECT_EQ(status(job), CalibrationStatus::STOPPED);
  // The calibrator has been let go by the end of the run, so this fraction has to outlive it.
  EXPECT_EQ(service->getCalibrationJob(job)->progress, 0.5);
  EXPECT_THAT(service->getCurve(job), ::testing::SizeIs(1));
  EXPECT_TRUE(files().empty());
}

// The stopped job's worker is still inside a camera call: a new job for that camera waits for it.
TEST_F(CalibrationServiceTest, AStoppedJobHoldsItsCameraUntilItsWorkerHasEnded) {
  start();
  auto stopped = enqueue("cam", {1});
  gate.allow(0);  // the speed's readings stay blocked
  // Stopping only once the worker waits in a reading makes sure that it really is inside a camera
  // call.
  ASSERT_TRUE(tavo::testing::eventually([&] { return gate.blocked() == 1; }, 10s));
  service->stopCalibration(stopped);
  EXPECT_EQ(status(stopped), CalibrationStatus::STOPPED);
  auto next = enqueue("cam", {1});
  auto other = enqueue("other-cam", {1});
  // The stopped job already shows STOPPED, but its camera is not free; the other camera is not
  // affected.
  EXPECT_EQ(status(next), CalibrationStatus::QUEUED);
  EXPECT_EQ(status(other), CalibrationStatus::RUNNING);
  gate.allow(1000);
  EXPECT_TRUE(eventuallyStatus(next, CalibrationStatus::COMPLETED));
  EXPECT_EQ(status(stopped), CalibrationStatus::STOPPED);
}

TEST_F(CalibrationServiceTest, ARunCutShortByShutdownEndsStoppedAndWritesNoFile) {
  start();
  auto job = service->enqueueCalibration([this] { return std::make_unique<TwoSpeedCalibrator>(client); },
                                         {.ip = "cam", .dimension = PTZDimension::PAN, .vendor = "DUMMY"}, 0);
  // Waits until speed 1 is measured, so the shutdown meets a run that has points but is
  // incomplete.
  EXPECT_TRUE(tavo::testing::eventually([&] { return service->getCalibrationJob(job)->progress == 0.5; }, 10s));
  service->onShutdown();
  // No polling is needed, as onShutdown() returns only after the worker has been joined.
  EXPECT_EQ(status(job), CalibrationStatus::STOPPED);
  EXPECT_TRUE(files().empty());
  EXPECT_THAT(log.matching("cut short by shutdown after 1 of 2 speeds"), ::testing::SizeIs(1));
}

TEST_F(CalibrationServiceTest, AFailedJobKeepsItsReason) {
  start();
  // The factory fails on the worker, not in the enqueueing call, so the error can reach the user
  // only through the job.
  auto job = service->enqueueCalibration(
      []() -> std::unique_ptr<ptz::SpeedCalibrator> { throw std::runtime_error("No host resolver for cam"); },
      {.ip = "cam", .dimension = PTZDimension::PAN}, 0);
  EXPECT_TRUE(eventuallyStatus(job, CalibrationStatus::FAILED));
  EXPECT_EQ(service->getCalibrationJob(job)->failure, "No host resolver for cam");
}

// A file per completed run would grow without end: each camera and dimension keeps its newest, on disk, in
// memory and when read back.
TEST_F(CalibrationServiceTest, OnlyTheNewestCurvesOfACameraAndDimensionAreKept) {
  // Four PAN files one millisecond apart, of which the two newest, ending in 2 and 3, should
  // survive. The single TILT file belongs to a group of its own and is not counted with them.
  for (int i = 0; i < 4; ++i) {
    write("cal_cam_PAN_170000000000" + std::to_string(i) + ".json", R"({"5":[{"position":3,"millis":150}]})");
  }
  write("cal_cam_TILT_1700000000000.json", R"({"5":[{"position":3,"millis":150}]})");
  service = std::make_unique<CalibrationService>(
      stopwatch, [this] { return Instant{std::chrono::milliseconds(wallMillis.load())}; }, vendors(),
      CalibrationService::Options{.folder = folder, .shutdownGrace = 1s, .keptCurves = 2});
  EXPECT_THAT(files(), ElementsAre("cal_cam_PAN_1700000000002.json", "cal_cam_PAN_1700000000003.json",
                                   "cal_cam_TILT_1700000000000.json"));
  ASSERT_EQ(service->getCalibrationJobs().size(), 3u);
  EXPECT_THAT(log.matching("Removed 2 older calibration files"), ::testing::SizeIs(1));

  gate.allow(1000);
  auto first = enqueue("cam");
  EXPECT_TRUE(eventuallyStatus(first, CalibrationStatus::COMPLETED));
  auto newest = "cal_cam_PAN_" + std::to_string(wallMillis.load()) + ".json";
  // Both conditions are needed: there are three files before the write, four right after it and
  // three again once the oldest is removed.
  EXPECT_TRUE(
      tavo::testing::eventually([&] { return files().size() == 3u && std::filesystem::exists(folder / newest); }, 10s))
      << ::testing::PrintToString(files());
  EXPECT_THAT(files(), ElementsAre("cal_cam_PAN_1700000000003.json", newest, "cal_cam_TILT_1700000000000.json"));
  auto jobs = service->getCalibrationJobs();
  // The removed file's job has lost its source file. The index limits the search to the three
  // loaded jobs, as the new job at index 3 has no source file either.
  auto dropped =
      std::find_if(jobs.begin(), jobs.end(), [](const auto& job) { return !job.sourceFile && job.index < 3; });
  ASSERT_NE(dropped, jobs.end());
  EXPECT_TRUE(service->getCurve(dropped->index).empty());
  EXPECT_EQ(service->getCurve(first).size(), 1u);
}

// Only curves written to disk compete for the kept files: a run that saves nothing (stopped, failed, cut short by
// shutdown) never removes one, and a restart lists every file that was written.
TEST_F(CalibrationServiceTest, OnlySavedCurvesPushOutOlderFiles) {
  using Second = TwoSpeedCalibrator::AtSecondSpeed;
  struct Case {
    std::string runs;       // C completed, S stopped, F failed, X cut short by shutdown
    std::vector<int> kept;  // the runs whose files stay, oldest first
  };
  // Builds a service on the same folder, as a server restart would. The reset comes first, so the
  // old service has finished its work on the folder before the new one reads it.
  auto startKeepingTwo = [this] {
    service.reset();
    service = std::make_unique<CalibrationService>(
        stopwatch, [this] { return Instant{std::chrono::milliseconds(wallMillis.load())}; }, vendors(),
        CalibrationService::Options{.folder = folder, .shutdownGrace = 1s, .keptCurves = 2});
  };
  // In "CSCFCS" the runs 0, 2 and 4 complete. With two places, run 4 pushes out run 0, while the
  // stopped and failed runs in between take no place, which leaves 2 and 4. X comes last in its
  // case because a service starts nothing after a shutdown.
  for (const auto& c :
       {Case{"CSSS", {0}}, Case{"CFFF", {0}}, Case{"CCX", {0, 1}}, Case{"CCC", {1, 2}}, Case{"CSCFCS", {2, 4}}}) {
    SCOPED_TRACE(c.runs);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    startKeepingTwo();
    std::vector<std::string> names;
    for (std::size_t run = 0; run < c.runs.size(); ++run) {
      char kind = c.runs[run];
      // One second between runs gives every run a file name of its own and a clear order by age.
      wallMillis = 1'718'200'000'000 + 1000 * static_cast<std::int64_t>(run);
      names.push_back("cal_cam_PAN_" + std::to_string(wallMillis.load()) + ".json");
      auto second = kind == 'C' ? Second::kMeasure : kind == 'F' ? Second::kFail : Second::kAwaitStop;
      auto own = std::make_shared<Client>();
      // Watches the client without keeping it alive. Once the test drops its own pointer, only the
      // factory and the calibrator hold it, so it expires when the worker releases both.
      std::weak_ptr<Client> watched = own;
      auto index =
          service->enqueueCalibration([own, second] { return std::make_unique<TwoSpeedCalibrator>(own, second); },
                                      {.ip = "cam", .dimension = PTZDimension::PAN, .vendor = "DUMMY"}, 0);
      own.reset();
      if (kind == 'S' || kind == 'X') {
        ASSERT_TRUE(tavo::testing::eventually([&] { return service->getCalibrationJob(index)->progress == 0.5; }, 10s));
        if (kind == 'S') service->stopCalibration(index);
        if (kind == 'X') service->onShutdown();
      }
      // The worker lets go of the client in the step that keeps the newest curves; the next call waits for it.
      ASSERT_TRUE(tavo::testing::eventually([&] { return watched.expired(); }, 10s)) << "run " << run;
      // The result is not used; the call matters for its lock. The worker holds the mutex from
      // releasing the client until the older curves are pruned, so this returns only after the
      // pruning.
      service->getCalibrationJobs();
    }
    std::vector<std::string> kept;
    for (int run : c.kept) kept.push_back(names[run]);
    EXPECT_EQ(files(), kept);

    startKeepingTwo();
    std::vector<std::string> listed;
    for (const auto& job : service->getCalibrationJobs()) {
      listed.push_back(job.sourceFile.value_or("<none>"));
      // Both speeds were measured in each listed run, so no incomplete curve was saved.
      EXPECT_THAT(service->getCurve(job.index), ::testing::SizeIs(2));
    }
    // The expected names are oldest first, while a new service lists the newest first.
    std::reverse(kept.begin(), kept.end());
    EXPECT_EQ(listed, kept);
  }
}

// A loop of starts holds no more than the kept curves: every finished job lets go of its calibrator (and the
// camera connection in it), and one beyond the newest of its camera and dimension of its curve, also in test mode.
TEST_F(CalibrationServiceTest, ALoopOfStartsHoldsOnlyTheNewestCurves) {
  service = std::make_unique<CalibrationService>(
      stopwatch, [this] { return Instant{std::chrono::milliseconds(wallMillis.load())}; }, vendors(),
      CalibrationService::Options{.folder = folder, .testMode = true, .shutdownGrace = 1s, .keptCurves = 2});
  gate.allow(1000);
  std::vector<std::weak_ptr<Client>> clients;
  for (int i = 0; i < 4; ++i) {
    auto own = std::make_shared<Client>();
    clients.push_back(own);
    auto index = service->enqueueCalibration(
        [this, own] { return std::make_unique<GatedCalibrator>(gate, std::vector<std::int32_t>{1}, own); },
        {.ip = "cam", .dimension = PTZDimension::PAN, .vendor = "DUMMY"}, 0);
    own.reset();
    // Each run has to be over before the clock moves on, so the jobs complete in index order, one
    // second apart.
    ASSERT_TRUE(tavo::testing::eventually([&] { return clients[index].expired(); }, 10s)) << "job " << index;
    wallMillis += 1000;
  }
  // Another dimension of the same camera, which must not push out a PAN curve; the kept curves are
  // therefore the jobs 2 and 3 plus this one.
  auto other = enqueue("cam", {1}, 0, "DUMMY", PTZDimension::TILT);
  ASSERT_TRUE(eventuallyStatus(other, CalibrationStatus::COMPLETED));

  auto jobs = service->getCalibrationJobs();
  ASSERT_EQ(jobs.size(), 5u);
  for (int index : {0, 1}) {
    EXPECT_TRUE(jobs[index].curveDropped) << index;
    EXPECT_TRUE(service->getCurve(index).empty()) << index;
  }
  for (int index : {2, 3, 4}) {
    EXPECT_FALSE(jobs[index].curveDropped) << index;
    EXPECT_THAT(service->getCurve(index), ::testing::SizeIs(1)) << index;
  }
  // Holds for the dropped jobs too, as progress follows from the COMPLETED status and not from the
  // curve.
  for (const auto& job : jobs) EXPECT_EQ(job.progress, 1.0);
}

TEST_F(CalibrationServiceTest, RemainingTimesAddUpAlongTheCamerasQueue) {
  start();
  auto running = enqueue("cam", {1}, 50'000, "CANON");
  wallMillis += 30'000;
  auto tilt =
      enqueue("cam", {1}, service->estimatedDurationMillis("CANON", PTZDimension::TILT), "CANON", PTZDimension::TILT);
  auto pan = enqueue("cam", {1}, service->estimatedDurationMillis("CANON", PTZDimension::PAN), "CANON");
  // The closed gate allows no progress, so the initial estimate counts: 50,000 - 30,000 = 20,000
  // ms.
  EXPECT_EQ(service->getEstimatedTimeRemainingMillis(running), 20'000);
  EXPECT_EQ(service->getEstimatedTimeRemainingMillis(tilt), 20'000 + 185'600);
  // Adds up 20,000 for the running job, 185,600 for TILT (32 speeds of 5,800 ms) and 58,000 for
  // PAN.
  EXPECT_EQ(service->getEstimatedTimeRemainingMillis(pan), 263'600);
  wallMillis += 100'000;
  // 130,000 ms have gone by against an estimate of 50,000, which must give 0 and not -80,000.
  EXPECT_EQ(service->getEstimatedTimeRemainingMillis(running), 0);
  EXPECT_EQ(service->getEstimatedTimeRemainingMillis(99), std::nullopt);

  auto quarter = enqueue("other", {1, 2, 3, 4});
  gate.allow(1);
  EXPECT_TRUE(tavo::testing::eventually([&] { return service->getCalibrationJob(quarter)->progress == 0.25; }, 10s));
  wallMillis += 30'000;
  // One of four speeds took 30,000 ms, so the other three should take 90,000. The initial estimate
  // of 5,800 ms no longer matters once there is progress.
  EXPECT_EQ(service->getEstimatedTimeRemainingMillis(quarter), 90'000);
  gate.allow(1000);
  EXPECT_TRUE(eventuallyStatus(quarter, CalibrationStatus::COMPLETED));
  EXPECT_EQ(service->getEstimatedTimeRemainingMillis(quarter), 0);
}

TEST_F(CalibrationServiceTest, ACompletedCurveIsWrittenAndReadBackAfterTheOlderFiles) {
  // Only the first two files become jobs: an empty object is a curve without points, the broken
  // one fails to parse and is logged, and other.json lacks the prefix. The new job therefore gets
  // index 2.
  write("cal_10.0.0.5_TILT_1700000000000.json", R"({"5":[{"position":3,"millis":150}]})");
  write("cal_foo.json", R"({})");
  write("cal_broken.json", "{");
  write("other.json", "{}");
  start();
  auto index = enqueue("192.168.1.20");
  EXPECT_EQ(index, 2);
  gate.allow(1000);
  EXPECT_TRUE(eventuallyStatus(index, CalibrationStatus::COMPLETED));
  EXPECT_THAT(log.matching("Failed to load calibration file cal_broken.json"), ::testing::SizeIs(1));
  auto written = "cal_192.168.1.20_PAN_" + std::to_string(wallMillis.load()) + ".json";
  // COMPLETED is set before the file is written, so the file has to be waited for separately.
  EXPECT_TRUE(tavo::testing::eventually([&] { return std::filesystem::exists(folder / written); }, 10s));
  std::ifstream in(folder / written);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compares the whole text, so the order of the members and the nulls for absent values are
  // checked as well.
  EXPECT_EQ(
      body,
      R"({"ip":"192.168.1.20","dimension":"PAN","vendor":"PANASONIC","zoom":null,"speedMode":null,)"
      R"("ndiSourceNameSubstring":null,"createdAt":"2024-06-12T13:46:40.123Z","startedAt":"2024-06-12T13:46:40.123Z",)"
      R"("completedAt":"2024-06-12T13:46:40.123Z","curve":{"1":[{"position":0,"millis":0}]}})");

  // Joins the old service's workers before the new service reads the folder.
  service.reset();
  start();
  auto jobs = service->getCalibrationJobs();
  ASSERT_EQ(jobs.size(), 3u);
  // Newest first, the one without a time from its name last.
  EXPECT_EQ(jobs[0].sourceFile, written);
  EXPECT_EQ(jobs[0].settings.vendor, "PANASONIC");
  EXPECT_EQ(jobs[1].settings.ip, "10.0.0.5");
  EXPECT_EQ(jobs[1].settings.dimension, PTZDimension::TILT);
  EXPECT_EQ(jobs[1].settings.vendor, std::nullopt);
  EXPECT_EQ(formatInstant(jobs[1].createdAt), "2023-11-14T22:13:20Z");
  // An older file carries no times of its own, so all three moments come from its name.
  EXPECT_EQ(jobs[1].startedAt, jobs[1].completedAt);
  EXPECT_THAT(service->getCurve(1)[5], ElementsAre(ptz::PositionTimePair{3, 150}));
  EXPECT_EQ(jobs[2].settings.ip, "unknown");
  EXPECT_EQ(formatInstant(*jobs[2].completedAt), "1970-01-01T00:00:00Z");
  for (const auto& job : jobs) EXPECT_EQ(job.status, CalibrationStatus::COMPLETED);
}

// A curve that does not fit (here past the file-size limit of a service manager or container, in a child process
// that ignores SIGXFSZ as the server does) leaves no file cut short, which the next start would fail to read, and
// the log says why and that the curve is not saved; the job keeps its curve as COMPLETED.
TEST_F(CalibrationServiceTest, ACurveThatCannotBeWrittenLeavesNoFileAndTheLogSaysWhy) {
  auto child = tavo::testing::runUnderFileSizeLimit(1024, [&] {
    start();
    auto index = service->startDummyCalibration(PTZDimension::PAN, true);
    bool logged = tavo::testing::eventually([&] { return !log.matching("Failed to write").empty(); }, 10s);
    std::string report = logged ? log.matching("Failed to write").front() : "nothing logged";
    // The job lives in the child process, out of reach of the checks below, so its status and the
    // size of its curve are returned as text.
    auto job = service->getCalibrationJob(index);
    report += "; " + toString(job->status) + " with " + std::to_string(service->getCurve(index).size()) + " speeds";
    service.reset();
    return report;
  });
  // The child must not have been ended by a signal: the limit has to surface as a write error the
  // service can log.
  EXPECT_EQ(child.signal, 0);
  auto name = "cal_localhost_PAN_" + std::to_string(wallMillis.load()) + ".json";
  EXPECT_EQ(child.said, "Failed to write calibration curve to file " + name + ": Could not write " +
                            (folder / name).string() +
                            ".part: The file-size limit of 1024 bytes was reached (File too large); the curve is not "
                            "saved and goes when the server stops; COMPLETED with 99 speeds");
  // Neither the final file nor its ".part" may be left behind.
  EXPECT_TRUE(files().empty());
}

TEST_F(CalibrationServiceTest, InTestModeNothingIsReadOrWritten) {
  // A file that would be loaded in normal mode, which makes the empty job list below meaningful.
  write("cal_10.0.0.5_TILT_1700000000000.json", R"({})");
  start(true);
  EXPECT_TRUE(service->getCalibrationJobs().empty());
  auto index = enqueue("cam");
  gate.allow(1000);
  EXPECT_TRUE(eventuallyStatus(index, CalibrationStatus::COMPLETED));
  EXPECT_THAT(files(), ElementsAre("cal_10.0.0.5_TILT_1700000000000.json"));
}

TEST_F(CalibrationServiceTest, ASilentCameraOrAnAddressThatIsNoFileNameFailsTheJob) {
  start();
  // With no speeds the run returns an empty curve although nobody asked it to stop, which counts
  // as a failure.
  auto silent = service->enqueueCalibration(
      [this] { return std::make_unique<GatedCalibrator>(gate, std::vector<std::int32_t>{}, client); },
      {.ip = "cam", .dimension = PTZDimension::PAN}, 0);
  // This job is measured in full and fails only when save() finds that its address cannot be part
  // of a file name.
  auto slashed = enqueue("../cam");
  gate.allow(1000);
  EXPECT_TRUE(eventuallyStatus(silent, CalibrationStatus::FAILED));
  EXPECT_TRUE(eventuallyStatus(slashed, CalibrationStatus::FAILED));
  EXPECT_TRUE(files().empty());
  EXPECT_THAT(log.matching("Calibration failed"), ::testing::SizeIs(2));
}

TEST_F(CalibrationServiceTest, AnInstantDummyZoomJobCompletesOnItsOwnClock) {
  start(true);
  auto index = service->startDummyCalibration(PTZDimension::ZOOM, true);
  // An instant job passes virtual time, so it is given no estimate in real time.
  EXPECT_EQ(service->getCalibrationJob(index)->estimatedDurationMillis, 0);
  EXPECT_TRUE(eventuallyStatus(index, CalibrationStatus::COMPLETED));
  // All 99 speeds are measured within the polling limit, because the calibrator waits on its
  // simulated clock.
  EXPECT_THAT(service->getCurve(index), ::testing::SizeIs(99));
  EXPECT_EQ(service->getCalibrationJob(index)->settings.ip, "localhost");
}

}  // namespace
}  // namespace tavo::calibration
