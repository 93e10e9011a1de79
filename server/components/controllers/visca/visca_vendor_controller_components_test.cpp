/*
 * Checks the vendor settings as plain values first, then the vendor components against a fake
 * camera, and last the OBSBOT frame check. The settings tests go through text and JSON to pin
 * defaults, normalising and round trips. The component tests set settings, enable, and call runDue
 * so that the queued work runs on virtual time, then look at the controller and at the datagrams
 * the camera received. Those datagrams cross real loopback sockets, so virtual time does not
 * govern their arrival.
 */
#include "components/controllers/visca/visca_vendor_controller_components.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/controllers/visca/obsbot_visca_controller_component.h"
#include "devices/testing/log_capture.h"
#include "live/testing/recording_gui_update_service.h"
#include "ptz/visca/birddog/birddog_visca_ptz_controller.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "ptz/visca/telycam/telycam_visca_ptz_controller.h"
#include "ptz/visca/zcam/zcam_visca_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_visca_camera.h"

namespace tavo::components {
namespace {

using namespace std::chrono_literals;
using ptz::visca::BirdDogPanTiltSpeedAccuracy;
using ptz::visca::birddog::BirdDogModel;
using ptz::visca::telycam::TelycamModel;
using tavo::testing::FakeViscaCamera;

// Pins each vendor's defaults together with the order of the components in the text, which follows
// the order in fields() of the record shapes. The host prints as empty and not as null because the
// default constructors pass an empty string.
TEST(ViscaVendorSettingsTest, DefaultsAndTextForms) {
  EXPECT_EQ(BirdDogControllerComponent::defaults()->toString(),
            "BirdDogControllerSettings[host=, model=XL_ULTRA, home=null, basePanSpeed=1.0, baseTiltSpeed=1.0, "
            "baseZoomSpeed=1.0, stateUpdateIntervalMillis=250, panTiltSpeedAccuracy=ACCURATE, returnToHomeSpeed=1.0]");
  EXPECT_EQ(MarshallViscaControllerComponent::defaults()->toString(),
            "MarshallViscaControllerSettings[host=, home=null, stateUpdateIntervalMillis=500, returnToHomeSpeed=1.0]");
  EXPECT_EQ(TelycamViscaControllerComponent::defaults()->toString(),
            "TelycamViscaControllerSettings[host=, home=null, stateUpdateIntervalMillis=250, model=EXPLORE_XE, "
            "returnToHomeSpeed=1.0]");
  EXPECT_EQ(ZCamViscaControllerComponent::defaults()->toString(),
            "ZCamViscaControllerSettings[host=, home=null, stateUpdateIntervalMillis=250, returnToHomeSpeed=1.0]");
  EXPECT_EQ(ObsbotViscaControllerSettingsRecord::of({})->toString(),
            "ObsbotViscaControllerSettings[host=, home=null, stateUpdateIntervalMillis=250, isUpsideDown=false, "
            "returnToHomeSpeed=1.0]");
}

// Reads each case from JSON, so what is checked is the whole way from stored form through the
// constructor to the getters.
TEST(ViscaVendorSettingsTest, AbsentAndOutOfRangeValuesAreNormalised) {
  struct Case {
    nlohmann::ordered_json json;
    double basePan;
    BirdDogModel model;
    BirdDogPanTiltSpeedAccuracy accuracy;
    std::int32_t interval;
    double returnSpeed;
  };
  // In the second case a base speed of 0 becomes 1.0 while a return speed of 0 is raised to 0.01,
  // so the two zeros are treated differently. In the third, -0.5 becomes 1.0 and a return speed of
  // 2.5 is cut to 1.0. The last shows that values in range, 0.5 and 100, stay as they are.
  const Case cases[] = {
      {nlohmann::ordered_json::object(), 1.0, BirdDogModel::XL_ULTRA, BirdDogPanTiltSpeedAccuracy::ACCURATE, 250, 1.0},
      {{{"basePanSpeed", 0}, {"returnToHomeSpeed", 0}},
       1.0,
       BirdDogModel::XL_ULTRA,
       BirdDogPanTiltSpeedAccuracy::ACCURATE,
       250,
       0.01},
      {{{"basePanSpeed", -0.5}, {"returnToHomeSpeed", 2.5}, {"model", "P200"}},
       1.0,
       BirdDogModel::P200,
       BirdDogPanTiltSpeedAccuracy::ACCURATE,
       250,
       1.0},
      {{{"basePanSpeed", 0.5}, {"panTiltSpeedAccuracy", "SMOOTH"}, {"stateUpdateIntervalMillis", 100}},
       0.5,
       BirdDogModel::XL_ULTRA,
       BirdDogPanTiltSpeedAccuracy::SMOOTH,
       100,
       1.0},
  };
  // The trace adds the case's JSON to a failure message, since all cases share the same
  // expectations.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json.dump());
    auto read = BirdDogControllerSettingsRecord::fromJson(c.json);
    const auto& record = read->record();
    EXPECT_EQ(record.basePanSpeed(), c.basePan);
    EXPECT_EQ(record.model(), c.model);
    EXPECT_EQ(record.panTiltSpeedAccuracy(), c.accuracy);
    EXPECT_EQ(record.stateUpdateIntervalMillis(), c.interval);
    EXPECT_EQ(record.returnToHomeSpeed(), c.returnSpeed);
    // No case gives a host, and BirdDog turns an absent one into an empty string; Marshall below
    // keeps it absent.
    EXPECT_EQ(record.host(), "");
    // Writing the normalised record and reading it again must change nothing: a return speed
    // stored as 0.01 has to come back as 0.01.
    EXPECT_TRUE(read->equals(*BirdDogControllerSettingsRecord::fromJson(read->toJson())));
  }
  // An absent model takes the default, but an unknown name is refused with an exception and does
  // not fall back to XL_ULTRA.
  EXPECT_THROW(BirdDogControllerSettingsRecord::fromJson({{"model", "P300"}}), std::invalid_argument);

  auto telycam = TelycamViscaControllerSettingsRecord::fromJson({{"host", "cam"}, {"model", "EXPLORE_SE"}});
  EXPECT_EQ(telycam->record().model(), TelycamModel::EXPLORE_SE);
  EXPECT_EQ(telycam->record().stateUpdateIntervalMillis(), 250);
  auto marshall = MarshallViscaControllerSettingsRecord::fromJson(nlohmann::ordered_json::object());
  EXPECT_EQ(marshall->record().host(), std::nullopt);  // kept absent
  EXPECT_EQ(marshall->record().stateUpdateIntervalMillis(), 500);
  // A period that would poll without pause takes the vendor's default, as an absent one does.
  for (int interval : {0, -20}) {
    EXPECT_EQ(MarshallViscaControllerSettingsRecord::fromJson({{"stateUpdateIntervalMillis", interval}})
                  ->record()
                  .stateUpdateIntervalMillis(),
              500);
    EXPECT_EQ(ZCamViscaControllerSettingsRecord::fromJson({{"stateUpdateIntervalMillis", interval}})
                  ->record()
                  .stateUpdateIntervalMillis(),
              250);
  }
  auto obsbot = ObsbotViscaControllerSettingsRecord::fromJson({{"isUpsideDown", true}, {"returnToHomeSpeed", 0.3}});
  EXPECT_TRUE(obsbot->record().isUpsideDown());
  EXPECT_EQ(obsbot->record().returnToHomeSpeed(), 0.3);
  auto home = geometry::PTZPosition(0.1, 0.2, 1.0);
  // withHome has to carry over the other settings; a component left out of the copy would fall
  // back to its default, here 1.0 in place of 0.3.
  EXPECT_EQ(obsbot->record().withHome(home).returnToHomeSpeed(), 0.3);
  EXPECT_EQ(obsbot->record().withHome(home).home(), home);
}

// The vendor components on fake cameras of this process's loopback block (.2, .3), enabling and the
// controllers' tasks on virtual time.
class ViscaVendorComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The socket asks for port 0, so the system picks a port and it is known only after init; the
    // camera needs that number and is therefore made second.
    socket.init();
    camera = std::make_unique<FakeViscaCamera>(FakeViscaCamera::Options{
        .address = block.host(2), .port = socket.port(), .vendorId = 0x0809, .modelId = 0xF57A});
  }
  void TearDown() override {
    // The component is disabled and released while camera and socket are still open. The check
    // covers a test that made no component. The test's own pointers are gone by now, since its
    // body has returned.
    if (component) component->setEnabled(false);
    component.reset();
    camera->close();
    socket.close();
  }
  // Makes a component whose worker, scheduler and stopwatch all come from the one virtual
  // scheduler, so its queued work advances only when the test says so. The fixture remembers just
  // the latest one for TearDown; a test that makes two must disable the first itself.
  template <class Component>
  std::shared_ptr<Component> make() {
    auto built = std::make_shared<Component>(ViscaComponentServices{.socket = socket,
                                                                    .guiUpdates = gui,
                                                                    .stopwatch = scheduler.clock(),
                                                                    .worker = scheduler,
                                                                    .scheduler = scheduler});
    component = built;
    return built;
  }
  // Returns the VISCA messages the camera has received so far as hex text. A VISCA over IP
  // datagram starts with an 8-byte header, so one of 14 bytes yields the 6 bytes of a message such
  // as "81 01 06 03 00 FF". The first byte 0x01 keeps commands and inquiries and leaves out
  // control messages, and datagrams with nothing after the header are skipped.
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const auto& datagram : camera->received()) {
      if (datagram.size() > 8 && datagram[0] == 0x01) {
        texts.push_back(FakeViscaCamera::hex(FakeViscaCamera::Bytes(datagram.begin() + 8, datagram.end())));
      }
    }
    return texts;
  }

  // Must stay ahead of the socket: members are initialised in order of declaration, and the
  // socket's bind address is taken from this block.
  ptz::visca::testing::LoopbackBlock block;
  ptz::visca::ViscaSocket socket{{.bindAddress = block.host(1), .port = 0}};
  runtime::VirtualTimeScheduler scheduler;
  live::testing::RecordingGUIUpdateService gui;
  std::unique_ptr<FakeViscaCamera> camera;
  std::shared_ptr<ViscaControllerComponent> component;
  devices::testing::LogCapture log;
};

TEST_F(ViscaVendorComponentTest, BirdDogSettingsReachTheRunningControllerInPlace) {
  auto birdDog = make<BirdDogControllerComponent>();
  birdDog->setSettings(BirdDogControllerSettingsRecord::of(BirdDogControllerSettings(
      block.host(2), BirdDogModel::P100, std::nullopt, 0.5, 1.0, 1.0, 100, BirdDogPanTiltSpeedAccuracy::SMOOTH, 1.0)));
  birdDog->setEnabled(true);
  // setEnabled leaves its work to the worker; this call runs it, and the connection is expected to
  // stand afterwards.
  scheduler.runDue();
  auto controller = std::dynamic_pointer_cast<ptz::visca::birddog::BirdDogViscaPTZController>(birdDog->getController());
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->getState()->getConnectionState(), ptz::ConnectionState::CONNECTED);
  EXPECT_THAT(messages(), ::testing::Contains("81 01 06 03 00 FF"));  // the configured accuracy at the handshake
  // A full pan with a tilt of 0, for model P100 and a base pan speed of 0.5. In a VISCA pan-tilt
  // drive the two bytes before FF are the directions: 02 is right, and 03 means no tilt movement.
  EXPECT_EQ(FakeViscaCamera::hex(controller->getPanTiltCommand(1.0, 0)->getPayload()), "81 01 06 01 15 01 02 03 FF");

  // The host stays the same while model, home, base pan speed, period, accuracy and return speed
  // all change, so nothing here calls for another camera connection.
  birdDog->setSettings(BirdDogControllerSettingsRecord::of(
      BirdDogControllerSettings(block.host(2), BirdDogModel::X1, geometry::PTZPosition(0.1, 0, 1), 1.0, 1.0, 1.0, 900,
                                BirdDogPanTiltSpeedAccuracy::MEDIUM, 0.3)));
  scheduler.runDue();
  // Compares pointers: the controller must be the same object, not an equal one built anew.
  EXPECT_EQ(birdDog->getController(), controller);
  EXPECT_EQ(controller->getBirdDogState()->getModel(), BirdDogModel::X1);
  EXPECT_EQ(controller->getReturnToHomeSpeed(), 0.3);
  EXPECT_EQ(controller->getHomePosition(), geometry::PTZPosition(0.1, 0, 1));
  // A real pause, because the command travels over a loopback socket to the camera and advancing
  // virtual time would not wait for it.
  std::this_thread::sleep_for(30ms);
  // The byte before FF is now 01 for MEDIUM; at the handshake it was 00 for SMOOTH, so the earlier
  // message cannot satisfy this check.
  EXPECT_THAT(messages(), ::testing::Contains("81 01 06 03 01 FF"));
}

TEST_F(ViscaVendorComponentTest, TelycamModelWaitsForTheNextEnable) {
  auto telycam = make<TelycamViscaControllerComponent>();
  telycam->setSettings(TelycamViscaControllerSettingsRecord::of(
      TelycamViscaControllerSettings(block.host(2), std::nullopt, 100, TelycamModel::EXPLORE_XE, 1.0)));
  telycam->setEnabled(true);
  scheduler.runDue();
  auto first = std::dynamic_pointer_cast<ptz::visca::telycam::TelycamViscaPTZController>(telycam->getController());
  ASSERT_TRUE(first);
  telycam->setSettings(TelycamViscaControllerSettingsRecord::of(
      TelycamViscaControllerSettings(block.host(2), std::nullopt, 100, TelycamModel::EXPLORE_SE, 1.0)));
  // The new settings are in place but the controller is kept, and its state still names the model
  // it was created with.
  EXPECT_EQ(telycam->getController(), first);
  EXPECT_EQ(std::static_pointer_cast<ptz::visca::telycam::TelycamViscaPTZState>(first->getViscaState())->getModel(),
            TelycamModel::EXPLORE_XE);
  // Turning the component off and on makes it build a controller again, and that build reads the
  // settings current at that time.
  telycam->setEnabled(false);
  telycam->setEnabled(true);
  scheduler.runDue();
  auto second = std::dynamic_pointer_cast<ptz::visca::telycam::TelycamViscaPTZController>(telycam->getController());
  ASSERT_TRUE(second);
  EXPECT_EQ(std::static_pointer_cast<ptz::visca::telycam::TelycamViscaPTZState>(second->getViscaState())->getModel(),
            TelycamModel::EXPLORE_SE);
}

TEST_F(ViscaVendorComponentTest, ZCamAndMarshallConnectToTheirCamera) {
  auto zcam = make<ZCamViscaControllerComponent>();
  zcam->setSettings(
      ZCamViscaControllerSettingsRecord::of(ZCamViscaControllerSettings(block.host(2), std::nullopt, 100, 1.0)));
  zcam->setEnabled(true);
  scheduler.runDue();
  ASSERT_TRUE(zcam->getController());
  // The name follows from the vendor and model ids that the fake camera was given in SetUp.
  EXPECT_EQ(zcam->getController()->getState()->getModelName(), "Z CAM P2-R1");
  EXPECT_EQ(zcam->getFeedback(), (devices::ComponentFeedback{devices::ComponentState::RUNNING, ""}));
  // Needed before the next make, which replaces the fixture's pointer; TearDown would then no
  // longer reach this component.
  zcam->setEnabled(false);

  auto marshall = make<MarshallViscaControllerComponent>();
  marshall->setSettings(MarshallViscaControllerSettingsRecord::of(
      MarshallViscaControllerSettings(block.host(2), std::nullopt, 100, 1.0)));
  marshall->setEnabled(true);
  scheduler.runDue();
  ASSERT_TRUE(marshall->getController());
  // Marshall talks to the same fake camera, whose ids it has no name for. The controller exists
  // all the same, so an unnamed model does not prevent a connection.
  EXPECT_EQ(marshall->getController()->getState()->getModelName(), "Unknown model");
}

}  // namespace
}  // namespace tavo::components

namespace tavo::components {
namespace {

// Needs no camera and no fixture: frames are passed in by hand with their times, and the socket is
// there only because the services require one.
TEST(ObsbotComponentTest, FramesAreLookedAtEvery3SecondsAtMost) {
  ptz::visca::ViscaSocket socket{{.bindAddress = "127.0.0.1", .port = 0}};
  runtime::VirtualTimeScheduler scheduler;
  live::testing::RecordingGUIUpdateService gui;
  auto component =
      std::make_shared<ObsbotViscaControllerComponent>(ViscaComponentServices{.socket = socket,
                                                                              .guiUpdates = gui,
                                                                              .stopwatch = scheduler.clock(),
                                                                              .worker = scheduler,
                                                                              .scheduler = scheduler});
  // Frame times are in nanoseconds.
  constexpr std::int64_t kSecond = 1'000'000'000;
  component->checkFrame(1920, 1080, 4 * kSecond);
  EXPECT_TRUE(component->isPortrait());
  component->checkFrame(1080, 1920, 6 * kSecond);  // too soon
  EXPECT_TRUE(component->isPortrait());
  // One nanosecond more than 3 seconds after the frame at 4 s, so this one counts. It comes only
  // about 1 second after the ignored frame at 6 s, which shows that an ignored frame does not
  // restart the wait.
  component->checkFrame(1080, 1920, 7 * kSecond + 1);
  EXPECT_FALSE(component->isPortrait());
}

}  // namespace
}  // namespace tavo::components
