/*
 * Runs whole panorama jobs on real worker threads against fake devices and checks their phases,
 * stored files, refusals and clean-up. The fixture registers the fakes, `rig` builds a device from
 * them, and `start` hands that device to the one service a test shares. To look at a job midway, a
 * test holds its worker inside a camera move with a `Gate`, or inside the composition with the
 * compositor's own gate. It then acts from the test thread, opens the gate and waits for the
 * worker to finish before reading what the worker settles last.
 */
#include "panorama/capture/panorama_job_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "core/simulated_stopwatch.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "panorama/capture/testing/panorama_fakes.h"

namespace tavo::panorama {
namespace {

namespace fs = std::filesystem;
using devices::BaseKind;
using devices::ComponentId;
using geometry::PTZPosition;
using namespace devices::testing;
using namespace std::chrono_literals;
using testing::ArrivingCamera;
using testing::eventually;
using testing::InstantVideoInput;
using testing::ScriptedCompositor;

// Blocks the calling thread while closed.
class Gate {
 public:
  // Close it before starting the job: a gate begins open, and a worker that arrives early would
  // run straight through.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    // Notified after the lock is gone, so the woken thread does not at once block on the mutex
    // again.
    cv_.notify_all();
  }
  // `waiting_` is set under the mutex that `wait` gives up, so once `waiting()` reads true the
  // thread is held here, or has just been let go. The predicate lets an open gate through without
  // blocking and sends a spurious wake-up back to sleep.
  void pass() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    cv_.wait(lock, [this] { return open_; });
    waiting_ = false;
  }
  bool waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = true;
  bool waiting_ = false;
};

// A device with a camera, a video input and a director.
struct Rig {
  std::shared_ptr<devices::Device> device;
  std::shared_ptr<ArrivingCamera> camera;
  std::shared_ptr<FakeControllerComponent> controller;
  std::shared_ptr<InstantVideoInput> input;
  std::shared_ptr<FakeHeadTrackingDirector> director;
};

// The job service on virtual waits over fake devices and a scripted compositor, storing into a scratch folder.
class PanoramaJobServiceTest : public ::testing::Test {
 protected:
  static fs::path scratchFolder() {
    // The process id keeps test processes running side by side apart, and the test name keeps the
    // tests of one process apart.
    return fs::temp_directory_path() / ("panorama-jobs-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // The three kinds must be registered before the first `rig` call, which asks the factory for
  // them by kind. The folder is emptied too, as an aborted earlier run could have left files under
  // the same name.
  void SetUp() override {
    fs::remove_all(folder);
    registerFake<FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP);
    registerFake<InstantVideoInput>(ComponentId::INPUT_DUMMY);
    registerFake<FakeHeadTrackingDirector>(ComponentId::DIRECTOR_HEAD_TRACKING);
  }
  void TearDown() override {
    // Closing the service comes first because it waits for the workers, which use the devices and
    // write into the folder. It also runs after a test that has closed the service itself, so a
    // second close has to be harmless.
    service.close();
    for (auto& rig : rigs) rig->device->close();
    fs::remove_all(folder);
  }

  template <typename Fake>
  void registerFake(ComponentId kind) {
    // The lambda holds its own copy of the log pointer, and makes a new fake per call, so two rigs
    // do not share a component.
    bench.factory.registerComponent(kind, [kind, log = bench.log]() -> std::shared_ptr<devices::Component> {
      return std::make_shared<Fake>(kind, log);
    });
    bench.factory.registerSettingsReader(kind, FakeSettings::reader(kind));
  }

  // Builds the device in the order a job needs it: components installed, camera put into the
  // controller, input given a picture and enabled. The returned reference survives later calls,
  // because `rigs` holds pointers and growing the vector moves those, not the rigs.
  Rig& rig(std::int64_t id, bool withDirector = true) {
    auto made = std::make_unique<Rig>();
    made->device = devices::Device::create(id, "Camera " + std::to_string(id), std::nullopt, bench.registry);
    made->device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
    made->device->installNewDeviceComponent(ComponentId::INPUT_DUMMY, bench.factory);
    if (withDirector) made->device->installNewDeviceComponent(ComponentId::DIRECTOR_HEAD_TRACKING, bench.factory);
    made->camera = std::make_shared<ArrivingCamera>(scheduler);
    // The position before the sweep. Tests compare the camera's last target with these numbers to
    // see that it was brought back.
    made->camera->state().setPosition(PTZPosition(0.2, 0.1, 0.9));
    made->controller = made->device->getComponent<FakeControllerComponent>(BaseKind::CONTROLLER);
    made->controller->setController(made->camera);
    made->input = made->device->getComponent<InstantVideoInput>(BaseKind::INPUT);
    // Rows come first in `cv::Mat`, so the picture is 160 wide and 90 high.
    made->input->picture = cv::Mat(90, 160, CV_8UC3, cv::Scalar(1, 2, 3));
    made->input->setEnabled(true);
    made->director = made->device->getComponent<FakeHeadTrackingDirector>(BaseKind::DIRECTOR);
    rigs.push_back(std::move(made));
    return *rigs.back();
  }

  std::shared_ptr<PanoramaJob> start(Rig& r, std::int64_t project = kProject) {
    return service.startJob(project, *r.device, PanoramaCoverage::SMALL, PanoramaFov::FAST, false, 0, 0, 0.3);
  }
  // Waits for the worker and not for a final phase: a cancelled job has its phase at once, and a
  // successful one has it before the director is released.
  bool finished(const std::shared_ptr<PanoramaJob>& job) {
    return eventually([&] { return job->isWorkerFinished(); });
  }
  // Turns a refusal into its text. It catches by the common base, so callers check the wording and
  // not the exception's type.
  static std::string failureOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
  // Puts a file straight into the storage directory of device 5, past the service, and creates the
  // directory because no job may have stored anything yet.
  void placeImage(const std::string& name, const std::string& content) {
    auto path = storage.directory(kProject, 5) / name;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a job can look at it.
    std::ofstream(path, std::ios::binary) << content;
  }
  // The iterator throws if the directory does not exist and gives no fixed order, so call this
  // once something is stored, and sort before comparing several names.
  std::vector<std::string> filesOf(std::int64_t device) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(storage.directory(kProject, device))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  static constexpr std::int64_t kProject = 3;
  // The order of these members matters: `storage` reads `folder`, `waits` uses `clock`, and
  // `service` takes references to `waits` and `storage`. Being last, `service` is also destroyed
  // first, while the things its workers use still exist.
  fs::path folder = scratchFolder();
  DeviceTestBench bench;
  runtime::VirtualTimeScheduler scheduler;
  core::SimulatedStopwatch clock;
  SimulatedPanoramaWaits waits{clock};
  PanoramaStorageService storage{folder.string()};
  std::shared_ptr<ScriptedCompositor> compositor = std::make_shared<ScriptedCompositor>();
  std::vector<std::unique_ptr<Rig>> rigs;
  PanoramaJobService service{waits, storage, compositor};
};

TEST_F(PanoramaJobServiceTest, AJobSweepsComposesStoresAndReleasesTheDirector) {
  auto& camera = rig(5);
  LogCapture logs;
  auto job = start(camera);
  EXPECT_TRUE(service.isActive(5));
  ASSERT_TRUE(finished(job));

  auto snapshot = *service.currentJob(kProject, 5);
  EXPECT_EQ(snapshot.phase, PanoramaJobPhase::SUCCEEDED);
  EXPECT_EQ(snapshot.percentage, 100.0);
  EXPECT_EQ(snapshot.progressMessage, "Panorama ready");
  EXPECT_EQ(snapshot.capturedFrames, 20);
  EXPECT_EQ(snapshot.totalFrames, 20);
  EXPECT_TRUE(snapshot.endedAt);
  EXPECT_FALSE(service.isActive(5));
  // After 20 frames the last move is the one back to the position set in `rig`.
  EXPECT_EQ(camera.camera->lastTarget(), PTZPosition(0.2, 0.1, 0.9));
  // One pause covers the whole job, not one per frame, and none is left open at the end.
  EXPECT_EQ(camera.director->pausesRequested(), 1);
  EXPECT_EQ(camera.director->activePauses(), 0);
  // The middle byte, 20, equals the number of captured frames, so the whole sweep reached the
  // compositor. The bytes around it are the JPEG start and end markers.
  EXPECT_EQ(job->completion().get().jpeg(), JpegBytes({0xFF, 0xD8, 20, 0xFF, 0xD9}));

  auto latest = service.latestImage(kProject, 5);
  ASSERT_TRUE(latest);
  EXPECT_EQ(service.readImage(*latest, kProject, 5), JpegBytes({0xFF, 0xD8, 20, 0xFF, 0xD9}));
  // Exactly one file: the temporary one must not stay beside the published image.
  EXPECT_THAT(filesOf(5), ::testing::ElementsAre(latest->filename));
  EXPECT_TRUE(logs.contains("Panorama job " + snapshot.id + " started stitching 20 frames for device 5"));
  EXPECT_TRUE(logs.contains("Panorama job " + snapshot.id + " stitching progress 50%: Composing 50.000000"));
  // The duration is taken from the shared waits, which run on a simulated stopwatch here, so it is
  // 0 however long the machine takes.
  EXPECT_TRUE(logs.contains("Panorama job " + snapshot.id + " finished panorama composition in 0 ms"));
  // Jobs are kept by device, yet a lookup under another project must not find this one.
  EXPECT_FALSE(service.currentJob(kProject + 1, 5));
}

TEST_F(PanoramaJobServiceTest, TheDeviceStaysBusyUntilItsDirectorIsReleased) {
  // Read from inside the director's release, after the job has succeeded.
  std::optional<bool> activeAtRelease;
  std::optional<PanoramaJobPhase> phaseAtRelease;
  // Built without a director, so that the watching one below can take that place.
  auto& watched = rig(6, false);
  // A director that does not pause anything but subscribes to the action it is given. The action
  // completes when the service releases the director, and at that moment the callback notes what
  // the service says about the device.
  struct Looking final : devices::DirectorComponent, FakeComponent {
    Looking(PanoramaJobService& service, std::optional<bool>& active, std::optional<PanoramaJobPhase>& phase,
            std::shared_ptr<EventLog> log)
        : FakeComponent(ComponentId::DIRECTOR_HEAD_TRACKING, std::move(log)),
          service(service),
          active(active),
          phase(phase) {}
    bool isTracking() const override { return false; }
    void pauseForAction(ptz::Completion action) override {
      runtime::Observer<std::monostate> watch;
      watch.onComplete = [this] {
        active = service.isActive(6);
        phase = service.currentJob(kProject, 6)->phase;
      };
      action.subscribeWith(std::make_shared<runtime::SubscriptionState>(), std::move(watch));
    }
    PanoramaJobService& service;
    std::optional<bool>& active;
    std::optional<PanoramaJobPhase>& phase;
  };
  watched.device->installComponent(BaseKind::DIRECTOR,
                                   std::make_shared<Looking>(service, activeAtRelease, phaseAtRelease, bench.log));
  auto second = start(watched);
  ASSERT_TRUE(finished(second));
  // The optional also catches a callback that never ran, since an empty one does not equal true.
  EXPECT_EQ(activeAtRelease, true);
  EXPECT_EQ(phaseAtRelease, PanoramaJobPhase::SUCCEEDED);
  EXPECT_FALSE(service.isActive(6));
}

TEST_F(PanoramaJobServiceTest, ASecondDeviceWaitsAt90PercentWhileAnotherComposesAndACancelThereEndsIt) {
  auto& first = rig(5);
  auto& second = rig(6);
  compositor->closeGate();
  auto composing = start(first);
  // The first job must be inside the compositor before the second starts, or device 6 might get
  // the single composition slot instead.
  ASSERT_TRUE(eventually([&] { return compositor->waiting(); }));
  auto waiting = start(second);
  ASSERT_TRUE(eventually([&] { return waiting->snapshot().phase == PanoramaJobPhase::WAITING_TO_STITCH; }));
  auto snapshot = waiting->snapshot();
  EXPECT_EQ(snapshot.percentage, 90.0);
  EXPECT_EQ(snapshot.progressMessage, "Waiting to compose panorama");
  EXPECT_EQ(composing->snapshot().phase, PanoramaJobPhase::STITCHING);
  // The fake has reported 50% and then blocked. Composition spans 90 to 99, so the job stands at
  // 90 + 9 * 0.5 = 94.5.
  EXPECT_DOUBLE_EQ(composing->snapshot().percentage, 94.5);

  // The first cancel ends the job while its worker still waits for its turn; the second finds it
  // already ended and returns false.
  EXPECT_TRUE(service.cancel(kProject, 6));
  EXPECT_FALSE(service.cancel(kProject, 6));
  compositor->open();
  ASSERT_TRUE(finished(composing));
  ASSERT_TRUE(finished(waiting));
  EXPECT_EQ(composing->snapshot().phase, PanoramaJobPhase::SUCCEEDED);
  EXPECT_EQ(waiting->snapshot().phase, PanoramaJobPhase::CANCELLED);
  // Only device 5 was composed: the cancelled job gave up its turn without calling the compositor.
  EXPECT_EQ(compositor->compositions.load(), 1);
  EXPECT_FALSE(service.latestImage(kProject, 6));
  EXPECT_EQ(second.director->activePauses(), 0);
}

TEST_F(PanoramaJobServiceTest, ACancelDuringTheCompositionPublishesNothingAndKeepsTheOlderImage) {
  auto& camera = rig(5);
  // Stands for an earlier result. Had the cancelled job published its image, this would no longer
  // be the only file or the latest one.
  placeImage("2025-03-14T09-26-53Z.jpg", "older");
  compositor->closeGate();
  auto job = start(camera);
  ASSERT_TRUE(eventually([&] { return compositor->waiting(); }));
  EXPECT_FALSE(service.cancel(kProject + 1, 5)) << "another project's cancel never reaches it";
  EXPECT_TRUE(service.cancel(kProject, 5));
  // The phase is already CANCELLED, but the device stays busy until the worker has come back from
  // the compositor.
  EXPECT_TRUE(service.isActive(5)) << "composing still";
  compositor->open();
  ASSERT_TRUE(finished(job));

  EXPECT_EQ(job->snapshot().phase, PanoramaJobPhase::CANCELLED);
  EXPECT_EQ(job->snapshot().progressMessage, "Panorama capture cancelled");
  EXPECT_THROW(job->completion().get(), PanoramaCancellationError);
  EXPECT_EQ(service.latestImage(kProject, 5)->filename, "2025-03-14T09-26-53Z.jpg");
  EXPECT_THAT(filesOf(5), ::testing::ElementsAre("2025-03-14T09-26-53Z.jpg")) << "no temporary file left";
  EXPECT_EQ(compositor->compositions.load(), 1);
  EXPECT_FALSE(service.cancel(kProject, 5)) << "finished";
}

TEST_F(PanoramaJobServiceTest, OfTwoStartsForOneDeviceOneWinsAndTheNextReplacesItOnceItsWorkerEnded) {
  auto& camera = rig(5);
  Gate gate;
  gate.close();
  // Holds the winner in its very first move. Without this it might finish before the other thread
  // starts, and both starts would succeed.
  camera.camera->onMove = [&](int index) {
    if (index == 0) gate.pass();
  };
  std::atomic<int> started{0};
  std::vector<std::string> refusals;
  std::mutex refusalsMutex;
  std::shared_ptr<PanoramaJob> winner;
  std::vector<std::thread> starters;
  for (int i = 0; i < 2; ++i) {
    starters.emplace_back([&] {
      try {
        // Called before the mutex is taken, so the two starts really compete inside the service;
        // the mutex guards just the shared results.
        auto job = start(camera);
        ++started;
        std::lock_guard lock(refusalsMutex);
        winner = job;
      } catch (const devices::IllegalStateError& error) {
        std::lock_guard lock(refusalsMutex);
        refusals.push_back(error.what());
      }
    });
  }
  for (auto& starter : starters) starter.join();
  EXPECT_EQ(started.load(), 1);
  EXPECT_THAT(refusals, ::testing::ElementsAre("A panorama capture is already active for device 5"));

  // Cancelled but still returning the camera: still busy.
  ASSERT_TRUE(eventually([&] { return gate.waiting(); }));
  EXPECT_TRUE(service.cancel(kProject, 5));
  EXPECT_EQ(failureOf([&] { start(camera); }), "A panorama capture is already active for device 5");
  // A refused start must leave the registered job in place.
  EXPECT_EQ(service.currentJob(kProject, 5)->id, winner->id());
  gate.open();
  ASSERT_TRUE(finished(winner));
  EXPECT_EQ(camera.camera->lastTarget(), PTZPosition(0.2, 0.1, 0.9));
  // Changed once the worker has finished, as it is the worker's thread that calls this function.
  camera.camera->onMove = nullptr;
  auto next = start(camera);
  EXPECT_EQ(service.currentJob(kProject, 5)->id, next->id());
  ASSERT_TRUE(finished(next));
}

TEST_F(PanoramaJobServiceTest, FailuresEndTheJobWithTheirText) {
  auto& camera = rig(5, false);
  // The compositor returns a failure as a value instead of throwing. The job has to carry its text
  // into the snapshot and into the completion alike.
  compositor->result = PanoramaStitchFailure(
      PanoramaFailure(PanoramaFailureStatus::INVALID_INPUT, -1, "At least one captured frame is required."));
  auto job = start(camera);
  ASSERT_TRUE(finished(job));
  auto snapshot = job->snapshot();
  EXPECT_EQ(snapshot.phase, PanoramaJobPhase::FAILED);
  EXPECT_EQ(snapshot.failureMessage, "At least one captured frame is required.");
  EXPECT_EQ(snapshot.progressMessage, "At least one captured frame is required.");
  EXPECT_EQ(snapshot.percentage, 94.5) << "where the composition had got to";
  EXPECT_EQ(failureOf([&] { job->completion().get(); }), "At least one captured frame is required.");

  // A sweep failure: the input delivers nothing.
  compositor->result.reset();
  camera.input->delivery = InstantVideoInput::Delivery::END;
  auto failed = start(camera);
  ASSERT_TRUE(finished(failed));
  EXPECT_EQ(failed->snapshot().failureMessage, "Video input emitted no frame");
  EXPECT_THROW(failed->completion().get(), PanoramaCaptureException);
  // Still 1 from the first job: a failed sweep never gets as far as composing.
  EXPECT_EQ(compositor->compositions.load(), 1);
}

TEST_F(PanoramaJobServiceTest, StartsAreRefusedBeforeAnythingIsRegistered) {
  auto& camera = rig(5);
  auto& bare = rig(6);
  // Leaves the controller in place, so the missing input alone is enough for the refusal.
  bare.device->uninstallComponent(BaseKind::INPUT);
  EXPECT_EQ(
      failureOf([&] { service.startJob(kProject, *camera.device, std::nullopt, PanoramaFov::FAST, false, 0, 0, 0.3); }),
      "coverage");
  EXPECT_EQ(failureOf([&] {
              service.startJob(kProject, *camera.device, PanoramaCoverage::SMALL, std::nullopt, false, 0, 0, 0.3);
            }),
            "fov");
  EXPECT_EQ(failureOf([&] { start(bare); }), "A PTZ controller and video input are required for panorama capture");
  EXPECT_EQ(failureOf([&] {
              service.startJob(kProject, *camera.device, PanoramaCoverage::SMALL, PanoramaFov::FAST, false, 0, 0, 0.95);
            }),
            "Panorama overlap must be finite and between 0 and 0.9");
  // None of the refused calls for device 5 left a job behind that would block a later start.
  EXPECT_FALSE(service.currentJob(kProject, 5));
  EXPECT_FALSE(service.isActive(5));
}

// The defects pile up and earlier ones are not repaired, so each new text shows which check comes
// first. With the input still disabled, the controller's reason wins, hence the controller is
// checked before the input.
TEST_F(PanoramaJobServiceTest, IneligibilityReasonsInTheirOrder) {
  auto& camera = rig(5);
  EXPECT_EQ(service.ineligibilityReason(*camera.device), std::nullopt);
  camera.input->setEnabled(false);
  EXPECT_EQ(service.ineligibilityReason(*camera.device), "An enabled video input is required");
  // Disabled: the component holds no camera then, as a real one does.
  camera.controller->setController(nullptr);
  EXPECT_EQ(service.ineligibilityReason(*camera.device), "The PTZ controller component is disabled");
  camera.device->uninstallComponent(BaseKind::CONTROLLER);
  EXPECT_EQ(service.ineligibilityReason(*camera.device), "A stateful hardware PTZ controller is required");
}

TEST_F(PanoramaJobServiceTest, ShutdownCancelsASweepAndTheCameraStillReturns) {
  auto& camera = rig(5);
  Gate gate;
  gate.close();
  camera.camera->onMove = [&](int index) {
    if (index == 2) gate.pass();
  };
  auto job = start(camera);
  ASSERT_TRUE(eventually([&] { return gate.waiting(); }));
  // Returns without waiting for workers, so the test can open the gate afterwards; this one is
  // still held in its third move.
  service.onShutdown();
  EXPECT_EQ(job->snapshot().phase, PanoramaJobPhase::CANCELLED);
  gate.open();
  ASSERT_TRUE(finished(job));
  EXPECT_EQ(camera.camera->lastTarget(), PTZPosition(0.2, 0.1, 0.9));
  // Moves 0, 1 and 2 of the sweep plus the return: the cancel stops further frames but not the way
  // back.
  EXPECT_EQ(camera.camera->moveCount(), 4);
  EXPECT_EQ(camera.director->activePauses(), 0);
}

TEST_F(PanoramaJobServiceTest, CloseInterruptsAComposition) {
  auto& camera = rig(5);
  compositor->reports = {10, 20, 30};
  Gate gate;
  gate.close();
  compositor->closeGate();
  auto job = start(camera);
  ASSERT_TRUE(eventually([&] { return compositor->waiting(); }));
  // `close` waits for the worker, which is held in the compositor until this test opens it, so it
  // needs a thread of its own.
  std::thread closing([&] { service.close(); });
  ASSERT_TRUE(eventually([&] { return job->snapshot().phase == PanoramaJobPhase::CANCELLED; }));
  compositor->open();
  closing.join();
  // No waiting needed here: `close` has returned, so the worker has ended.
  EXPECT_TRUE(job->isWorkerFinished());
  EXPECT_FALSE(service.latestImage(kProject, 5));
  // After close a start cannot run: its job fails at once and keeps nothing busy.
  auto late = start(camera);
  EXPECT_EQ(late->snapshot().phase, PanoramaJobPhase::FAILED);
  EXPECT_EQ(late->snapshot().failureMessage, "Panorama capture is shutting down");
  EXPECT_FALSE(service.isActive(5));
}

}  // namespace
}  // namespace tavo::panorama
