/*
 * Exercises the Sony VISCA component and its settings record against fake cameras on loopback
 * addresses. The settings tests need no fixture; the others share one whose single virtual-time
 * scheduler serves as both worker and scheduler, so enabling, polling and reconnecting move on
 * only when a test calls runDue or advanceBy. A typical test stores settings, enables the
 * component, runs the due tasks and then reads the feedback, the controller, the captured log or
 * the recorded GUI updates. The cameras can be silenced by script to play a lost or absent device.
 */
#include "components/controllers/visca/sony_visca_controller_component.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/udp.hpp>
#include <thread>

#include "components/device_core.h"
#include "devices/testing/log_capture.h"
#include "live/testing/recording_gui_update_service.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "ptz/visca/sony/sony_visca_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_visca_camera.h"

namespace tavo::components {

namespace {

using namespace std::chrono_literals;
using ptz::ConnectionState;
using tavo::testing::FakeViscaCamera;
using Settings = SonyViscaControllerSettings;

// Each row feeds raw arguments and lists what the getters must return. The rows sit on the edges:
// a zoom factor of exactly 0.1 falls back to 1.0 while 0.11 is kept, 7.0 is capped at 5.0, and a
// return speed of 0.0 is raised to 0.01 while 2.5 is lowered to 1.0.
TEST(SonyViscaControllerSettingsTest, TheConstructorNormalisesEveryValue) {
  struct Case {
    std::int32_t minFocal, maxFocal;
    double zoomFactor;
    std::int32_t interval;
    std::optional<double> returnSpeed;
    std::int32_t expectedMin, expectedMax;
    double expectedFactor;
    std::int32_t expectedInterval;
    double expectedReturnSpeed;
  };
  for (const auto& c : std::vector<Case>{{0, -3, 0.1, 0, std::nullopt, 28, 135, 1.0, 500, 1.0},
                                         {35, 128, 0.11, 100, 0.0, 35, 128, 0.11, 100, 0.01},
                                         {28, 135, 7.0, -5, 2.5, 28, 135, 5.0, 500, 1.0},
                                         {28, 135, 0.5, 250, 0.5, 28, 135, 0.5, 250, 0.5}}) {
    Settings settings("cam", std::nullopt, c.minFocal, c.maxFocal, c.zoomFactor, c.interval, c.returnSpeed);
    EXPECT_EQ(settings.minFocalLength(), c.expectedMin);
    EXPECT_EQ(settings.maxFocalLength(), c.expectedMax);
    EXPECT_EQ(settings.zoomSpeedFactor(), c.expectedFactor);
    EXPECT_EQ(settings.stateUpdateIntervalMillis(), c.expectedInterval);
    EXPECT_EQ(settings.returnToHomeSpeed(), c.expectedReturnSpeed);
  }
  // Both focal lengths are valid on their own, so neither takes a default and 50 against 40
  // reaches the range check. A try block is used instead of EXPECT_THROW because the exact message
  // is checked too; ADD_FAILURE is reached only if nothing was thrown.
  try {
    Settings refused("cam", std::nullopt, 50, 40, 1.0, 500, 1.0);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The minimum focal length must be less than the maximum focal length.");
  }
}

TEST(SonyViscaControllerSettingsTest, JsonTextAndDefaults) {
  auto defaults = SonyViscaControllerComponent::defaults();
  EXPECT_EQ(defaults->toString(),
            "SonyViscaControllerSettings[host=, home=null, minFocalLength=28, maxFocalLength=135, zoomSpeedFactor=1.0, "
            "stateUpdateIntervalMillis=500, returnToHomeSpeed=1.0]");
  // Only three components are present, so the rest show what reading does with absent ones.
  auto read = SonyViscaControllerSettingsRecord::fromJson(
      {{"host", "10.0.0.9"}, {"home", {{"pan", 0.1}, {"tilt", 0.2}, {"fov", 1.0}}}, {"zoomSpeedFactor", 0.5}});
  EXPECT_EQ(read->record().host(), "10.0.0.9");
  EXPECT_EQ(read->record().home(), geometry::PTZPosition(0.1, 0.2, 1.0));
  EXPECT_EQ(read->record().returnToHomeSpeed(), 1.0);  // absent
  EXPECT_EQ(read->record().stateUpdateIntervalMillis(), 500);
  // Writing the record and reading it back must give an equal one, including the home position and
  // the values filled in for absent components.
  EXPECT_TRUE(read->equals(*SonyViscaControllerSettingsRecord::fromJson(read->toJson())));
  // The maximum is absent and ends up as 135, so a minimum of 200 fails the range check: reading
  // JSON goes through the same refusal as the constructor.
  EXPECT_THROW(SonyViscaControllerSettingsRecord::fromJson({{"minFocalLength", 200}}), std::invalid_argument);
}

// Answers a fixed table of names, as a name server would.
class TableResolver final : public net::HostResolver {
 public:
  // The IPv6 address comes first for camera.test, so a component that simply took the first answer
  // would fail on the IPv4 socket. Names outside the table throw, which stands for a failed
  // lookup.
  std::vector<boost::asio::ip::address> resolve(const std::string& host) override {
    if (host == "camera.test") return {boost::asio::ip::make_address("fd00::7"), address};
    if (host == "ipv6.test") return {boost::asio::ip::make_address("fd00::7")};
    throw std::runtime_error("unknown name " + host);
  }
  // Filled in by SetUp, since the camera's loopback address is known only once the fixture's block
  // exists.
  boost::asio::ip::address address;
};

// A Sony VISCA component on a fake BRC-X400 (.2 of this process's loopback block), its enabling and the
// controller's tasks on virtual time.
class SonyViscaComponentTest : public ::testing::Test {
 protected:
  // The socket is opened before the camera is made, because it was configured with port 0 and the
  // camera has to listen on the port the socket really got: a VISCA host carries no port of its
  // own.
  void SetUp() override {
    socket.init();
    camera = std::make_unique<FakeViscaCamera>(FakeViscaCamera::Options{
        .address = block.host(2), .port = socket.port(), .vendorId = 0x0001, .modelId = 0x051C});
    resolver->address = boost::asio::ip::make_address(block.host(2));
  }
  // The component goes first, while the camera and the socket it talks through still exist.
  void TearDown() override {
    component.reset();
    camera->close();
    socket.close();
  }
  // The services hold references to the socket, the scheduler and the GUI recorder, so whatever is
  // passed as the socket must outlive the component. Passing the scheduler as worker too is what
  // makes enabling wait for runDue.
  std::shared_ptr<SonyViscaControllerComponent> make(ptz::visca::ViscaSocket& on) {
    return std::make_shared<SonyViscaControllerComponent>(ViscaComponentServices{.socket = on,
                                                                                 .guiUpdates = gui,
                                                                                 .stopwatch = scheduler.clock(),
                                                                                 .worker = scheduler,
                                                                                 .scheduler = scheduler,
                                                                                 .resolver = resolver});
  }
  // Stores a whole new record, so each call also puts the home back to none and the return speed
  // back to 1.0. On an enabled component this goes through the settings-change path.
  void configure(std::optional<std::string> host, double zoomFactor = 1.0) {
    component->setSettings(
        SonyViscaControllerSettingsRecord::of(Settings(std::move(host), std::nullopt, 28, 135, zoomFactor, 100, 1.0)));
  }
  // Null while the component has no controller, or if it has one of another type.
  std::shared_ptr<ptz::visca::sony::SonyViscaPTZController> controller() const {
    return std::dynamic_pointer_cast<ptz::visca::sony::SonyViscaPTZController>(component->getController());
  }

  // Members are initialised in the order they are declared, and that order matters here: the
  // socket binds to an address of the block, and the component is built from the socket,
  // scheduler, GUI recorder and resolver above it.
  ptz::visca::testing::LoopbackBlock block;
  ptz::visca::ViscaSocket socket{{.bindAddress = block.host(1), .port = 0}};
  runtime::VirtualTimeScheduler scheduler;
  live::testing::RecordingGUIUpdateService gui;
  std::shared_ptr<TableResolver> resolver = std::make_shared<TableResolver>();
  std::unique_ptr<FakeViscaCamera> camera;
  std::shared_ptr<SonyViscaControllerComponent> component = make(socket);
  devices::testing::LogCapture log;
};

// Never having answered is not a lost connection: the feedback says the camera does not answer until it does.
TEST_F(SonyViscaComponentTest, ACameraThatNeverAnsweredIsNotShownAsLost) {
  configure(block.host(2));
  // Silenced before the enable, so that not even the first request is answered.
  camera->setScript({.silent = true});
  component->setEnabled(true);
  scheduler.runDue();
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Camera is not responding"}));
  scheduler.advanceBy(2500ms);
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Camera is not responding"}));
  // An empty script makes the camera answer again. The component must recover by itself within the
  // next 2.5 s of virtual time, without being disabled and enabled.
  camera->setScript({});
  scheduler.advanceBy(2500ms);
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
}

TEST_F(SonyViscaComponentTest, EnablingConnectsAndTheFeedbackFollowsTheCamera) {
  configure(block.host(2));
  component->setEnabled(true);
  // The enable has only been queued at this point; runDue below carries it out.
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::LOADING, "Connecting..."}));
  EXPECT_FALSE(component->isEnabled());
  scheduler.runDue();
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  ASSERT_TRUE(controller());
  EXPECT_EQ(controller()->getState()->getModelName(), "Sony BRC-X400");
  EXPECT_EQ(component->getEnabledHost(), block.host(2));
  // The text before the slash is the name that was looked up, so it is empty for a literal
  // address.
  EXPECT_TRUE(log.contains("Resolved host " + block.host(2) + " to /" + block.host(2)));

  // This camera has answered before, so its silence is reported as a lost connection and not as a
  // camera that is not responding.
  camera->setScript({.silent = true});
  scheduler.advanceBy(6s);
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Connection lost"}));
  camera->setScript({});
  scheduler.advanceBy(2500ms);
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));

  component->setEnabled(false);
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  EXPECT_FALSE(component->getController());
  EXPECT_EQ(component->getEnabledHost(), block.host(2));  // kept
}

TEST_F(SonyViscaComponentTest, NamesResolveAndUnknownOnesFailTheEnable) {
  configure("camera.test");
  component->setEnabled(true);
  scheduler.runDue();
  // The resolver offered fd00::7 first; the log shows that the IPv4 address behind it was chosen.
  EXPECT_TRUE(log.contains("Resolved host camera.test to camera.test/" + block.host(2)));
  EXPECT_TRUE(component->isEnabled());
  component->setEnabled(false);

  // A v4-mapped IPv6 address, bare or in brackets, is the IPv4 camera: it goes out over the IPv4 socket.
  for (const auto& host : {"::ffff:" + block.host(2), "[::ffff:" + block.host(2) + "]"}) {
    configure(host);
    component->setEnabled(true);
    scheduler.runDue();
    EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""})) << host;
    // The host is logged as it was typed, the address in its plain IPv4 form.
    EXPECT_TRUE(log.contains("Resolved host " + host + " to /" + block.host(2))) << host;
    component->setEnabled(false);
  }

  // A typing error, and a port stored before hosts were checked: each named, the port as the cause, and only a
  // port. An address the IPv4 socket cannot send to, and the socket's own address, say so instead of leaving
  // the camera "not responding".
  const std::string ipv4Only = ", and the VISCA socket (visca.bind-address " + block.host(1) + ") speaks IPv4 only";
  // Pairs of a host and the reason expected for it. The same reason must appear in the feedback,
  // after a fixed prefix, and in the log.
  const std::pair<std::string, std::string> unknown[] = {
      {"nowhere.test", "The host nowhere.test cannot be found"},
      {"[fe80::zz]", "The host [fe80::zz] cannot be found"},
      {"fe80::zz", "The host fe80::zz cannot be found"},
      {block.host(2) + ":5999", "The host " + block.host(2) +
                                    ":5999 cannot be found: a VISCA host takes no port, every VISCA camera is "
                                    "reached on the port set by visca.port"},
      {"::1", "The host ::1 is an IPv6 address" + ipv4Only},
      {"[::1]", "The host [::1] is an IPv6 address" + ipv4Only},
      {"ipv6.test", "The host ipv6.test has no IPv4 address" + ipv4Only},
      {block.host(1), "The host " + block.host(1) + " is this server's own VISCA socket: set the camera's address"},
      {"::ffff:0.0.0.0", "The host ::ffff:0.0.0.0 is no camera's address: it stands for every address of this server"}};
  for (const auto& [host, reason] : unknown) {
    SCOPED_TRACE(host);
    configure(host);
    component->setEnabled(true);
    scheduler.runDue();
    EXPECT_FALSE(component->isEnabled());
    // Not OFF: the user asked for the camera and should see why there is none.
    EXPECT_EQ(component->getFeedback(),
              (ComponentFeedback{ComponentState::ERROR, "Could not connect to the camera: " + reason}));
    // The component was built on its own, without a device, hence the null in the text.
    EXPECT_TRUE(log.contains("Failed to enable controller component on device null: " + reason));
    component->setEnabled(false);  // taken back: off again
    EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  }
}

// No host is no camera: the enable asks for one and nothing is sent, so the socket never hears itself.
TEST_F(SonyViscaComponentTest, WithoutAHostTheEnableAsksForOne) {
  // The component is enabled with its default settings, as configure is not called.
  component->setEnabled(true);
  scheduler.runDue();
  EXPECT_FALSE(controller());
  EXPECT_EQ(component->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR,
                               "Could not connect to the camera: No host is set: set sonyViscaController.host to the "
                               "camera's address"}));
  // The missing host is refused before any lookup, so no resolved address is logged.
  EXPECT_FALSE(log.contains("Resolved host"));
}

// A host that could not be found is mended by setting one that can: the change enables the camera, as it would
// rebuild a running one.
TEST_F(SonyViscaComponentTest, AHostChangeRetriesAnEnableThatFailed) {
  // The table resolver does not know this name, so the lookup throws and no controller is built.
  configure("first.invalid");
  component->setEnabled(true);
  scheduler.runDue();
  ASSERT_EQ(component->getFeedback().state, ComponentState::ERROR);
  // No second setEnabled call is made: storing the new host is enough to queue the retry.
  configure(block.host(2));
  scheduler.runDue();
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  ASSERT_TRUE(controller());
  EXPECT_EQ(controller()->getAddress().ip.to_string(), block.host(2));
}

TEST_F(SonyViscaComponentTest, SettingsReachARunningControllerInPlaceUnlessTheHostChanges) {
  configure(block.host(2), 0.5);
  component->setEnabled(true);
  scheduler.runDue();
  auto first = controller();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->getZoomSpeedFactor(), 0.5);

  // The host stays the same while the home, zoom factor and return speed change. The pointer
  // comparison below proves that the controller was kept and not rebuilt with the new values.
  component->setSettings(SonyViscaControllerSettingsRecord::of(
      Settings(block.host(2), geometry::PTZPosition(0.1, 0, 1), 28, 135, 2.0, 900, 0.3)));
  EXPECT_EQ(controller(), first);
  EXPECT_EQ(first->getZoomSpeedFactor(), 2.0);
  EXPECT_EQ(first->getHomePosition(), geometry::PTZPosition(0.1, 0, 1));
  EXPECT_EQ(first->getReturnToHomeSpeed(), 0.3);

  // A second camera with another model id, on the same port at another address, so the model name
  // shows which camera the rebuilt controller reached.
  auto third = std::make_unique<FakeViscaCamera>(
      FakeViscaCamera::Options{.address = block.host(3), .port = socket.port(), .vendorId = 0x0001, .modelId = 0x051E});
  configure(block.host(3));
  scheduler.runDue();
  ASSERT_TRUE(controller());
  EXPECT_NE(controller(), first);
  EXPECT_EQ(controller()->getState()->getModelName(), "Sony ILME-FR7/FR7K");
  // Released here and not left to TearDown, because the camera it is connected to is local to this
  // test.
  component.reset();
  third->close();
}

TEST_F(SonyViscaComponentTest, AHeldPortFailsTheEnableWithANotification) {
  // Another program holds the address and port the VISCA socket wants.
  int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The system picks a free port, which getsockname reads back below.
  address.sin_port = 0;
  ::inet_pton(AF_INET, block.host(5).c_str(), &address.sin_addr);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  // Asks for exactly the address and port already bound above. The port is converted from network
  // byte order.
  ptz::visca::ViscaSocket blocked({.bindAddress = block.host(5), .port = ntohs(address.sin_port)});
  // Replaces the fixture's component with one on the blocked socket.
  component = make(blocked);

  configure(block.host(2));
  component->setEnabled(true);
  scheduler.runDue();
  EXPECT_FALSE(component->isEnabled());
  EXPECT_EQ(
      component->getFeedback(),
      (ComponentFeedback{ComponentState::ERROR, "Could not connect to the camera: Failed to open socket for Visca"}));
  // The feedback carries the short reason, while the GUI gets the longer advice, and gets it
  // exactly once.
  auto updates = gui.take();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].type, live::GUIUpdateType::ERROR);
  EXPECT_EQ(updates[0].message, ViscaControllerComponent::kSocketErrorMessage);
  EXPECT_TRUE(log.contains("Failed to open socket for Visca"));
  // The blocked socket is local and would be destroyed before TearDown runs, so the component that
  // refers to it has to go first.
  component.reset();
  ::close(holder);
}

}  // namespace
}  // namespace tavo::components
