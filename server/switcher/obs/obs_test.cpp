/*
 * Checks the OBS driver against a fake OBS on the local machine, after tests of the address, the
 * login digest and the output states that need no connection. The fixture's tests drive an
 * OBSSwitcher: they connect it to a fake, call it or let the fake send events, and compare the
 * picture, the updates counted and the lines logged. Events are handled on another thread, so the
 * tests wait for a log line or a state before they look at what depends on it. The last two tests
 * use the websocket client alone, to reach requests that stay pending.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "devices/testing/log_capture.h"
#include "runtime/scheduled_thread_pool.h"
#include "switcher/obs/obs_switcher.h"
#include "switcher/obs/obs_websocket.h"
#include "switcher/switcher_errors.h"
#include "testing/eventually.h"
#include "testing/fake_obs_switcher.h"

namespace tavo::switcher::obs {
namespace {

using Json = nlohmann::json;
using Strings = std::vector<std::string>;
using tavo::testing::eventually;

OBSProperties props(std::string host, std::optional<int> port, std::string password = "") {
  OBSProperties p;
  p.host = std::move(host);
  p.port = port;
  p.password = std::move(password);
  return p;
}

// Good hosts are trimmed, put into ASCII form and, for IPv6, set in brackets unless they have
// them: "::1" and "[::1]" both end up as "[::1]". Ports 1 and 65535 pass, while their neighbours 0
// and 65536 fail below.
TEST(OBSAddressTest, HostsArePunycodedAndChecked) {
  struct Good {
    const char* host;
    int port;
    const char* uri;
  };
  const Good good[] = {
      {"  obs.local ", 4455, "ws://obs.local:4455/"},
      {"b\xC3\xBC"
       "cher.example",
       1, "ws://xn--bcher-kva.example:1/"},
      {"::1", 65535, "ws://[::1]:65535/"},
      {"[::1]", 4455, "ws://[::1]:4455/"},
      {"192.168.1.20", 4455, "ws://192.168.1.20:4455/"},
  };
  for (const auto& [host, port, uri] : good) EXPECT_EQ(buildWebSocketUri(props(host, port)).uri(), uri) << host;

  struct Bad {
    OBSProperties properties;
    const char* message;
  };
  // The host is quoted as given, so " a/b" keeps its space in the message. "my obs" and "[::zz]"
  // get past the check for illegal characters and fail only as parts of a URI.
  const Bad bad[] = {
      {props("", 4455), "OBS host must not be null/blank"},
      {props("  ", 4455), "OBS host must not be null/blank"},
      {props("obs", std::nullopt), "OBS port must not be null"},
      {props("obs", 0), "OBS port out of range: 0"},
      {props("obs", 65536), "OBS port out of range: 65536"},
      {props(" a/b", 4455), "OBS host contains illegal characters:  a/b"},
      {props("user@obs", 4455), "OBS host contains illegal characters: user@obs"},
      {props("obs?x", 4455), "OBS host contains illegal characters: obs?x"},
      {props("obs#x", 4455), "OBS host contains illegal characters: obs#x"},
      {props("my obs", 4455), "Invalid OBS websocket URI components (host/port)"},
      {props("[::zz]", 4455), "Invalid OBS websocket URI components (host/port)"},
  };
  for (const auto& [properties, message] : bad) {
    try {
      buildWebSocketUri(properties);
      ADD_FAILURE() << message;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, std::string(message).size()), message);
    }
  }
}

// A digest needs a password that is not blank and both challenge and salt. When one of them is
// missing, or authentication is null, the result is empty.
TEST(OBSAuthenticationTest, TheProtocolsSaltedDigest) {
  Json hello = {{"authentication",
                 {{"challenge", "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY="},
                  {"salt", "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI="}}}};
  EXPECT_EQ(computeAuthIfNeeded("supersecretpassword", hello), "1Cg894QEH+6ULERZ82Ej/tvhbmqhc8+rD8vB+5bpMn7=");
  EXPECT_EQ(computeAuthIfNeeded("  ", hello), std::nullopt);
  EXPECT_EQ(computeAuthIfNeeded("pw", Json{{"rpcVersion", 1}}), std::nullopt);
  EXPECT_EQ(computeAuthIfNeeded("pw", Json{{"authentication", nullptr}}), std::nullopt);
  EXPECT_EQ(computeAuthIfNeeded("pw", Json{{"authentication", {{"salt", "s"}}}}), std::nullopt);
}

TEST(OBSOutputStateTest, OutputStatesMapPerOutput) {
  struct Case {
    const char* state;
    SwitcherRecordingState recording;
    SwitcherStreamingState streaming;
  };
  const Case cases[] = {
      {"OBS_WEBSOCKET_OUTPUT_STARTING", SwitcherRecordingState::RECORDING, SwitcherStreamingState::CONNECTING},
      {"OBS_WEBSOCKET_OUTPUT_STARTED", SwitcherRecordingState::RECORDING, SwitcherStreamingState::STREAMING},
      {"OBS_WEBSOCKET_OUTPUT_ACTIVE", SwitcherRecordingState::RECORDING, SwitcherStreamingState::STREAMING},
      {"OBS_WEBSOCKET_OUTPUT_STOPPING", SwitcherRecordingState::STOPPING, SwitcherStreamingState::STOPPING},
      {"OBS_WEBSOCKET_OUTPUT_STOPPED", SwitcherRecordingState::IDLE, SwitcherStreamingState::IDLE},
      {"OBS_WEBSOCKET_OUTPUT_PAUSED", SwitcherRecordingState::UNKNOWN, SwitcherStreamingState::UNKNOWN},
      {"UNKNOWN", SwitcherRecordingState::UNKNOWN, SwitcherStreamingState::UNKNOWN},
  };
  for (const auto& [state, recording, streaming] : cases) {
    EXPECT_EQ(mapOutputStateToRecording(state), recording) << state;
    EXPECT_EQ(mapOutputStateToStreaming(state), streaming) << state;
  }
}

// Gives each test a fresh switcher with its listeners set and a counter of its updates.
// configure() has to come before connect(), which reads the properties.
class OBSSwitcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    obs_.init();
    subscription_ = obs_.getUpdateStream().subscribe([this](const SwitcherUpdate&) { ++signals_; });
  }

  void configure(const tavo::testing::FakeOBSSwitcher& fake, std::string password = "") {
    obs_.setProperties(std::make_shared<OBSProperties>(props("127.0.0.1", fake.port(), std::move(password))));
  }

  // The requests the fake received, by type, in order.
  static Strings requestTypes(const tavo::testing::FakeOBSSwitcher& fake) {
    Strings types;
    for (const auto& message : fake.messages()) {
      // Opcode 6 is a request in obs-websocket 5; the client's Identify message, opcode 1, is left
      // out. A message without an opcode reads as -1 and is skipped.
      if (message.value("op", -1) == 6) types.push_back(message["d"]["requestType"]);
    }
    return types;
  }

  // Members are destroyed in reverse order, so obs_ goes while the scheduler and the I/O it was
  // built on, and the log capture, still exist.
  devices::testing::LogCapture log_;
  runtime::ScheduledThreadPool scheduler_{{.name = "obs-test", .threads = 2}};
  SwitcherIo io_;
  OBSSwitcher obs_{scheduler_, false, io_};
  std::atomic<int> signals_{0};
  runtime::Subscription subscription_;
};

// Walks one session through: login with a password, the picture read on connect, a cut, a refused
// cut, a preview without studio mode and the disconnect. The order counts, as later checks build
// on Scene 2 being live.
TEST_F(OBSSwitcherTest, LogsInReadsThePictureAndCutsByScene) {
  tavo::testing::FakeOBSSwitcher fake({.password = "supersecretpassword"});
  configure(fake, "supersecretpassword");
  obs_.connect();
  EXPECT_EQ(obs_.getConnectionStatus(), ConnectionStatus::CONNECTED);
  auto lines = fake.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], R"({"op":1,"d":{"rpcVersion":1,"authentication":"1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=",)"
                      R"("eventSubscriptions":32767}})");
  // GetCurrentPreviewScene is missing because studio mode is off: the preview refresh stops after
  // asking for the mode.
  EXPECT_EQ(requestTypes(fake), (Strings{"GetSceneList", "GetCurrentProgramScene", "GetStudioModeEnabled",
                                         "GetRecordStatus", "GetStreamStatus"}));
  EXPECT_EQ(obs_.getKnownInputs(),
            (std::vector<SwitcherInput>{{"Scene 1", "Scene 1"}, {"Scene 2", "Scene 2"}, {"Scene 3", "Scene 3"}}));
  EXPECT_EQ(obs_.getLiveInputs(LiveMode::PROGRAM), Strings{"Scene 1"});
  EXPECT_TRUE(obs_.getLiveInputs(LiveMode::PREVIEW).empty());
  EXPECT_EQ(obs_.getRecordingState(), SwitcherRecordingState::IDLE);
  EXPECT_EQ(obs_.getModelInfo(), (ModelInfo{"OBS", 0}));

  obs_.setLiveMode("Scene 2", LiveMode::PROGRAM);
  EXPECT_EQ(obs_.getLiveInputs(LiveMode::PROGRAM), Strings{"Scene 2"});
  auto request = fake.messages().back();
  EXPECT_EQ(request["d"]["requestType"], "SetCurrentProgramScene");
  EXPECT_EQ(request["d"]["requestData"], (Json{{"sceneName", "Scene 2"}}));
  EXPECT_EQ(request["d"]["requestId"].get<std::string>().size(), 36u);

  // OBS decides which scenes exist, and the caller learns that it refused.
  EXPECT_ANY_THROW(obs_.setLiveMode("Scene 9", LiveMode::PROGRAM));
  EXPECT_TRUE(log_.contains("Failed to set scene (PROGRAM) to Scene 9"));
  EXPECT_TRUE(log_.contains("code=600"));
  EXPECT_EQ(obs_.getLiveInputs(LiveMode::PROGRAM), Strings{"Scene 2"});

  // Without studio mode there is no preview to set. OBS's announcement of Scene 2 arrives on the event thread;
  // its update must have passed before counting.
  ASSERT_TRUE(eventually([&] { return log_.contains("Current program scene changed: Scene 2"); }));
  // Waits until the counter has stood still for three looks in a row, 50 ms apart; a change sets
  // quiet back to 0. Otherwise a late update could be counted against the preview call below.
  int before = signals_;
  for (int quiet = 0; quiet < 3;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int now = signals_;
    quiet = now == before ? quiet + 1 : 0;
    before = now;
  }
  auto sent = fake.lines().size();
  obs_.setLiveMode("Scene 3", LiveMode::PREVIEW);
  EXPECT_EQ(requestTypes(fake).back(), "GetStudioModeEnabled");
  // The one line more is the question about studio mode: no scene was sent, and the counter shows
  // that no update went out.
  EXPECT_EQ(fake.lines().size(), sent + 1);
  EXPECT_EQ(signals_, before);

  for (const auto& line : log_.lines()) {
    EXPECT_EQ(line.find("supersecretpassword"), std::string::npos) << line;
    EXPECT_EQ(line.find("1Ct943GAT"), std::string::npos) << line;
  }
  obs_.disconnect();
  EXPECT_EQ(obs_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  EXPECT_TRUE(obs_.getLiveInputs(LiveMode::PROGRAM).empty());
  EXPECT_THROW(obs_.setLiveMode("Scene 1", LiveMode::PROGRAM), NotConnectedError);
}

// The request id differs at each try, so a text holding it would never repeat. This checks that
// the errors thrown leave it out and that each of the three log messages appears once for five
// refusals, then once more when a success ends the run.
TEST_F(OBSSwitcherTest, ARefusalThatRepeatsIsLoggedOnceAndReadsTheSameEachTime) {
  tavo::testing::FakeOBSSwitcher fake;
  configure(fake);
  obs_.connect();
  log_.clear();
  const std::string refusal =
      "OBS request failed: requestType=SetCurrentProgramScene, code=600, comment=No source was found by the name of "
      "`Scene 9`.";
  for (int i = 0; i < 5; ++i) {
    try {
      obs_.setLiveMode("Scene 9", LiveMode::PROGRAM);
      ADD_FAILURE() << "a refused scene was taken";
    } catch (const SwitcherTimeoutError& error) {
      ADD_FAILURE() << "a refusal was taken for silence: " << error.what();
    } catch (const SwitcherIoError& error) {
      EXPECT_EQ(error.what(), refusal);
    }
  }
  obs_.setLiveMode("Scene 2", LiveMode::PROGRAM);
  ASSERT_TRUE(eventually([&] { return log_.matching("now over").size() == 3; }));
  // The first line of each names the request; the end line says how often it came.
  auto startingWith = [&](const std::string& start) {
    Strings found;
    for (const auto& line : log_.matching(start)) {
      if (line.rfind(start, 0) == 0) found.push_back(line);
    }
    return found;
  };
  auto refused = startingWith("OBS request failed");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_NE(refused[0].find("requestId="), std::string::npos) << refused[0];
  EXPECT_EQ(refused[1], refusal + " (5 times in a row, now over)");
  auto failed = startingWith("OBS request timed out/failed");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[1], "OBS request timed out/failed: requestType=SetCurrentProgramScene, timeout=PT5S: " + refusal +
                           " (5 times in a row, now over)");
  EXPECT_EQ(startingWith("Failed to set scene"),
            (Strings{"Failed to set scene (PROGRAM) to Scene 9: " + refusal,
                     "Failed to set scene (PROGRAM) to Scene 9: " + refusal + " (5 times in a row, now over)"}));
}

// Events of one connection are handled one at a time in the order sent, which lets a later event's
// log line prove that the earlier ones were handled.
TEST_F(OBSSwitcherTest, EventsKeepThePictureInArrivalOrder) {
  tavo::testing::FakeOBSSwitcher fake;
  configure(fake);
  obs_.connect();
  EXPECT_EQ(fake.lines()[0], R"({"op":1,"d":{"rpcVersion":1,"eventSubscriptions":32767}})");
  for (int i = 1; i <= 30; ++i) fake.sendEvent("CurrentProgramSceneChanged", {{"sceneName", "S" + std::to_string(i)}});
  ASSERT_TRUE(eventually([&] { return log_.contains("Current program scene changed: S30"); }));
  EXPECT_EQ(obs_.getLiveInputs(LiveMode::PROGRAM), Strings{"S30"});

  // An event without a scene name is logged as null and leaves S30 live. SceneCreated comes last
  // as a marker: once its line is there, the three before it have been dealt with.
  fake.sendEvent("CurrentProgramSceneChanged", Json::object());
  fake.sendEvent("RecordStateChanged", {{"outputState", "OBS_WEBSOCKET_OUTPUT_STARTING"}});
  fake.sendEvent("StreamStateChanged", {{"outputState", "OBS_WEBSOCKET_OUTPUT_STARTING"}});
  fake.sendEvent("SceneCreated", {{"sceneName", "New"}});
  ASSERT_TRUE(eventually([&] { return log_.contains("Unknown switcher event: SceneCreated"); }));
  EXPECT_TRUE(log_.contains("Current program scene changed: null"));
  EXPECT_EQ(obs_.getLiveInputs(LiveMode::PROGRAM), Strings{"S30"});
  EXPECT_EQ(obs_.getRecordingState(), SwitcherRecordingState::RECORDING);
  EXPECT_EQ(obs_.getStreamingState(), SwitcherStreamingState::CONNECTING);

  // Studio mode on: the preview is asked for, not taken from the event.
  fake.setStudioMode(true);
  int before = signals_;
  fake.sendEvent("StudioModeStateChanged", {{"studioModeEnabled", true}});
  ASSERT_TRUE(eventually([&] { return obs_.getLiveInputs(LiveMode::PREVIEW) == Strings{"Scene 2"}; }));
  EXPECT_TRUE(log_.contains("OBS Studio Mode changed, refreshing preview scene: true"));
  // The event only says that the mode is on; Scene 2 comes from the fake's answer to
  // GetCurrentPreviewScene, and the whole change gives one update.
  EXPECT_TRUE(eventually([&] { return signals_ == before + 1; }));
  obs_.setLiveMode("Scene 3", LiveMode::PREVIEW);
  EXPECT_EQ(obs_.getLiveInputs(LiveMode::PREVIEW), Strings{"Scene 3"});
  fake.setStudioMode(false);
  // The mode as text in capitals is accepted too. The preview empties because the fake, switched
  // before the event, answers that studio mode is off.
  fake.sendEvent("StudioModeStateChanged", {{"studioModeEnabled", "FALSE"}});
  ASSERT_TRUE(eventually([&] { return obs_.getLiveInputs(LiveMode::PREVIEW).empty(); }));

  obs_.setRecording(false);
  EXPECT_EQ(obs_.getRecordingState(), SwitcherRecordingState::IDLE);
  EXPECT_EQ(requestTypes(fake).back(), "GetRecordStatus");
}

// The scene event goes out last and serves as the marker: when it is logged, the odd messages
// before it have been read. A message without an opcode is reported as type -1, and an answer to a
// request nobody made is passed over.
TEST_F(OBSSwitcherTest, OddMessagesAreLoggedAndChangeNothing) {
  tavo::testing::FakeOBSSwitcher fake;
  configure(fake);
  obs_.connect();
  fake.sendText(R"({"op":9,"d":{}})");
  fake.sendText(R"({"op":4,"d":{}})");
  fake.sendText(R"({"d":{}})");
  fake.sendText("not json");
  fake.sendText(R"({"op":7,"d":{"requestId":"not-ours","requestStatus":{"result":true}}})");
  fake.sendText(R"({"op":"x"})");
  fake.sendEvent("CurrentProgramSceneChanged", {{"sceneName", "After"}});
  ASSERT_TRUE(eventually([&] { return log_.contains("Current program scene changed: After"); }));
  EXPECT_TRUE(log_.contains("Unrecognized OBS message type: 9"));
  EXPECT_TRUE(log_.contains("Unrecognized OBS message type: 4"));
  EXPECT_TRUE(log_.contains("Unrecognized OBS message type: -1"));
  EXPECT_EQ(log_.matching("Failed to parse OBS message").size(), 2u);
  EXPECT_EQ(obs_.getConnectionStatus(), ConnectionStatus::CONNECTED);
}

// Three ways to fail: a wrong password, a port out of range, and a port where the fake no longer
// listens. The second is a mistake in the properties and keeps its std::invalid_argument; the
// others are I/O errors.
TEST_F(OBSSwitcherTest, FailedConnects) {
  {
    tavo::testing::FakeOBSSwitcher fake({.password = "right"});
    configure(fake, "wrong");
    try {
      obs_.connect();
      ADD_FAILURE() << "wrong password accepted";
    } catch (const SwitcherIoError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Failed to connect to OBS", 0), 0u) << error.what();
    }
    EXPECT_EQ(obs_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  }
  obs_.setProperties(std::make_shared<OBSProperties>(props("127.0.0.1", 0)));
  int before = signals_;
  EXPECT_THROW(obs_.connect(), std::invalid_argument);
  EXPECT_EQ(obs_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
  // One update for RECONNECT and one for DISCONNECTED, even when the address is refused.
  EXPECT_EQ(signals_, before + 2);

  // Taken from a fake that is gone at the end of the block, so that the port is a valid one with
  // nothing behind it.
  std::uint16_t port = 0;
  {
    tavo::testing::FakeOBSSwitcher gone;
    port = gone.port();
  }
  obs_.setProperties(std::make_shared<OBSProperties>(props("127.0.0.1", port)));
  EXPECT_THROW(obs_.connect(), SwitcherIoError);
}

// The fake accepts the socket but does not answer Identify, so connect() sits out the
// identification timeout, which can take up to the 10 s of kIdentifyTimeout.
TEST_F(OBSSwitcherTest, AnOBSThatNeverIdentifiesIsGivenUpOn) {
  tavo::testing::FakeOBSSwitcher fake({.password = "", .answerIdentify = false});
  configure(fake);
  try {
    obs_.connect();
    ADD_FAILURE() << "connected without identification";
  } catch (const SwitcherTimeoutError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Failed to connect to OBS", 0), 0u);
  }
  EXPECT_EQ(obs_.getConnectionStatus(), ConnectionStatus::DISCONNECTED);
}

TEST_F(OBSSwitcherTest, AConnectReplacesTheEarlierSocket) {
  tavo::testing::FakeOBSSwitcher fake;
  configure(fake);
  obs_.connect();
  obs_.connect();
  EXPECT_EQ(fake.connections(), 2);
  // Leaves time for a late close of the first socket to be noticed; it must not turn the new
  // connection to DISCONNECTED.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(obs_.getConnectionStatus(), ConnectionStatus::CONNECTED);
  obs_.setLiveMode("Scene 3", LiveMode::PROGRAM);
  EXPECT_EQ(obs_.getLiveInputs(LiveMode::PROGRAM), Strings{"Scene 3"});
}

// A request is refused at once without a socket, but may be sent before identification. The fake's
// silence keeps it pending, and close() then fails both it and the identification, rather than
// leave a caller waiting for the timeout.
TEST(OBSWebsocketTest, RequestsNeedASocketAndCloseFailsWhatIsPending) {
  runtime::ScheduledThreadPool scheduler({.name = "obs-ws-test", .threads = 1});
  SwitcherIo io;
  auto client = OBSWebsocket::create(io, scheduler);
  EXPECT_THROW(client->request("GetVersion"), NotConnectedError);
  tavo::testing::FakeOBSSwitcher fake({.password = "", .answerIdentify = false});
  auto identified = client->connect(props("127.0.0.1", fake.port()));
  ASSERT_TRUE(fake.awaitLines(1));
  // Not identified: the fake answers no request, so it stays pending until the close.
  auto pending = client->request("GetVersion");
  ASSERT_TRUE(fake.awaitLines(2));
  client->close();
  try {
    pending.get(std::chrono::seconds(5));
    ADD_FAILURE() << "pending request succeeded";
  } catch (const SwitcherIoError& error) {
    EXPECT_STREQ(error.what(), "Closed");
  }
  EXPECT_TRUE(identified.waitFor(std::chrono::seconds(5)));
  EXPECT_TRUE(identified.hasError());
  EXPECT_THROW(client->request("SetCurrentProgramScene"), NotConnectedError) << "a request after the socket went";
}

// Here the other side ends the connection, so the error has to tell that from the "Closed" of the
// client's own close().
TEST(OBSWebsocketTest, ARequestWaitingWhenOBSGoesSaysTheConnectionEnded) {
  runtime::ScheduledThreadPool scheduler({.name = "obs-ws-test", .threads = 1});
  SwitcherIo io;
  auto client = OBSWebsocket::create(io, scheduler);
  auto fake = std::make_unique<tavo::testing::FakeOBSSwitcher>(
      tavo::testing::FakeOBSSwitcher::Options{.password = "", .answerIdentify = false});
  auto identified = client->connect(props("127.0.0.1", fake->port()));
  ASSERT_TRUE(fake->awaitLines(1));
  auto pending = client->request("SetCurrentProgramScene");
  ASSERT_TRUE(fake->awaitLines(2));
  fake.reset();
  try {
    pending.get(std::chrono::seconds(5));
    ADD_FAILURE() << "pending request succeeded";
  } catch (const SwitcherIoError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("The connection to OBS ended before it answered: ", 0), 0u)
        << error.what();
  }
  client->close();
}

}  // namespace
}  // namespace tavo::switcher::obs
