/*
 * Sends HTTP requests through the device routes to real controllers and a real person tracker,
 * faking only what lies beyond them: a scripted Panasonic client, a VISCA camera on loopback, and
 * synthetic frames with scripted face embeddings. A test installs the real object in a fake role
 * component, calls a route, and then checks both the answer and what arrived at the far end. Face
 * learning needs frames while its request is still waiting, so a second thread feeds the tracker
 * during the call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "db/database.h"
#include "db/face_id_repository.h"
#include "db/face_store_fixture.h"
#include "ptz/panasonic/panasonic_ptz_controller.h"
#include "ptz/panasonic/scripted_panasonic_client.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "ptz/visca/sony/sony_visca_ptz_controller.h"
#include "rest/devices/device_control_fixture.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_visca_camera.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

// The device control routes that reach a real camera controller (Panasonic's raw commands, VISCA positions) or a
// real person tracker (face learning).
namespace tavo::rest::control_testing {
namespace {

using ::testing::ElementsAre;

TEST_F(DeviceControlTest, RawPanasonicCommandsReachTheCameraAtTheirEndpointAndAnswerItsReply) {
  namespace panasonic = ptz::panasonic;
  using panasonic::PanasonicPTZCommandEndpoint;
  runtime::VirtualTimeScheduler scheduler;
  // The reply is made from the command, so each answer can be matched to its own request: "#P80"
  // loses its first two characters and becomes "p80", "#D11" becomes "p11". "#BAD" plays a camera
  // that cannot be reached.
  auto client = std::make_shared<panasonic::test_support::ScriptedPanasonicClient>(
      [](const panasonic::test_support::SentCommand& sent) {
        if (sent.cmd == "#BAD") return panasonic::test_support::Answer::fail("camera unreachable");
        return panasonic::test_support::Answer::reply("p" + sent.cmd.substr(2));
      });
  auto camera = std::make_shared<panasonic::PanasonicPTZController>(client, scheduler, scheduler.clock(),
                                                                    panasonic::PanasonicPTZController::Settings{});
  install<FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP)->setController(camera);

  // "%23" is the encoded "#" that begins these commands; a bare "#" would start a URL fragment and
  // not reach the server. The camera must get the decoded "#P80".
  auto ptz = call(verb::post, "/controller/control/direct/PTZ/%23P80");
  EXPECT_EQ(ptz.status, 200);
  EXPECT_EQ(ptz.body, "p80");
  auto cam = call(verb::post, "/controller/control/direct/CAM/%23D11");
  EXPECT_EQ(cam.status, 200);
  EXPECT_EQ(cam.body, "p11");
  auto sent = client->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].endpoint, PanasonicPTZCommandEndpoint::PTZ);
  EXPECT_EQ(sent[0].cmd, "#P80");
  EXPECT_EQ(sent[0].res, 1);
  EXPECT_EQ(sent[1].endpoint, PanasonicPTZCommandEndpoint::CAM);
  EXPECT_EQ(sent[1].cmd, "#D11");

  // A failure of the client comes back as a server error, unlike the 400 given for a camera of the
  // wrong kind.
  EXPECT_EQ(call(verb::post, "/controller/control/direct/PTZ/%23BAD").status, 500);
  camera->close();
}

// A person tracker that learns for real, fed synthetic frames of one person facing the camera.
class LearningTracker {
 public:
  // Steps frames until the tracker has chosen a target, so a test starts with a person who can be
  // learned. All five scripted embeddings are equal, so the frames show one and the same face.
  LearningTracker() {
    faces.scriptEmbeddings({unit(), unit(), unit(), unit(), unit()});
    while (tracker->getTargetPerson() == nullptr) step();
  }
  ~LearningTracker() { stopFeeding(); }

  static detection::embedding::Embedding unit() { return tracking::testing::unitEmbedding(1); }
  // Moves frame time on by 40,000,000 ns, which is 40 ms. now_ has no lock, so a test may call
  // this itself only while the feeder is not running.
  void step() {
    tracker->update(tracking::testing::syntheticResult({{.x = 0.5f}}), tracking::testing::syntheticFrame(now_),
                    nullptr);
    now_ += 40'000'000;
  }
  // Frames 40 ms apart in frame time, fed quickly from another thread until stopped.
  void startFeeding() {
    feeder_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        step();
        // One millisecond of real time carries 40 ms of frame time, so a learning measured in
        // frame time ends long before the request's own time limit.
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  // May be called twice: after the join the thread is no longer joinable, so the destructor's call
  // does nothing once a test has stopped the feeding.
  void stopFeeding() {
    if (feeder_.joinable()) {
      feeder_.request_stop();
      feeder_.join();
    }
  }
  std::size_t storedFaces() {
    return store.database->transactions().inTransaction([&] { return repository.listAll().size(); });
  }

  // The order of these members matters: the repository belongs to the store, the recognition
  // service uses the repository, and the tracker uses the fakes. Each must exist before the next
  // is built.
  db::testing::FaceStore store;
  db::FaceIdRepository& repository = store.repository;
  tracking::testing::RecordingFaceRecognitionService faces{repository};
  tracking::testing::RecordingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  std::shared_ptr<tracking::PersonTracker> tracker =
      std::make_shared<tracking::PersonTracker>(faces, realPersonCheck, reIds);

 private:
  std::int64_t now_ = 0;
  // Declared last, so it is destroyed before the tracker and the frame clock that its thread uses.
  std::jthread feeder_;
};

TEST_F(DeviceControlTest, FaceLearningAnswersTheStoredIdentityThenPushesPersonsUpdated) {
  LearningTracker learning;
  installPersonTracker(learning.tracker);

  // The feeding must start before the call, because the call returns only when learning has ended
  // and learning moves on only with new frames.
  learning.startFeeding();
  auto answer = call(verb::post, "/tracker/learn");
  learning.stopFeeding();
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto identity = parseJson(answer.body);
  EXPECT_EQ(identity["name"], "New Person");
  EXPECT_EQ(identity["temporary"], false);
  EXPECT_TRUE(identity["id"].is_number_integer());
  EXPECT_FALSE(identity["previewImages"].empty());
  EXPECT_EQ(learning.storedFaces(), 1u);
  // The notification may follow the answer from another thread, so it is awaited rather than read
  // at once. The exact comparison also rules out a second update.
  EXPECT_TRUE(eventually(
      [&] { return bench_.gui.updates() == std::vector{live::GUIUpdate::of(live::GUIUpdateType::PERSONS_UPDATED)}; },
      5s));
}

TEST_F(DeviceControlTest, FaceLearningThatDoesNotEndInTimeIsStoppedAndAnswersNoPersonToLearn) {
  LearningTracker learning;
  installPersonTracker(learning.tracker);

  LogCapture log;
  auto answer = call(verb::post, "/tracker/learn");  // no frames: the fixture's bound of 3 s runs out
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, "No person to learn");
  EXPECT_EQ(log.matching("Learning failed/no person to learn").size(), 1u);
  EXPECT_FALSE(learning.tracker->isRecordingFaces());
  // 150 steps are 6 s of frame time with the person in view. A learning that was still armed after
  // the answer could store a face here.
  for (int i = 0; i < 150; ++i) learning.step();
  EXPECT_EQ(learning.storedFaces(), 0u);
  EXPECT_TRUE(bench_.gui.take().empty());
}

// Raw VISCA positions reach a real VISCA camera controller, which sends them to a fake camera on loopback.
class DirectViscaTest : public DeviceControlTest {
 protected:
  // The base set-up comes first because it creates the device. The socket is opened before the
  // camera is built, since binding to port 0 lets the system choose the port and the camera must
  // listen on that same number at its own loopback address.
  void SetUp() override {
    DeviceControlTest::SetUp();
    socket_.init();
    viscaCamera_ = std::make_unique<tavo::testing::FakeViscaCamera>(
        tavo::testing::FakeViscaCamera::Options{.address = block_.host(2), .port = socket_.port(), .modelId = 0x051C});
    visca_ = ptz::visca::sony::SonyViscaPTZController::create(
        {.address = {boost::asio::ip::make_address(block_.host(2)), ""}, .stateUpdateIntervalMillis = 100},
        {.executor = timer_, .socket = socket_, .stopwatch = viscaClock_});
    // Waits for the connection, so that a test's first command does not race with the set-up.
    ptz::toFuture(visca_->setup()).get(5s);
    registerFake<FakeControllerComponent>(ComponentId::CONTROLLER_SONY_VISCA);
    install<FakeControllerComponent>(ComponentId::CONTROLLER_SONY_VISCA)->setController(visca_);
  }
  void TearDown() override {
    visca_->close();
    viscaCamera_->close();
    socket_.close();
  }
  // The position commands the camera received, without their headers.
  std::vector<std::string> positionCommands() const {
    std::vector<std::string> texts;
    for (const auto& datagram : viscaCamera_->received()) {
      // A VISCA over IP datagram has an eight-byte header, and a first byte of 0x01 marks a VISCA
      // message. Shorter datagrams and control messages carry no position.
      if (datagram.size() <= 8 || datagram[0] != 0x01) continue;
      auto text = tavo::testing::FakeViscaCamera::hex({datagram.begin() + 8, datagram.end()});
      // Keeps absolute pan/tilt (06 02) and direct zoom (04 47). The controller's regular state
      // inquiries also arrive here and would otherwise mix with the expected commands.
      if (text.starts_with("81 01 06 02") || text.starts_with("81 01 04 47")) texts.push_back(text);
    }
    return texts;
  }

  ptz::visca::testing::LoopbackBlock block_;
  ptz::visca::ViscaSocket socket_{{.bindAddress = block_.host(1), .port = 0}};
  core::Stopwatch viscaClock_;
  std::unique_ptr<tavo::testing::FakeViscaCamera> viscaCamera_;
  std::shared_ptr<ptz::visca::ViscaPTZController> visca_;
};

TEST_F(DirectViscaTest, PanTiltGoesOutBeforeZoomAndARefusedValueSendsNothing) {
  ASSERT_EQ(visca_->getState()->getConnectionState(), ptz::ConnectionState::CONNECTED);
  // Each position digit travels in a byte of its own: 16384 is 0x4000 and goes out as 04 00 00 00.
  EXPECT_EQ(call(verb::post, "/controller/control/direct/visca", R"({"zoom": 16384})").status, 204);
  // Pan 16 is 0x0010, sent as 00 00 01 00. Tilt -1 is 0xFFFF in two's complement, sent as 0F 0F 0F
  // 0F. The 18 14 before them are the direct speeds 24 and 20 in hex.
  EXPECT_EQ(call(verb::post, "/controller/control/direct/visca", R"({"pan": 16, "tilt": -1, "zoom": 1})").status, 204);
  // A valid position with a zoom out of range: nothing at all goes out.
  EXPECT_EQ(call(verb::post, "/controller/control/direct/visca", R"({"pan": 1, "tilt": 1, "zoom": 65536})").status,
            400);
  // 40000 would fit into four hex digits but is above 32767, the largest signed 16-bit value; sent
  // as it is, it would read as a negative pan.
  EXPECT_EQ(call(verb::post, "/controller/control/direct/visca", R"({"pan": 40000, "tilt": 0})").status, 400);
  // Gives a datagram sent by mistake time to arrive, as otherwise its absence from the list would
  // prove little.
  std::this_thread::sleep_for(50ms);
  EXPECT_THAT(positionCommands(),
              ElementsAre("81 01 04 47 04 00 00 00 FF", "81 01 06 02 18 14 00 00 01 00 0F 0F 0F 0F FF",
                          "81 01 04 47 00 00 00 01 FF"));
}

}  // namespace
}  // namespace tavo::rest::control_testing
