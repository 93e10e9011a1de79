/*
 * Runs the real Application on a loopback port with a temporary data folder and checks how it
 * answers requests it cannot fulfil. The fixture starts the server, stops it to write faces
 * straight into its database, then starts it again and keeps the ids that the tests need. The
 * tests send requests through call, with expand putting those ids in place of the placeholders.
 * The first two look at statuses and reasons; the others also read the lists and settings back, to
 * see what is stored. Where a test writes rows itself, it stops the server, closes its own
 * database and starts the server again before it sends more requests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "db/database.h"
#include "db/device_repository.h"
#include "db/entity_store.h"
#include "db/face_id_repository.h"
#include "db/preset_repository.h"
#include "db/project_repository.h"
#include "http/test_server.h"
#include "rest/testing/rest_answers.h"
#include "testing/eventually.h"

namespace tavo::app {
namespace {

using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using rest::testing::Answer;

// What a client gets back for what it got wrong, over every resource of the real server: a refusal always says
// what was wrong in its body, and no fault of the client is answered as a fault of the server.
class RestRefusalsAppTest : public ::testing::Test {
 protected:
  // The faces go in between two runs: the server is stopped while storeFaces writes, and the run
  // that the tests talk to finds the rows already in the database.
  void SetUp() override {
    startServer();
    server_->stop();
    storeFaces();
    startServer();
    // Both ids come from the server's answers, so no test depends on how rows are numbered. An
    // answer without an id makes this throw, which fails the test here instead of sending the
    // cases with id 0.
    bareDevice_ = call(verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
    activeProject_ = call(verb::get, "/api/projects/active").parsed()["id"].get<std::int64_t>();
  }

  // Also used for a restart: dir_ stays the same, so what an earlier run stored is there for the
  // next. The client goes first because it was made for the previous server's port, and the new
  // one comes last because the port is asked of a server that has started.
  void startServer() {
    client_.reset();
    // On a restart, emplace destroys the previous Application before it builds the new one, so two
    // of them are never alive on the same folder.
    server_.emplace(rest::testing::loopbackServerConfiguration(dir_.path()));
    server_->start();
    client_.emplace(server_->httpPort());
  }

  // Needs startServer to have run, as client_ is empty until then.
  Answer call(verb method, const std::string& target, std::string body = "") {
    return rest::testing::call(*client_, method, target, std::move(body));
  }

  // The server's database, opened beside it (or after it stopped) as another writer would.
  std::unique_ptr<db::Database> openDatabase() {
    db::DatabaseSettings settings;
    // This has to be the server's own database in the same folder; with another path the rows
    // would be written, but the server would not show them.
    settings.path = dir_.path() / "database";
    settings.userDataFolder = dir_.path().string();
    settings.backupAtStart = false;
    // A task handed to this callback runs at once on the calling thread and is finished when the
    // callback returns, so no executor has to outlive the test's database.
    return db::Database::open(settings, [](std::function<void()> task) { task(); });
  }

  // One face with a preview image and one without, stored as face recognition would have.
  void storeFaces() {
    // The entity store is built on the database and the repository on the store. Locals are
    // destroyed in reverse order, so the database closes last, and it is closed by the time SetUp
    // starts the server again.
    auto database = openDatabase();
    db::EntityStore entities(database->transactions(), database->sequences());
    db::FaceIdRepository repository(entities);
    // Ada is persisted before Bob, and a later test expects Ada as the first entry of the
    // persistent faces.
    for (bool withImage : {true, false}) {
      db::FaceIdEntity face;
      face.setName(withImage ? "Ada" : "Bob");
      // The tests look for these faces under /api/faces/persistent, so they are stored as not
      // temporary.
      face.setTemporary(false);
      if (withImage) {
        face.addEmbeddingAndPreviewImage(std::vector<float>{0.25f, 0.5f},
                                         db::FaceImage(db::Bytes{0xFF, 0xD8, 0xFF, 0xD9}));
      }
      // The lambda holds face by reference, so the id that the face has after persist can be read
      // from it below.
      database->transactions().inTransaction([&] { repository.persist(face); });
      (withImage ? face_ : faceWithoutImage_) = *face.getId();
    }
  }

  // "{d}" is the bare device, "{p}" the active project, "{f}" a face with an image, "{g}" one without.
  std::string expand(std::string text) const {
    // Each placeholder is three characters long, which the replacement below counts on; a longer
    // one would leave its tail in the text. With bareDevice_ at 7, "/api/devices/{d}/add" becomes
    // "/api/devices/7/add". JSON bodies such as {"name":5} pass unchanged, since a quote follows
    // their brace.
    const std::pair<const char*, std::int64_t> names[] = {
        {"{d}", bareDevice_}, {"{p}", activeProject_}, {"{f}", face_}, {"{g}", faceWithoutImage_}};
    for (const auto& [name, value] : names) {
      // The search starts again from the front after each replacement, so repeated placeholders
      // are covered: with face_ at 4, "/api/faces/{f}/merge/{f}" first becomes
      // "/api/faces/4/merge/{f}" and then "/api/faces/4/merge/4". It ends because the digits put
      // in never contain a placeholder.
      for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
        text.replace(at, 3, std::to_string(value));
      }
    }
    return text;
  }

  // Declared before the server and the client so that it is destroyed after them: the folder must
  // outlast the server that works in it.
  http::testing::TempDir dir_;
  std::optional<Application> server_;
  std::optional<http::testing::TestClient> client_;
  // This id and the three below are 0 until SetUp has filled them, so expand gives useful targets
  // only inside a test body.
  std::int64_t bareDevice_ = 0;
  std::int64_t activeProject_ = 0;
  std::int64_t face_ = 0;
  std::int64_t faceWithoutImage_ = 0;
};

// One request and the status it must get. The target may hold placeholders in each table; the body
// is expanded only by the first test, while the UTF-8 test sends it as written.
struct Refusal {
  verb method;
  std::string target;
  std::string body;
  int status;
};

// 256 characters, a length that the project, face and device cases expect to be refused as a name.
const std::string kLongName(256, 'n');
const std::string kPresets = "/api/projects/active/presets";

// The rows tell two kinds of refusal apart. A path that leads to nothing, such as /api/devices/abc
// or /api/devices/99999, is 404, while an unusable body or query, such as "[]" where an object is
// due, is 400. A device that exists but lacks the part addressed is also 400, as with
// /api/devices/{d}/controller.
TEST_F(RestRefusalsAppTest, EveryResourceSaysWhatWasWrongAndNoneAnswersAServerFault) {
  // Some rows fix which check comes first. Preset 99999 is 404 with a proper body but 400 with
  // "[]", so the body is judged before the preset is looked up. On the bare device
  // tracker/limit/SIDEWAYS is 404 and tracker/limit/TOP is 400, so the word in the path is judged
  // before the missing tracker. The rows share one server and run in this order: if the active
  // project were really deleted, the preset rows after it would meet a different state.
  const Refusal cases[] = {
      // Projects.
      {verb::post, "/api/projects/create", "", 400},
      {verb::post, "/api/projects/create?name=" + kLongName, "", 400},
      {verb::post, "/api/projects/create?name=%ff", "", 400},
      {verb::put, "/api/projects/load", "", 400},
      {verb::put, "/api/projects/load?id=abc", "", 400},
      {verb::put, "/api/projects/load?id=99999999", "", 404},
      {verb::put, "/api/projects/active", "", 400},
      {verb::put, "/api/projects/active", "[]", 400},
      {verb::put, "/api/projects/active", R"({"name":5})", 400},
      {verb::put, "/api/projects/active", R"({"name":")" + kLongName + R"("})", 400},
      {verb::put, "/api/projects/active", "{\"name\":\"\xff\"}", 400},
      {verb::put, "/api/projects/abc", "{}", 404},
      {verb::put, "/api/projects/99999999", "{}", 404},
      {verb::put, "/api/projects/{p}", R"("text")", 400},
      {verb::delete_, "/api/projects/abc", "", 404},
      {verb::delete_, "/api/projects/99999999", "", 404},
      {verb::delete_, "/api/projects/{p}", "", 400},
      // Presets of the active project.
      {verb::post, kPresets + "/add", "", 400},
      {verb::post, kPresets + "/add", "[]", 400},
      {verb::post, kPresets + "/add", R"({"name":7})", 400},
      {verb::post, kPresets + "/add", R"({"name":"Stage","commands":"none"})", 400},
      {verb::post, kPresets + "/add", R"({"name":"Stage","commands":[{"type":"NOPE"}]})", 400},
      {verb::post, kPresets + "/add", R"({"name":"Stage","previewBase64":"!!"})", 400},
      {verb::post, kPresets + "/add", R"({"name":"Stage","metadata":{"a":1}})", 400},
      {verb::put, kPresets + "/abc", R"({"name":"Stage"})", 404},
      {verb::put, kPresets + "/99999", R"({"name":"Stage"})", 404},
      {verb::put, kPresets + "/99999", "[]", 400},
      {verb::delete_, kPresets + "/abc", "", 404},
      {verb::delete_, kPresets + "/99999", "", 404},
      {verb::post, kPresets + "/capture/abc", "", 404},
      {verb::post, kPresets + "/capture/99999", "", 404},
      {verb::post, kPresets + "/capture/{d}", "", 400},
      {verb::post, kPresets + "/abc/overwrite", "", 404},
      {verb::post, kPresets + "/99999/overwrite", "", 404},
      {verb::post, kPresets + "/quick-edit/protection/abc", "", 404},
      {verb::post, kPresets + "/quick-edit/protection/99999", "", 404},
      {verb::delete_, kPresets + "/quick-edit/protection/no-uuid", "", 400},
      {verb::post, kPresets + "/abc/play", "", 404},
      {verb::post, kPresets + "/99999/play", "", 404},
      {verb::post, kPresets + "/99999/play?speed=fast", "", 400},
      {verb::post, kPresets + "/99999/play?speed=nan", "", 400},
      {verb::post, kPresets + "/reapply/abc", "", 404},
      {verb::post, kPresets + "/reapply/{d}", "", 400},
      {verb::post, kPresets + "/playRandom", "", 400},
      {verb::post, kPresets + "/playRandom?metadataRequired=a=b&includedDeviceIds=x", "", 400},
      {verb::post, kPresets + "/playRandom?metadataRequired=oops&includedDeviceIds={d}", "", 400},
      {verb::post, kPresets + "/playRandom?metadataRequired=a=b&includedDeviceIds={d}&numberOfDevicesToMove=many", "",
       400},
      // Faces.
      {verb::get, "/api/faces/abc/img", "", 404},
      {verb::get, "/api/faces/99999/img", "", 404},
      {verb::get, "/api/faces/{g}/img", "", 404},
      {verb::get, "/api/faces/abc/embeddings", "", 404},
      {verb::get, "/api/faces/99999/embeddings", "", 404},
      {verb::post, "/api/faces/abc?newName=Ada", "", 404},
      {verb::post, "/api/faces/99999?newName=Ada", "", 404},
      {verb::post, "/api/faces/{f}", "", 400},
      {verb::post, "/api/faces/{f}?newName=" + kLongName, "", 400},
      {verb::post, "/api/faces/{f}?newName=%ff%fe", "", 400},
      {verb::delete_, "/api/faces/abc", "", 404},
      {verb::delete_, "/api/faces/99999", "", 404},
      {verb::post, "/api/faces/abc/merge/{f}", "", 404},
      {verb::post, "/api/faces/{f}/merge/xyz", "", 404},
      {verb::post, "/api/faces/{f}/merge/99999", "", 404},
      {verb::post, "/api/faces/{f}/merge/{f}", "", 400},
      // Automatic cutting.
      {verb::put, "/api/autocut/config", "", 400},
      {verb::put, "/api/autocut/config", "[]", 400},
      {verb::put, "/api/autocut/config", R"({"style":"NOPE"})", 400},
      {verb::put, "/api/autocut/config", R"({"style":5})", 400},
      {verb::post, "/api/autocut/overrideDominantSpeaker?audioDeviceId=abc&override=true", "", 400},
      {verb::post, "/api/autocut/overrideDominantSpeaker?override=true", "", 400},
      {verb::post, "/api/autocut/overrideDominantSpeaker?override=true&audioDeviceId=99999", "", 404},
      {verb::post, "/api/autocut/overrideDominantSpeaker?override=true&audioDeviceId={d}", "", 400},
      // Configuration.
      {verb::post, "/api/config/credentials", "[]", 400},
      {verb::post, "/api/config/credentials", R"({"username":5,"password":"x"})", 400},
      {verb::post, "/api/config/flags/NOPE/true", "", 404},
      {verb::post, "/api/config/shotsize", "", 400},
      {verb::post, "/api/config/shotsize?diagonal=0.3", "", 400},
      {verb::post, "/api/config/shotsize?size=HUGE&diagonal=0.3", "", 400},
      {verb::post, "/api/config/shotsize?size=MEDIUM", "", 400},
      {verb::post, "/api/config/shotsize?size=MEDIUM&diagonal=abc", "", 400},
      {verb::post, "/api/config/shotsize?size=MEDIUM&diagonal=nan", "", 400},
      {verb::post, "/api/config/shotsize?size=MEDIUM&diagonal=inf", "", 400},
      {verb::post, "/api/config/shotsize?size=MEDIUM&diagonal=-1", "", 400},
      {verb::post, "/api/config/shotsize?size=MEDIUM&diagonal=0", "", 400},
      {verb::post, "/api/config/shotsize?size=MEDIUM&diagonal=1e39", "", 400},
      {verb::post, "/api/config/general-settings", "", 400},
      {verb::post, "/api/config/general-settings", "[]", 400},
      {verb::post, "/api/config/general-settings", R"({"horseDetectionScoreThreshold":"high"})", 400},
      {verb::post, "/api/config/general-settings", R"({"horseDetectionScoreThreshold":"NaN"})", 400},
      {verb::post, "/api/config/general-settings", R"({"horseDetectionScoreThreshold":-5})", 400},
      {verb::post, "/api/config/general-settings", R"({"horseDetectionScoreThreshold":1e39})", 400},
      {verb::put, "/api/config/onnx", "", 400},
      {verb::put, "/api/config/onnx", "[]", 400},
      {verb::put, "/api/config/onnx",
       R"({"globalInterOpNumThreads":"two","globalIntraOpNumThreads":0,"allowSpinning":true,"provider":"CPU"})", 400},
      // The switcher.
      {verb::post, "/api/switcher/config", "", 400},
      {verb::post, "/api/switcher/config", "[]", 400},
      {verb::post, "/api/switcher/config", R"({"driver":"nope"})", 400},
      {verb::post, "/api/switcher/config", R"({"driver":"SIMULATOR","properties":{"name":5}})", 400},
      {verb::post, "/api/switcher/config", R"({"driver":"V_MIX","properties":{"port":"eighty"}})", 400},
      {verb::post, "/api/switcher/config", R"({"driver":"SIMULATOR","properties":[]})", 400},
      // Calibration.
      {verb::post, "/api/ptz/calibration/start", "", 400},
      {verb::post, "/api/ptz/calibration/start?vendor=NOPE", "", 400},
      {verb::post, "/api/ptz/calibration/start?speedMode=abc", "", 400},
      {verb::post, "/api/ptz/calibration/start?speedMode=7&vendor=SONY", "", 400},
      {verb::post, "/api/ptz/calibration/start?vendor=SONY", "", 400},
      {verb::post, "/api/ptz/calibration/start?vendor=SONY&ip=127.0.0.1", "", 400},
      {verb::post, "/api/ptz/calibration/start?vendor=SONY&ip=127.0.0.1&dimension=SIDEWAYS", "", 400},
      {verb::post, "/api/ptz/calibration/start?vendor=VISCA&ip=127.0.0.1&dimension=PAN&zoom=wide", "", 400},
      {verb::post, "/api/ptz/calibration/start/dummy", "", 400},
      {verb::post, "/api/ptz/calibration/start/dummy?dimension=SIDEWAYS", "", 400},
      {verb::post, "/api/ptz/calibration/stop?index=abc", "", 400},
      {verb::post, "/api/ptz/calibration/stop?index=99", "", 404},
      {verb::get, "/api/ptz/calibration/abc", "", 404},
      {verb::get, "/api/ptz/calibration/99", "", 404},
      // The developer VISCA exchange.
      {verb::post, "/api/debug/visca/exchange", "", 400},
      {verb::post, "/api/debug/visca/exchange", "[]", 400},
      {verb::post, "/api/debug/visca/exchange", R"({"host":5,"payloadHex":"81 09 06 12 FF"})", 400},
      {verb::post, "/api/debug/visca/exchange", R"({"host":"127.0.0.1","port":52381,"payloadHex":"zz"})", 400},
      // Devices and components.
      {verb::get, "/api/devices/abc", "", 404},
      {verb::get, "/api/devices/99999", "", 404},
      {verb::put, "/api/devices/abc", "{}", 404},
      {verb::put, "/api/devices/99999", "{}", 404},
      {verb::put, "/api/devices/{d}", "", 400},
      {verb::put, "/api/devices/{d}", "[]", 400},
      {verb::put, "/api/devices/{d}", R"({"name":5})", 400},
      {verb::put, "/api/devices/{d}", R"({"name":")" + kLongName + R"("})", 400},
      {verb::put, "/api/devices/{d}", R"({"patch":"none"})", 400},
      {verb::put, "/api/devices/{d}", R"({"patch":{"headTrackingDirector":{"sensitivity":"NaN"}}})", 400},
      {verb::put, "/api/devices/{d}", R"({"patch":{"headTrackingDirector":{"sensitivity":1e39}}})", 400},
      {verb::put, "/api/devices/{d}", R"({"uninstall":"yes"})", 400},
      {verb::delete_, "/api/devices/abc", "", 404},
      {verb::delete_, "/api/devices/99999", "", 404},
      {verb::post, "/api/devices/{d}/add", "", 400},
      {verb::post, "/api/devices/{d}/add", "[]", 400},
      {verb::post, "/api/devices/{d}/add", "{}", 400},
      {verb::post, "/api/devices/{d}/add", "[5]", 400},
      {verb::post, "/api/devices/{d}/add", R"(["NOPE"])", 400},
      {verb::post, "/api/devices/abc/add", R"(["INPUT_DUMMY"])", 404},
      {verb::post, "/api/devices/99999/add", R"(["INPUT_DUMMY"])", 404},
      {verb::delete_, "/api/devices/{d}/NOPE", "", 404},
      {verb::delete_, "/api/devices/{d}/PERSON_TRACKER", "", 400},
      {verb::delete_, "/api/devices/99999/PERSON_TRACKER", "", 404},
      {verb::post, "/api/devices/{d}/NOPE/enable", "", 404},
      {verb::post, "/api/devices/{d}/PERSON_TRACKER/enable", "", 400},
      {verb::post, "/api/devices/99999/PERSON_TRACKER/enable", "", 404},
      {verb::post, "/api/devices/{d}/NOPE/disable", "", 404},
      {verb::post, "/api/devices/{d}/PERSON_TRACKER/disable", "", 400},
      {verb::post, "/api/devices/{d}/NOPE/reset", "", 404},
      {verb::post, "/api/devices/{d}/PERSON_TRACKER/reset", "", 400},
      // Camera control of a device without a controller.
      {verb::get, "/api/devices/abc/controller", "", 404},
      {verb::get, "/api/devices/99999/controller", "", 404},
      {verb::get, "/api/devices/{d}/controller", "", 400},
      {verb::post, "/api/devices/{d}/controller/control", R"({"panSpeed":0.5})", 400},
      {verb::post, "/api/devices/{d}/controller/control/direct/visca", "", 400},
      {verb::post, "/api/devices/{d}/controller/control/direct/visca", "[]", 400},
      {verb::post, "/api/devices/{d}/controller/control/direct/visca", "{}", 400},
      {verb::post, "/api/devices/{d}/controller/control/direct/visca", R"({"pan":1})", 400},
      {verb::post, "/api/devices/{d}/controller/control/direct/visca", R"({"zoom":"far"})", 400},
      {verb::post, "/api/devices/{d}/controller/control/direct/SIDE/x", "", 404},
      {verb::post, "/api/devices/{d}/controller/control/direct/PTZ/x", "", 400},
      {verb::get, "/api/devices/{d}/controller/focus", "", 400},
      {verb::put, "/api/devices/{d}/controller/focus", "", 400},
      {verb::put, "/api/devices/{d}/controller/focus", R"({"type":"NOPE"})", 400},
      {verb::put, "/api/devices/{d}/controller/home", "", 400},
      // Directors, trackers, triggers and framers that the device does not have.
      {verb::post, "/api/devices/abc/director/automove", "", 404},
      {verb::post, "/api/devices/{d}/director/automove", "", 400},
      {verb::post, "/api/devices/{d}/director/stop", "", 400},
      {verb::post, "/api/devices/{d}/director/steady/exit", "", 400},
      {verb::post, "/api/devices/{d}/director/adaptiveShotSize/exit", "", 400},
      {verb::post, "/api/devices/{d}/director/presetmove", "", 400},
      {verb::post, "/api/devices/{d}/director/limit/SIDEWAYS", "", 404},
      {verb::post, "/api/devices/{d}/director/limit/LEFT", "", 400},
      {verb::post, "/api/devices/{d}/tracker/learn", "", 400},
      {verb::post, "/api/devices/{d}/tracker/limit/SIDEWAYS", "", 404},
      {verb::post, "/api/devices/{d}/tracker/limit/TOP", "", 400},
      {verb::post, "/api/devices/{d}/tracker/target/abc", "", 404},
      {verb::post, "/api/devices/{d}/tracker/target/1", "", 400},
      {verb::post, "/api/devices/{d}/trigger/limit/SIDEWAYS", "", 404},
      {verb::post, "/api/devices/{d}/trigger/limit/TOP", "", 400},
      {verb::post, "/api/devices/{d}/framer/adjust", "", 400},
      {verb::put, "/api/devices/{d}/framer/position", "", 400},
      {verb::put, "/api/devices/{d}/framer/position", "[]", 400},
      {verb::put, "/api/devices/{d}/framer/position", R"({"x":"left","y":0})", 400},
      {verb::put, "/api/devices/{d}/framer/position", R"({"x":2,"y":0})", 400},
      {verb::get, "/api/devices/abc/input/video", "", 404},
      {verb::get, "/api/devices/{d}/input/video", "", 400},
      {verb::get, "/api/devices/99999/input/capture", "", 404},
      {verb::get, "/api/devices/{d}/input/capture", "", 400},
      // Panoramas.
      {verb::post, "/api/devices/{d}/panorama", "[]", 400},
      {verb::post, "/api/devices/{d}/panorama", R"({"coverage":"wide"})", 400},
      {verb::post, "/api/devices/{d}/panorama", R"({"fov":"NaN"})", 400},
      {verb::post, "/api/devices/99999/panorama", R"({"coverage":"SMALL","fov":"FAST"})", 404},
      {verb::get, "/api/devices/abc/panorama", "", 404},
      {verb::delete_, "/api/devices/abc/panorama", "", 404},
      {verb::get, "/api/devices/{d}/panorama/latest", "", 404},
  };
  for (const auto& c : cases) {
    const auto target = expand(c.target);
    // The checks below are the same lines for every row, so only this trace tells which request
    // failed.
    SCOPED_TRACE(std::string(http::testing::bhttp::to_string(c.method)) + " " + target + " " + c.body);
    auto answer = call(c.method, target, expand(c.body));
    // EXPECT lets the loop go on, so one wrong row does not hide those after it. The table holds
    // only 400 and 404, so a match also rules out an answer in the 500 range.
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // Only the presence of a reason is checked here; the other tests look at the wording.
    EXPECT_FALSE(answer.body.empty());
  }
}

// Here the requests are well formed and only the state of the server stands against them, which is
// why 409 is expected and not 400. The reasons are compared as whole texts, so rewording one in
// the server means changing it here too.
TEST_F(RestRefusalsAppTest, WhatClashesWithTheStateOfTheServerAnswersConflictWithItsReason) {
  ASSERT_EQ(call(verb::put, "/api/autocut/start").status, 204);
  auto again = call(verb::put, "/api/autocut/start");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body, "AutoCut is already running");
  // Stopping still has to succeed after the refused second start: the refusal must not have
  // disturbed the run that the first start began.
  EXPECT_EQ(call(verb::put, "/api/autocut/stop").status, 204);

  // The project's own switcher is set up after start-up; a mixer configured before would be replaced by it.
  ASSERT_TRUE(
      tavo::testing::eventually([&] { return call(verb::get, "/api/switcher").parsed()["type"] == "SIMULATOR"; }));
  // The 200 only says that the configuration was taken, not that a mixer was reached. The five
  // commands below then meet a switcher that is not connected and must all give the same reason.
  ASSERT_EQ(call(verb::post, "/api/switcher/config", R"({"driver":"V_MIX"})").status, 200);
  for (const char* target :
       {"/api/switcher/program/1", "/api/switcher/preview/1", "/api/switcher/recording?record=true",
        "/api/switcher/streaming?stream=true", "/api/switcher/transition"}) {
    SCOPED_TRACE(target);
    auto refused = call(verb::post, target);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.body, "Switcher is not connected");
  }
}

// Bad text comes in by three ways: percent-encoded in a query, as raw bytes in a JSON body, and
// percent-encoded in a path segment. Each must be refused with the same wording.
TEST_F(RestRefusalsAppTest, TextThatIsNotUtf8IsRefusedWhereItEntersAndNothingIsStored) {
  // The rows break UTF-8 in different ways: the bytes ff and fe never occur in it, c3 announces a
  // second byte but a quote follows, ed a0 80 would encode a surrogate, and c0 af is an overlong
  // form. A check that only looked for ff would let the last three through.
  const Refusal cases[] = {
      {verb::post, "/api/projects/create?name=%ff", "", 400},
      {verb::put, "/api/projects/{p}", "{\"name\":\"Gala\xff\"}", 400},
      {verb::post, "/api/faces/{f}?newName=%ff%fe", "", 400},
      {verb::put, "/api/devices/{d}", "{\"name\":\"Cam \xc3\"}", 400},
      {verb::post, kPresets + "/add", "{\"name\":\"\xed\xa0\x80\"}", 400},
      {verb::post, "/api/switcher/preview/%c0%af", "", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(expand(c.target));
    auto answer = call(c.method, expand(c.target), c.body);
    EXPECT_EQ(answer.status, c.status);
    // The status alone would not do, since a 400 could also come from another complaint about the
    // same request, such as a missing field.
    EXPECT_NE(answer.body.find("not valid UTF-8"), std::string::npos) << answer.body;
  }
  // What was refused left nothing behind that the lists could not write, also after a restart.
  for (int start = 0; start < 2; ++start) {
    // The first pass asks the server that refused the requests, the second the one restarted at
    // the end of the first pass. A bad name held only in memory would show in the first, one that
    // reached the database in the second.
    auto projects = call(verb::get, "/api/projects");
    // ASSERT, because the line below parses the body and an error text in its place would throw.
    ASSERT_EQ(projects.status, 200) << projects.body;
    // Only the active project may exist; had the refused create been stored, there would be two.
    EXPECT_EQ(projects.parsed().size(), 1u);
    auto faces = call(verb::get, "/api/faces/persistent");
    ASSERT_EQ(faces.status, 200) << faces.body;
    // The refused rename was aimed at this face, so it must still carry the name that storeFaces
    // gave it.
    EXPECT_EQ(faces.parsed()[0]["name"], "Ada");
    EXPECT_EQ(call(verb::get, "/api/devices").parsed()[0]["name"], "New Device") << "the device keeps its name";
    server_->stop();
    startServer();
  }
}

// Such names cannot come in through the REST interface, which refuses them, so the test writes
// them through the repositories. Reading must be more lenient than writing: one bad name in a row
// must not make the whole list fail.
TEST_F(RestRefusalsAppTest, NamesThatAnOlderVersionStoredAsBytesAreListedWithReplacements) {
  server_->stop();
  {
    // The inner block closes this database before startServer runs, so the server opens the folder
    // with the rows committed and no second writer beside it.
    auto database = openDatabase();
    db::EntityStore entities(database->transactions(), database->sequences());
    db::PresetRepository presets(entities);
    db::DeviceRepository devices(entities, presets);
    db::ProjectRepository projects(entities, devices, presets);
    db::FaceIdRepository faces(entities);
    // Both rows are written in a single transaction, the project with one invalid byte at the end
    // of its name and the face likewise.
    database->transactions().inTransaction([&] {
      db::ProjectEntity project("Gala\xff");
      projects.persistAndFlush(project);
      db::FaceIdEntity face;
      face.setName("Eve\xfe");
      face.setTemporary(false);
      faces.persist(face);
    });
  }
  startServer();
  auto projects = call(verb::get, "/api/projects");
  ASSERT_EQ(projects.status, 200) << projects.body;
  // The three bytes EF BF BD are the UTF-8 form of the replacement character U+FFFD. The stored
  // "Gala" plus ff must be listed as "Gala" plus that character, so the readable part of the name
  // survives.
  EXPECT_NE(projects.body.find("Gala\xEF\xBF\xBD"), std::string::npos) << projects.body;
  auto faces = call(verb::get, "/api/faces/persistent");
  ASSERT_EQ(faces.status, 200) << faces.body;
  EXPECT_NE(faces.body.find("Eve\xEF\xBF\xBD"), std::string::npos) << faces.body;
}

TEST_F(RestRefusalsAppTest, ImpossibleNumbersAreRefusedNamingTheFieldAndTheStoredOnesStay) {
  // Valid values go in first. Without them the reads after the loop could not tell a kept value
  // from one that was never set.
  ASSERT_EQ(call(verb::post, "/api/config/shotsize?size=MEDIUM&diagonal=0.3").status, 204);
  ASSERT_EQ(call(verb::post, "/api/config/general-settings", R"({"horseDetectionScoreThreshold":0.55})").status, 204);
  struct Case {
    std::string target;
    std::string body;
    // The name that must appear in the answer, so that a client learns which of its values was
    // wrong.
    std::string field;
  };
  // 1e39 is an ordinary double but lies beyond the largest float, about 3.4e38, so it would turn
  // into infinity if it were narrowed unchecked. The others are not numbers, not finite, zero or
  // negative.
  const Case cases[] = {
      {"/api/config/shotsize?size=MEDIUM&diagonal=nan", "", "diagonal"},
      {"/api/config/shotsize?size=MEDIUM&diagonal=inf", "", "diagonal"},
      {"/api/config/shotsize?size=MEDIUM&diagonal=-1", "", "diagonal"},
      {"/api/config/shotsize?size=MEDIUM&diagonal=0", "", "diagonal"},
      {"/api/config/shotsize?size=MEDIUM&diagonal=1e39", "", "diagonal"},
      {"/api/config/general-settings", R"({"horseDetectionScoreThreshold":-5})", "horseDetectionScoreThreshold"},
      {"/api/config/general-settings", R"({"horseDetectionScoreThreshold":1e39})", "horseDetectionScoreThreshold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.body);
    auto answer = call(verb::post, c.target, c.body);
    // The range is enough here, as the first test holds the same requests to exactly 400.
    EXPECT_GE(answer.status, 400);
    EXPECT_LT(answer.status, 500);
    EXPECT_NE(answer.body.find(c.field), std::string::npos) << answer.body;
  }
  // The comparison is between doubles and exact. A float 0.3 widened to double is about
  // 0.300000012 and would not match, so the server has to write the value back as 0.3.
  EXPECT_EQ(call(verb::get, "/api/config/shotsize").parsed()["MEDIUM"], 0.3);
  EXPECT_EQ(call(verb::get, "/api/config/general-settings").parsed()["horseDetectionScoreThreshold"], 0.55);

  // A component setting: NaN, an infinity and a float beyond its range are refused; the device keeps its settings.
  ASSERT_EQ(call(verb::post, expand("/api/devices/{d}/add"), R"(["DIRECTOR_HEAD_TRACKING"])").status, 200);
  // Taken after the director was added and before the first refused patch, as the whole answer and
  // not just the one setting.
  const std::string before = call(verb::get, expand("/api/devices/{d}")).body;
  // JSON has no literal for NaN or infinity, so these three are sent as strings with their quotes,
  // while 1e39 is sent as a bare number.
  for (const char* value : {R"("NaN")", R"("Infinity")", R"("-Infinity")", "1e39"}) {
    SCOPED_TRACE(value);
    // For the last value the body reads {"patch":{"headTrackingDirector":{"sensitivity":1e39}}};
    // the closing braces match the three opened in the prefix.
    auto answer = call(verb::put, expand("/api/devices/{d}"),
                       std::string(R"({"patch":{"headTrackingDirector":{"sensitivity":)") + value + "}}}");
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(answer.body.find("sensitivity"), std::string::npos) << answer.body;
  }
  // Comparing the full text also catches a change to another setting. It relies on the device's
  // answer holding nothing that changes by itself between the two reads.
  EXPECT_EQ(call(verb::get, expand("/api/devices/{d}")).body, before);
}

}  // namespace
}  // namespace tavo::app
