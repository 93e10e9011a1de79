/*
 * Pins down the exact request texts, the handling of echoes and query replies, the model support
 * rules, and how a command runs against a scripted client. Most tests feed reply text straight
 * into receiveResponse() and then look at the getters and the captured log, so no client is
 * involved. The tests near the end go through execute() instead, to cover sending once, lazy
 * subscription and errors. Log texts are compared word for word in many cases, so rewording a
 * warning means changing the expectation here too.
 */
#include "ptz/panasonic/commands/panasonic_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "devices/testing/log_capture.h"
#include "ptz/panasonic/scripted_panasonic_client.h"

namespace tavo::ptz::panasonic::commands {
namespace {

using devices::testing::LogCapture;
using test_support::Answer;
using test_support::ScriptedPanasonicClient;
using test_support::SentCommand;
using Endpoint = PanasonicPTZCommandEndpoint;
using Model = PanasonicPTZModel;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Compares complete strings, so padding, letter case, field order and radix are all covered at
// once.
TEST(PanasonicCommandsTest, RequestTextsAndEndpoints) {
  struct Case {
    // Held through the base class, so the overrides are called the way a client of the interface
    // would call them.
    std::shared_ptr<PanasonicPTZCommand> command;
    const char* text;
    Endpoint endpoint;
  };
  // The values are picked to show the encoding: gain 8 needs a leading zero, 44 is 2 * 16 + 12 and
  // so 2C, and pan 53905 is D291 in hex. Drive speeds 5 and 7 show decimal padding.
  const Case cases[] = {
      {std::make_shared<GetAutoFocusCommand>(), "#D1", Endpoint::PTZ},
      {std::make_shared<GetGainCommand>(), "QGU", Endpoint::CAM},
      {std::make_shared<GetInstallPositionCommand>(), "#INS", Endpoint::PTZ},
      {std::make_shared<GetModelNumberCommand>(), "QID", Endpoint::CAM},
      {std::make_shared<GetPanTiltPositionCommand>(), "#APC", Endpoint::PTZ},
      {std::make_shared<GetPanTiltZoomFocusIrisConvenienceCommand>(), "#PTV", Endpoint::PTZ},
      {std::make_shared<GetZoomPositionCommand>(), "#GZ", Endpoint::PTZ},
      {std::make_shared<SetAutoFocusCommand>(true), "#D11", Endpoint::PTZ},
      {std::make_shared<SetAutoFocusCommand>(false), "#D10", Endpoint::PTZ},
      {std::make_shared<SetGainCommand>(8), "OGU:08", Endpoint::CAM},
      {std::make_shared<SetGainCommand>(44), "OGU:2C", Endpoint::CAM},
      {std::make_shared<SetPTSpeedModeCommand>(), "OSJ:2D:0", Endpoint::CAM},
      {std::make_shared<SetPanTiltPositionCommand>(32768, 32768), "#APC80008000", Endpoint::PTZ},
      {std::make_shared<SetPanTiltPositionWithSpeedCommand>(53905, 32768, 29, PresetSpeedTable::FAST),
       "#APSD29180001D2", Endpoint::PTZ},
      {std::make_shared<SetPanTiltPositionWithSpeedCommand>(53905, 32768, 20, PresetSpeedTable::SLOW),
       "#APSD2918000140", Endpoint::PTZ},
      {std::make_shared<SetPanTiltSpeedCommand>(50, 50), "#PTS5050", Endpoint::PTZ},
      {std::make_shared<SetPanTiltSpeedCommand>(5, 99), "#PTS0599", Endpoint::PTZ},
      {std::make_shared<SetZoomCompensationCommand>(false), "#SWZ0", Endpoint::PTZ},
      {std::make_shared<SetZoomCompensationCommand>(true), "#SWZ1", Endpoint::PTZ},
      {std::make_shared<SetZoomPositionCommand>(1365), "#AXZ555", Endpoint::PTZ},
      {std::make_shared<SetZoomPositionCommand>(4095), "#AXZFFF", Endpoint::PTZ},
      {std::make_shared<SetZoomSpeedCommand>(7), "#Z07", Endpoint::PTZ},
      {std::make_shared<SetZoomSpeedCommand>(50), "#Z50", Endpoint::PTZ},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.command->getCommand(), c.text);
    // The request text is added to the message, as the endpoint alone would not tell which row
    // failed.
    EXPECT_EQ(c.command->getEndpoint(), c.endpoint) << c.text;
  }
}

// What a control command logs for a reply: the warning it must log (empty: none at all).
TEST(PanasonicCommandsTest, ControlCommandsCheckTheEcho) {
  struct Case {
    // A factory rather than an object, so each row is checked on a command that has handled no
    // reply before.
    std::function<std::shared_ptr<PanasonicPTZCommand>()> make;
    const char* reply;
    const char* warning;
  };
  // Shared by the rows that vary only the reply; 32768 is 8000 in hex.
  auto pt = [] { return std::make_shared<SetPanTiltPositionCommand>(32768, 32768); };
  auto compensationOff = [] { return std::make_shared<SetZoomCompensationCommand>(false); };
  // The rows cover matching echoes, differing values, wrong prefix, wrong length and unreadable
  // digits. Lower-case hex such as "d29180001d2" must match as well, since only the prefix is
  // case-sensitive. "sWZ7" is accepted silently because it contradicts neither state.
  const Case cases[] = {
      {pt, "aPC80008000", ""},
      {pt, "aPC80008000\r\n", ""},
      {pt, "aPC80008001",
       "Received different pan and tilt values than sent. Sent 32768/32768, received 32768/32769."},
      {pt, "APC80008000", "Received unexpected response to pan/tilt command: APC80008000"},
      {pt, "aPC8000800", "Received unexpected response to pan/tilt command: aPC8000800"},
      {pt, "aPC8000X000", "Received unexpected response to pan/tilt command (NumberFormatException): aPC8000X000"},
      {pt, "ER1:#APC80008000", "Received unexpected response to pan/tilt command: ER1:#APC80008000"},
      {[] { return std::make_shared<SetPanTiltPositionWithSpeedCommand>(53905, 32768, 29, PresetSpeedTable::FAST); },
       "aPSD29180001D1", "Received different values than sent. Sent 53905/32768/29/2, received 53905/32768/29/1."},
      {[] { return std::make_shared<SetPanTiltPositionWithSpeedCommand>(53905, 32768, 29, PresetSpeedTable::FAST); },
       "aPSd29180001d2", ""},
      {[] { return std::make_shared<SetPanTiltSpeedCommand>(5, 99); }, "pTS0598",
       "Received different pan and tilt speeds than sent. Sent 5/99, received 5/98."},
      {[] { return std::make_shared<SetPanTiltSpeedCommand>(5, 99); }, "pTS05x9",
       "Received unexpected response to pan/tilt command (NumberFormatException): pTS05x9"},
      {[] { return std::make_shared<SetZoomPositionCommand>(1445); }, "axz5a5", ""},
      {[] { return std::make_shared<SetZoomPositionCommand>(1445); }, "axz5a6",
       "Received different zoom position than sent. Sent 1445, received 1446."},
      {[] { return std::make_shared<SetZoomSpeedCommand>(7); }, "zS08",
       "Received different zoom speed than sent. Sent 7, received 8."},
      {[] { return std::make_shared<SetZoomSpeedCommand>(7); }, "ZS07", "Received unexpected response to zoom command: ZS07"},
      {compensationOff, "sWZ0", ""},
      {compensationOff, "sWZ7", ""},
      {compensationOff, "sWZ1", "Received different zoom compensation state than sent. Sent false, received 1."},
      {compensationOff, "sWZx",
       "Received unexpected response to zoom compensation command (NumberFormatException): sWZx"},
      {[] { return std::make_shared<SetAutoFocusCommand>(true); }, "d10",
       "Received different autofocus value than sent. Sent true, received false."},
      {[] { return std::make_shared<SetAutoFocusCommand>(true); }, "d11", ""},
      {[] { return std::make_shared<SetAutoFocusCommand>(true); }, "x",
       "Received unexpected response to set autofocus command. Command: #D11 Response: x"},
      {[] { return std::make_shared<SetGainCommand>(44); }, "OGU:2C", ""},
      {[] { return std::make_shared<SetGainCommand>(44); }, "OGU 2D",
       "Received different gain value than sent. Sent 44, received 45."},
      {[] { return std::make_shared<SetGainCommand>(44); }, "ER1:OGU",
       "Received unexpected response to set gain command. Command: OGU:2C Response: ER1:OGU"},
      {[] { return std::make_shared<SetPTSpeedModeCommand>(); }, "ER1:anything", ""},
  };
  for (const auto& c : cases) {
    // Created inside the loop so that lines from earlier rows cannot satisfy or spoil the check of
    // this one.
    LogCapture log;
    c.make()->receiveResponse(c.reply);
    if (*c.warning) {
      // ElementsAre demands exactly this one line, so a second warning for the same reply would
      // fail too.
      EXPECT_THAT(log.lines(), ElementsAre(c.warning)) << c.reply;
    } else {
      EXPECT_THAT(log.lines(), IsEmpty()) << c.reply;
    }
  }
}

// Covers the numeric queries: good replies, unreadable fields, wrong lengths, and what the getters
// show after each.
TEST(PanasonicCommandsTest, QueriesParseTheirReplies) {
  LogCapture log;
  auto ptv = std::make_shared<GetPanTiltZoomFocusIrisConvenienceCommand>();
  // Splits into pan 8000, tilt 8000, zoom 555, focus 000 and iris 000; 8000 hex is 32768 and 555
  // hex is 1365.
  ptv->receiveResponse("pTV80008000555000000");
  EXPECT_EQ(ptv->getPan(), 32768);
  EXPECT_EQ(ptv->getTilt(), 32768);
  EXPECT_EQ(ptv->getZoom(), 1365);
  EXPECT_TRUE(ptv->isRecognised());
  EXPECT_THAT(log.lines(), IsEmpty());

  // A bad focus field keeps what was read before it, but the reply does not count as a read.
  auto badFocus = std::make_shared<GetPanTiltZoomFocusIrisConvenienceCommand>();
  badFocus->receiveResponse("pTV80008000555XYZ000");
  EXPECT_EQ(badFocus->getZoom(), 1365);
  EXPECT_FALSE(badFocus->isRecognised());
  EXPECT_TRUE(log.contains("Received unexpected response to pan/tilt query command (NumberFormatException): "
                           "pTV80008000555XYZ000"));

  // One character too short, one too long, and an error reply. The first two hold readable pan
  // digits, yet nothing may be stored because the length check comes before any parsing.
  for (const char* wrongLength : {"pTV8000800055500000", "pTV800080005550000000", "ER1:#PTV"}) {
    auto command = std::make_shared<GetPanTiltZoomFocusIrisConvenienceCommand>();
    command->receiveResponse(wrongLength);
    EXPECT_EQ(command->getPan(), 0);
    EXPECT_EQ(command->getZoom(), 0);
    EXPECT_FALSE(command->isRecognised());
  }
  EXPECT_TRUE(log.contains("Received unexpected response to Get Pan/Tilt/Zoom/Focus/Iris query command: ER1:#PTV"));

  auto apc = std::make_shared<GetPanTiltPositionCommand>();
  // The leading blank and the newline must be trimmed before the length check, and hex digits may
  // mix upper and lower case.
  apc->receiveResponse(" aPC2D09d2f5\n");
  EXPECT_EQ(apc->getPan(), 0x2D09);
  EXPECT_EQ(apc->getTilt(), 0xD2F5);
  EXPECT_TRUE(apc->isRecognised());

  auto gz = std::make_shared<GetZoomPositionCommand>();
  gz->receiveResponse("gz5a5");
  // 5a5 hex is 5 * 256 + 10 * 16 + 5 = 1445.
  EXPECT_EQ(gz->getZoom(), 1445);

  auto gain = std::make_shared<GetGainCommand>();
  gain->receiveResponse("OGU:1F");
  // 1F hex is 16 + 15 = 31.
  EXPECT_EQ(gain->getGain(), 31);
  EXPECT_TRUE(gain->hasGain());
  auto badGain = std::make_shared<GetGainCommand>();
  badGain->receiveResponse("OGU:ZZ");
  EXPECT_EQ(badGain->getGain(), 0);
  // getGain() returns 0 here as it would for a real gain of 0, so only hasGain() shows that
  // nothing was read.
  EXPECT_FALSE(badGain->hasGain());
  EXPECT_TRUE(log.contains("Received unexpected response to get gain command (NumberFormatException): OGU:ZZ"));
}

TEST(PanasonicCommandsTest, AutoFocusInstallPositionAndModelQueries) {
  // Autofocus has no "unknown" result, so each row states both the value and whether a warning is
  // due.
  struct FocusCase {
    const char* reply;
    bool autoFocus;
    bool warns;
  };
  // "d1x" has the right prefix and length and therefore reads as off without a warning, while "d1"
  // is too short and is reported.
  for (const auto& c : {FocusCase{"d11", true, false}, FocusCase{"d10", false, false}, FocusCase{"d1x", false, false},
                        FocusCase{"d1", false, true}}) {
    LogCapture log;
    auto command = std::make_shared<GetAutoFocusCommand>();
    command->receiveResponse(c.reply);
    EXPECT_EQ(command->isAutoFocus(), c.autoFocus) << c.reply;
    // Looks only for the fixed start of the message; the reply itself follows it in the log line.
    EXPECT_EQ(log.contains("Received unexpected response to get autofocus command: "), c.warns) << c.reply;
  }

  struct InstallCase {
    const char* reply;
    InstallPosition position;
    // Only the end of the expected line, so a row can give just the reply or the whole message.
    const char* warning;
  };
  // An unknown digit, a non-digit and a short reply must all fall back to DESKTOP and be reported.
  for (const auto& c : {InstallCase{"iNS1", InstallPosition::HANGING, ""},
                        InstallCase{"iNS0", InstallPosition::DESKTOP, ""},
                        InstallCase{"iNS2", InstallPosition::DESKTOP, "iNS2"},
                        InstallCase{"iNSx", InstallPosition::DESKTOP, "iNSx"},
                        InstallCase{"iNS", InstallPosition::DESKTOP,
                                    "Received unexpected response to install position query command: iNS"}}) {
    LogCapture log;
    auto command = std::make_shared<GetInstallPositionCommand>();
    // Shows that the position is none before a reply, so the DESKTOP seen later comes from the
    // handler.
    EXPECT_FALSE(command->getInstallPosition());
    command->receiveResponse(c.reply);
    EXPECT_EQ(command->getInstallPosition(), c.position) << c.reply;
    if (*c.warning) {
      // ASSERT stops the test here if the log is empty; the next line would otherwise index into
      // an empty list.
      ASSERT_EQ(log.lines().size(), 1u) << c.reply;
      EXPECT_TRUE(log.lines()[0].ends_with(c.warning)) << log.lines()[0];
    } else {
      EXPECT_THAT(log.lines(), IsEmpty());
    }
  }

  struct ModelCase {
    const char* reply;
    Model model;
    const char* warning;
  };
  // "AW-UE150W" shows that a known name followed by more text is no match. "OID:" passes the
  // prefix check but leaves an empty name, so it is reported as an unknown model and not as an
  // unexpected reply.
  for (const auto& c : {ModelCase{"OID:AW-UE150", Model::AW_UE150, ""},
                        ModelCase{"OID:AW-UE155\r\n", Model::AW_UE155, ""},
                        ModelCase{"OID:AK-UB300", Model::AK_UB300, ""},
                        ModelCase{"OID:AW-UE150W", Model::DEFAULT,
                                  "Received unknown model type. Response: OID:AW-UE150W"},
                        ModelCase{"OID:", Model::DEFAULT, "Received unknown model type. Response: OID:"},
                        ModelCase{"ER1:QID", Model::DEFAULT,
                                  "Received unexpected response to model number query command: ER1:QID"}}) {
    LogCapture log;
    auto command = std::make_shared<GetModelNumberCommand>();
    command->receiveResponse(c.reply);
    // Compares the optional with a plain model, which also proves that it is set: an empty
    // optional equals no value.
    EXPECT_EQ(command->getModel(), c.model) << c.reply;
    if (*c.warning) {
      EXPECT_THAT(log.lines(), ElementsAre(c.warning));
    } else {
      EXPECT_THAT(log.lines(), IsEmpty());
    }
  }
}

// Checks the three support rules side by side, including models that get their answer from a
// reference model.
TEST(PanasonicCommandsTest, ModelSupport) {
  struct Case {
    Model model;
    bool separateQuery;
    bool combinedQuery;
    bool moveWithSpeed;
  };
  // AW_UE100 and AW_HE145 behave like AW_UE150, AW_UE40 and AW_UE80 take both position queries,
  // and AK_UB300 takes neither. AW_UR100 can only be asked separately, although its name is close
  // to AW_UE100.
  const Case cases[] = {
      {Model::DEFAULT, true, false, false},   {Model::AW_HE40, true, false, false},
      {Model::AW_HE42, true, false, false},   {Model::AW_UE100, false, true, true},
      {Model::AW_UE150, false, true, true},   {Model::AW_HE145, false, true, true},
      {Model::AK_UB300, false, false, false}, {Model::AW_UE40, true, true, false},
      {Model::AW_UE80, true, true, false},    {Model::AW_UE70, true, false, true},
      {Model::AW_UN70, true, false, true},    {Model::AW_HE130, true, false, true},
      {Model::AW_HR140, true, false, true},   {Model::AW_UR100, true, false, false},
  };
  for (const auto& c : cases) {
    // The model name is printed on failure because each row consists of bare booleans.
    EXPECT_EQ(GetPanTiltPositionCommand::isSupported(c.model), c.separateQuery) << nameOf(c.model);
    EXPECT_EQ(GetPanTiltZoomFocusIrisConvenienceCommand::isSupported(c.model), c.combinedQuery) << nameOf(c.model);
    EXPECT_EQ(SetPanTiltPositionWithSpeedCommand::isSupported(c.model), c.moveWithSpeed) << nameOf(c.model);
  }
}

// Equality and hash must depend on the arguments alone, so that a command already sent can be
// compared with a newly built one.
TEST(PanasonicCommandsTest, SettingsCompareByTheirArguments) {
  ScriptedPanasonicClient client;
  auto spent = std::make_shared<SetZoomPositionCommand>(1365);
  // get() waits for the execution to finish, so the command is spent before it is compared.
  spent->execute(client).first().get();
  EXPECT_TRUE(spent->isExecuted());
  EXPECT_EQ(*spent, SetZoomPositionCommand(1365));
  EXPECT_EQ(spent->hashCode(), SetZoomPositionCommand(1365).hashCode());
  // Neighbouring raw values are different settings; there is no tolerance.
  EXPECT_FALSE(SetZoomPositionCommand(1365) == SetZoomPositionCommand(1366));
  // The numbers are the same and only the speed table differs, which must be enough to make them
  // unequal.
  EXPECT_FALSE(SetPanTiltPositionWithSpeedCommand(1, 2, 3, PresetSpeedTable::FAST) ==
               SetPanTiltPositionWithSpeedCommand(1, 2, 3, PresetSpeedTable::SLOW));
  // Swapping pan and tilt must change the hash, which a plain sum of the two would not do.
  EXPECT_NE(SetPanTiltSpeedCommand(1, 2).hashCode(), SetPanTiltSpeedCommand(2, 1).hashCode());
  // A zoom position and a zoom speed of the same number are different types and never compare.
  static_assert(!std::equality_comparable_with<SetZoomPositionCommand, SetZoomSpeedCommand>);
}

// Runs commands through execute() and checks what reaches the client: how often, to which endpoint
// and with which arguments.
TEST(PanasonicCommandsTest, ExecuteSendsOnceToItsEndpointWithResOne) {
  // Answers by request text, so one client can serve both the position and the model query.
  ScriptedPanasonicClient client([](const SentCommand& sent) {
    return Answer::reply(sent.cmd == "#APC" ? "aPC80018002" : "OID:AW-HE40");
  });
  auto query = std::make_shared<GetPanTiltPositionCommand>();
  // first() takes the reply text from the stream and get() waits for it; by then the command has
  // parsed the reply too.
  auto reply = query->execute(client).first().get();
  EXPECT_EQ(reply, "aPC80018002");
  // 8001 hex, and different from the tilt 8002, so mixed-up fields would show.
  EXPECT_EQ(query->getPan(), 0x8001);
  // Spent: completes without text, sends nothing and does not parse again.
  EXPECT_EQ(query->execute(client).first().get(), std::nullopt);

  auto model = std::make_shared<GetModelNumberCommand>();
  EXPECT_EQ(model->execute(client).first().get(), "OID:AW-HE40");
  auto sent = client.sent();
  // Three executions but two requests: the repeated position query added none. ASSERT also guards
  // the indexing below.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].endpoint, Endpoint::PTZ);
  EXPECT_EQ(sent[0].res, 1);
  EXPECT_EQ(sent[1].endpoint, Endpoint::CAM);
  EXPECT_EQ(sent[1].cmd, "QID");

  // Nothing leaves before subscription.
  auto lazy = std::make_shared<GetZoomPositionCommand>();
  // The stream is created but never subscribed to, so the count of sent requests must stay at two.
  auto stream = lazy->execute(client);
  EXPECT_EQ(client.sent().size(), 2u);
}

// Separates two sources of failure: an exception thrown while handling the reply, and a request
// that fails before there is a reply.
TEST(PanasonicCommandsTest, AnErrorOfTheReplyCheckFailsTheExecution) {
  // A minimal command for this test alone; the commands under test log bad replies instead of
  // throwing.
  struct Throwing final : PanasonicPTZCommand {
    std::string getCommand() const override { return "#X"; }
    PanasonicPTZCommandEndpoint getEndpoint() const override { return Endpoint::PTZ; }
    void receiveResponse(const std::string&) override { throw std::logic_error("bad reply"); }
  };
  ScriptedPanasonicClient client;
  auto command = std::make_shared<Throwing>();
  // The exception must reach the caller with its own type, not be swallowed or wrapped in another
  // one.
  EXPECT_THROW(command->execute(client).first().get(), std::logic_error);

  // Every request to this client fails, so no reply text ever reaches the query.
  ScriptedPanasonicClient failing([](const SentCommand&) { return Answer::fail("no camera"); });
  auto query = std::make_shared<GetZoomPositionCommand>();
  EXPECT_THROW(query->execute(failing).first().get(), std::runtime_error);
  // Still the initial value, since a failed request gives the parser nothing to read.
  EXPECT_EQ(query->getZoom(), 0);
}

}  // namespace
}  // namespace tavo::ptz::panasonic::commands
