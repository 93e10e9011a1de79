/*
 * Sends real HTTP requests to the project endpoints and checks each answer together with its side
 * effects: stored rows, the active project id, registered devices, GUI updates, analytics events
 * and log lines. The fixture builds the services, registers the routes, starts the server and
 * drops whatever start-up produced, so a test begins with project 1 active and empty recorders.
 * Projects other than the active one are mostly stored straight into the database, past the
 * endpoint under test. GUI updates and events are read with take(), which also empties the
 * recorder, while the close counters keep growing through a test. The last tests run loads and
 * deletes in parallel, or change the database in the middle of a load, to pin the order in which
 * the server handles them.
 */
#include "rest/project/project_resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "analytics/testing/recording_usage_analytics.h"
#include "devices/device.h"
#include "http/test_server.h"
#include "rest/auth/auth_test_support.h"
#include "rest/testing/rest_answers.h"
#include "startup/testing/server_stack.h"

namespace tavo::rest {
namespace {

using http::testing::bhttp::verb;
using live::GUIUpdateType;
using json = nlohmann::ordered_json;
using testing::Answer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogCapture;

// Keeps only the type of each update, in order, so a matcher on the result checks how many updates
// were sent and in which sequence, but not their payload.
std::vector<GUIUpdateType> typesOf(const std::vector<live::GUIUpdate>& updates) {
  std::vector<GUIUpdateType> types;
  for (const auto& update : updates) types.push_back(update.type);
  return types;
}

// The project resource over a real database, the real active-project service and device registry, served on
// loopback through the REST frame; the switcher and automatic cutting are fakes that count their calls.
class ProjectResourceTest : public http::testing::ServerTest {
 protected:
  // The order matters: init() provides the active project, the registry then reads its devices,
  // and the routes are in place before start() opens the server to the client.
  void SetUp() override {
    stack_.activeProject.init();  // "Unnamed project", id 1
    stack_.registry.reloadDevicesFromDatabase();
    resource_ = std::make_unique<ProjectResource>(ProjectResource::Collaborators{
        .activeProject = stack_.activeProject,
        .projects = stack_.projects,
        .transactions = stack_.database->transactions(),
        .guiUpdates = stack_.gui,
        .devices = stack_.registry,
        .autoCut = stack_.autoCut,
        .switcher = stack_.switcher,
        .analytics = events_,
    });
    resource_->registerRoutes(api_);
    client_.emplace(start());
    // Start-up already sets the switcher up once. Waiting here keeps that work out of a test's
    // first take(); the set-up itself stays in inits(), which is why a later test expects a size
    // of 1 and not 0.
    settle();
  }

  Answer call(verb method, const std::string& target, std::string body = "") {
    return testing::call(*client_, method, target, std::move(body));
  }
  // A stored project that is not active, with devices and presets of these names.
  std::int64_t storeProject(const std::string& name, std::vector<std::string> devices = {},
                            std::vector<std::string> presets = {}) {
    db::ProjectEntity project(name);
    for (const auto& device : devices) project.addDevice(db::DeviceEntity(device, "1"));
    for (const auto& preset : presets) project.addPreset(db::PresetEntity(preset));
    // Persisting inside a transaction gives the entity its id, which the next line dereferences.
    // The row goes in without a request, so no project_created event is recorded for it.
    stack_.database->transactions().inTransaction([&] { stack_.projects.persistAndFlush(project); });
    return *project.getId();
  }
  // The id must belong to a stored row, because the result of findById is dereferenced without a
  // check. Use existsById where the project may be gone.
  std::string nameOf(std::int64_t id) { return stack_.projects.findById(id)->getName(); }
  std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    for (const auto& summary : call(verb::get, "/api/projects").parsed()) names.push_back(summary["name"]);
    return names;
  }
  std::vector<std::string> registeredDeviceNames() {
    std::vector<std::string> names;
    for (const auto& device : stack_.registry.getDevices()) names.push_back(device->getName());
    // Sorted so that the registry's own order does not matter; lists compared with this result
    // must therefore be written in sorted order.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Waits for the switcher set-up that follows a committed change, then forgets what happened so far.
  void settle() {
    // On a timeout the ASSERT leaves only this helper, not the calling test: the test is marked as
    // failed, runs on, and the two recorders below are not emptied.
    ASSERT_TRUE(stack_.activeProject.awaitSwitcherInitialization(std::chrono::seconds(10)));
    stack_.gui.take();
    events_.take();
  }
  // The three effects that closing the active project has on the fakes, held together so that one
  // comparison checks them all.
  struct Closes {
    int disconnects, stops, historyClears;
    bool operator==(const Closes&) const = default;
  };
  // The counters run from the start of the fixture and are not reset by settle() or take(). A test
  // that loads twice therefore expects {2, 2, 2} after the second load, not {1, 1, 1} again.
  Closes closes() const {
    return {stack_.switcher.disconnectCalls(), stack_.autoCut.stops.load(), stack_.autoCut.historyClears.load()};
  }

  // Members are destroyed in reverse order, so the client, the resource and the API go before the
  // services in stack_ that the resource works on. Keep stack_ first when adding members.
  core::testing::ServerStack stack_{dir_.path()};
  analytics::testing::RecordingUsageAnalytics events_;
  RestApi api_{router(), "/api"};
  std::unique_ptr<ProjectResource> resource_;
  std::optional<http::testing::TestClient> client_;
};

TEST_F(ProjectResourceTest, CreateAnswersTheBareIdAndLeavesTheActiveProject) {
  auto created = call(verb::post, "/api/projects/create?name=%20Stage%20left%20");
  ASSERT_EQ(created.status, 200) << created.body;
  // Project 1 comes from init(), so the first created one gets id 2. The body is that number
  // alone, not an object around it.
  EXPECT_EQ(created.body, "2");
  EXPECT_EQ(nameOf(2), " Stage left ");  // untrimmed
  // The count in the event includes the new project and the one from init(): 1 + 1 = 2, then 3
  // after the second create.
  EXPECT_THAT(events_.take(), ElementsAre(R"(project_created {"project_count":2})"));
  EXPECT_THAT(stack_.gui.take(), IsEmpty());
  EXPECT_EQ(stack_.activeProject.getActiveProjectId(), 1);
  EXPECT_EQ(call(verb::get, "/api/projects/active").parsed()["name"], "Unnamed project");

  EXPECT_EQ(call(verb::post, "/api/projects/create?name=Gala").body, "3");
  EXPECT_THAT(events_.take(), ElementsAre(R"(project_created {"project_count":3})"));
}

TEST_F(ProjectResourceTest, CreateWithoutAStorableNameStoresNothing) {
  // 255 characters is the longest accepted name. The loop sends 256, this one plus a "y", and is
  // refused; the last line of the test sends exactly 255 and succeeds.
  std::string longest(255, 'x');
  for (const auto& [target, message] :
       {std::pair{std::string("/api/projects/create"), "Query parameter name is required"},
        std::pair{"/api/projects/create?name=" + longest + "y", "name must be at most 255 characters long"}}) {
    SCOPED_TRACE(target.size());
    LogCapture log;
    auto refused = call(verb::post, target);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, message);
    // Still only the project from init(), so the request was refused before a row was written.
    EXPECT_EQ(stack_.projects.count(), 1);
    EXPECT_THAT(events_.take(), IsEmpty());
    EXPECT_TRUE(log.has("WARN  [tavo.rest]", message)) << log.text();
  }
  LogCapture log;
  EXPECT_EQ(call(verb::post, "/api/projects/create").status, 400);
  // The request is logged before its name is checked: a create without a name leaves this line,
  // with null in place of the name, although it ends in a 400.
  EXPECT_THAT(log.linesEndingWith("Creating project: null"), ::testing::SizeIs(1));
  EXPECT_EQ(call(verb::post, "/api/projects/create?name=" + longest).status, 200);
}

TEST_F(ProjectResourceTest, ListIsNewestFirstAndARenamedProjectMovesToTheFront) {
  auto gala = storeProject("Gala", {"Cam 1", "Cam 2"});
  storeProject("Lecture");
  auto summaries = call(verb::get, "/api/projects").parsed();
  ASSERT_EQ(summaries.size(), 3u);
  std::vector<std::string> keys;
  // ordered_json keeps the keys as they came over the wire, so this checks their order as well as
  // their presence. A plain nlohmann::json would sort them by name.
  for (const auto& [key, value] : summaries[0].items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("id", "name", "created", "updated", "deviceCount"));
  // Lecture was stored last and leads the list. That makes summaries[0] Lecture with no devices
  // and summaries[1] Gala with two.
  EXPECT_THAT(listedNames(), ElementsAre("Lecture", "Gala", "Unnamed project"));
  EXPECT_EQ(summaries[1]["deviceCount"], 2);
  EXPECT_EQ(summaries[0]["deviceCount"], 0);

  EXPECT_EQ(call(verb::put, "/api/projects/" + std::to_string(gala), R"({"name": "Gala night"})").status, 204);
  // Gala was older than Lecture but is now first, so the order follows the last change and not the
  // creation.
  EXPECT_THAT(listedNames(), ElementsAre("Gala night", "Lecture", "Unnamed project"));
  EXPECT_THAT(stack_.gui.take(), IsEmpty());  // not the active project
}

TEST_F(ProjectResourceTest, ActiveProjectRecordHasExactlyItsEightKeys) {
  auto project = call(verb::get, "/api/projects/active");
  ASSERT_EQ(project.status, 200);
  auto record = project.parsed();
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("id", "name", "created", "updated", "devices", "presets", "autoCut", "switcherType"));
  EXPECT_EQ(record["autoCut"]["lockedTime"], 4.0);
  // The parsed comparison above would also accept 4, since the JSON library compares integers and
  // floats by value. Only the raw text shows that the number is sent with its decimal point.
  EXPECT_NE(project.body.find(R"("lockedTime":4.0)"), std::string::npos) << project.body;
}

TEST_F(ProjectResourceTest, LoadClosesTheActiveProjectAndRebuildsTheDevicesFromTheLoadedOne) {
  auto gala = storeProject("Gala", {"Cam 1", "Cam 2"});
  // Marked as running so that the isRunning() check after the load shows a real change from true
  // to false.
  stack_.autoCut.running = true;
  LogCapture log;
  ASSERT_EQ(call(verb::put, "/api/projects/load?id=" + std::to_string(gala)).status, 204);
  EXPECT_EQ(closes(), (Closes{1, 1, 1}));
  EXPECT_FALSE(stack_.autoCut.isRunning());
  EXPECT_EQ(stack_.activeProject.getActiveProjectId(), gala);
  // The remembered id has to follow the active one, as it is the one recalled at a later start.
  EXPECT_EQ(stack_.preferences.recallActiveProjectId(), gala);
  EXPECT_THAT(registeredDeviceNames(), ElementsAre("Cam 1", "Cam 2"));
  EXPECT_THAT(log.linesEndingWith("Loading project: Gala"), ::testing::SizeIs(1));
  EXPECT_EQ(call(verb::get, "/api/projects/active").parsed()["name"], "Gala");
  // The switcher set-up may still be running when the load has been answered. Without this wait,
  // inits().back() could be the entry from start-up.
  ASSERT_TRUE(stack_.activeProject.awaitSwitcherInitialization(std::chrono::seconds(10)));
  EXPECT_EQ(stack_.switcher.inits().back().kind, switcher::SwitcherDriver::SIMULATOR);
  // A load announces the changed devices only; there is no PROJECT_UPDATED beside it, unlike after
  // a rename of the active project.
  EXPECT_THAT(typesOf(stack_.gui.take()), ElementsAre(GUIUpdateType::DEVICES_UPDATED));
  EXPECT_THAT(events_.take(), ElementsAre(R"(project_loaded {"project_count":2})"));

  // The active one again: the same steps.
  ASSERT_EQ(call(verb::put, "/api/projects/load?id=" + std::to_string(gala)).status, 204);
  // Loading the project that is already active is not skipped: each counter moves from 1 to 2 and
  // the devices are built again.
  EXPECT_EQ(closes(), (Closes{2, 2, 2}));
  EXPECT_THAT(registeredDeviceNames(), ElementsAre("Cam 1", "Cam 2"));

  // A project without devices empties the registry.
  ASSERT_EQ(call(verb::put, "/api/projects/load?id=1").status, 204);
  // Project 1 has no devices, so Gala's two must be gone rather than kept beside an empty list.
  EXPECT_THAT(registeredDeviceNames(), IsEmpty());
}

// A project that does not exist is not found; a load that names none, or no number, is a malformed request.
TEST_F(ProjectResourceTest, LoadOfNoProjectClosesNothing) {
  struct Case {
    const char* target;
    int status;
    const char* body;
  };
  // An id that is a number but has no row gives 404, anything else 400. "1.5" must be refused as a
  // whole: read as 1, it would load the existing project 1.
  for (const auto& c : {Case{"/api/projects/load?id=99", 404, "Project not found"},
                        Case{"/api/projects/load", 400, "Query parameter id is required"},
                        Case{"/api/projects/load?id=", 400, R"(Query parameter id is not an integer: "")"},
                        Case{"/api/projects/load?id=seven", 400, R"(Query parameter id is not an integer: "seven")"},
                        Case{"/api/projects/load?id=1.5", 400, R"(Query parameter id is not an integer: "1.5")"}}) {
    SCOPED_TRACE(c.target);
    auto answer = call(verb::put, c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    // All zero means that the id is parsed and the project looked up before anything of the active
    // project is closed.
    EXPECT_EQ(closes(), (Closes{0, 0, 0}));
    EXPECT_EQ(stack_.activeProject.getActiveProjectId(), 1);
    EXPECT_THAT(events_.take(), IsEmpty());
  }
}

TEST_F(ProjectResourceTest, ASwitcherThatCannotDisconnectDoesNotStopTheLoad) {
  auto gala = storeProject("Gala", {"Cam 1"});
  // Makes the fake's disconnect fail with this text. The load has to log the error and carry on
  // with the remaining steps, the change of project and the rebuild of the devices.
  stack_.switcher.disconnectError = "connection reset";
  LogCapture log;
  EXPECT_EQ(call(verb::put, "/api/projects/load?id=" + std::to_string(gala)).status, 204);
  EXPECT_TRUE(log.has("ERROR [tavo.rest.project]", "Failed to disconnect switcher: connection reset")) << log.text();
  EXPECT_EQ(stack_.activeProject.getActiveProjectId(), gala);
  EXPECT_THAT(registeredDeviceNames(), ElementsAre("Cam 1"));
}

TEST_F(ProjectResourceTest, UpdatingTheActiveProjectAppliesItAgainAndAnnouncesIt) {
  struct Case {
    std::string body;
    std::string name;
  };
  // The cases build on each other, as all of them change project 1. A null name and a missing one
  // keep the "Gala" of the first case, while an empty string counts as a value and replaces it.
  for (const auto& [body, name] : {Case{R"({"name": "Gala"})", "Gala"}, Case{R"({"name": null})", "Gala"},
                                   Case{"{}", "Gala"}, Case{R"({"name": ""})", ""}}) {
    SCOPED_TRACE(body);
    LogCapture log;
    EXPECT_EQ(call(verb::put, "/api/projects/active", body).status, 204);
    EXPECT_EQ(nameOf(1), name);
    // One update per request, even where the name stays the same: the middle two cases change
    // nothing in the row and are announced all the same.
    EXPECT_THAT(typesOf(stack_.gui.take()), ElementsAre(GUIUpdateType::PROJECT_UPDATED));
    EXPECT_THAT(log.linesEndingWith("Setting active project: " + name), ::testing::SizeIs(1)) << log.text();
  }
  // Applying the active project again is not a load: nothing is disconnected, stopped or cleared
  // in any of the four cases.
  EXPECT_EQ(closes(), (Closes{0, 0, 0}));
}

TEST_F(ProjectResourceTest, RefusedRenamesChangeAndAnnounceNothing) {
  auto gala = storeProject("Gala");
  // 256 characters, one more than the limit. The body is well-formed JSON, so it is the length
  // check that refuses it.
  std::string tooLong = R"({"name": ")" + std::string(256, 'x') + R"("})";
  struct Case {
    std::string target;
    std::string body;
    int status;
    std::string answer;
  };
  // An empty answer in a case means that only the status is compared, as for the name of the wrong
  // type. An id in the path that is no number gives 404, while the load's query parameter gives
  // 400 for the same mistake.
  for (const auto& [target, body, status, answer] :
       {Case{"/api/projects/active", "", 400, "The request needs a JSON body"},
        Case{"/api/projects/active", tooLong, 400, "name must be at most 255 characters long"},
        Case{"/api/projects/active", R"({"name": 5})", 400, ""},
        Case{"/api/projects/" + std::to_string(gala), "", 400, "The request needs a JSON body"},
        Case{"/api/projects/" + std::to_string(gala), tooLong, 400, "name must be at most 255 characters long"},
        Case{"/api/projects/99", R"({"name": "x"})", 404, "Project not found"},
        Case{"/api/projects/x", R"({"name": "x"})", 404, R"(Path parameter id is not an integer: "x")"}}) {
    SCOPED_TRACE(target + " " + body.substr(0, 20));
    // Counted anew for each case, so the comparison at the end shows whether this one request set
    // the switcher up again.
    auto initsBefore = stack_.switcher.inits().size();
    auto refused = call(verb::put, target, body);
    EXPECT_EQ(refused.status, status);
    if (!answer.empty()) {
      EXPECT_EQ(refused.body, answer);
    }
    EXPECT_EQ(nameOf(1), "Unnamed project");
    EXPECT_EQ(nameOf(gala), "Gala");
    EXPECT_THAT(stack_.gui.take(), IsEmpty());
    // Waits for background work first; a set-up still under way would otherwise be missed by the
    // count below.
    ASSERT_TRUE(stack_.activeProject.awaitSwitcherInitialization(std::chrono::seconds(10)));
    EXPECT_EQ(stack_.switcher.inits().size(), initsBefore);
  }
}

TEST_F(ProjectResourceTest, RenamingByIdAnnouncesOnlyTheActiveProject) {
  auto gala = storeProject("Gala");
  LogCapture log;
  // Project 1 is the active one, but it is addressed by its id here and not through the /active
  // route. It is still announced, while the same request for Gala is not.
  EXPECT_EQ(call(verb::put, "/api/projects/1", R"({"name": "Main"})").status, 204);
  EXPECT_THAT(typesOf(stack_.gui.take()), ElementsAre(GUIUpdateType::PROJECT_UPDATED));
  EXPECT_EQ(call(verb::put, "/api/projects/" + std::to_string(gala), R"({"name": "Gala 2"})").status, 204);
  EXPECT_THAT(stack_.gui.take(), IsEmpty());
  EXPECT_EQ(nameOf(1), "Main");
  EXPECT_EQ(nameOf(gala), "Gala 2");
  EXPECT_THAT(log.linesEndingWith("Renaming project by id: Unnamed project -> Main"), ::testing::SizeIs(1));
  // Never the switcher nor the preference.
  ASSERT_TRUE(stack_.activeProject.awaitSwitcherInitialization(std::chrono::seconds(10)));
  // The one set-up is that of SetUp(). Renaming by id leaves the switcher alone even when the
  // project is the active one.
  EXPECT_EQ(stack_.switcher.inits().size(), 1u);
}

TEST_F(ProjectResourceTest, DeletingAnotherProjectTakesItsDevicesAndPresetsAndLeavesTheActiveOne) {
  stack_.database->transactions().inTransaction([&] {
    auto active = stack_.activeProject.getActiveProject();
    // Gives the active project a device of its own, so that a delete which removed too many rows
    // would show up in the counts and in the registry.
    active->addDevice(db::DeviceEntity("Desk", "4"));
    stack_.projects.save(*active);
  });
  // The row was written behind the registry's back, so it has to read the database again. The
  // update this may send is dropped by the next line, as the test later expects none.
  stack_.registry.reloadDevicesFromDatabase();
  stack_.gui.take();
  auto gala = storeProject("Gala", {"Cam 1"}, {"Wide"});

  EXPECT_EQ(call(verb::delete_, "/api/projects/" + std::to_string(gala)).status, 204);
  EXPECT_FALSE(stack_.projects.existsById(gala));
  EXPECT_THAT(listedNames(), ElementsAre("Unnamed project"));
  // Counts the rows with plain SQL, over all projects, so devices or presets left behind without
  // their project would be seen too.
  auto remaining = stack_.database->transactions().inReadOnlyTransaction([&](db::Transaction& transaction) {
    return std::pair{*transaction.connection().queryValue<std::int64_t>("SELECT count(*) FROM device"),
                     *transaction.connection().queryValue<std::int64_t>("SELECT count(*) FROM preset")};
  });
  // Of two devices, Desk and Cam 1, Desk is left; of one preset, Wide, none.
  EXPECT_EQ(remaining, (std::pair<std::int64_t, std::int64_t>{1, 0}));
  EXPECT_THAT(registeredDeviceNames(), ElementsAre("Desk"));
  EXPECT_THAT(stack_.gui.take(), IsEmpty());
  EXPECT_THAT(events_.take(), IsEmpty());
  EXPECT_EQ(closes(), (Closes{0, 0, 0}));
}

TEST_F(ProjectResourceTest, RefusedDeletesRemoveNothing) {
  struct Case {
    std::string target;
    int status;
    std::string body;
    std::string logged;
  };
  // PUT has a route for /active but DELETE does not, so "active" is taken as an id there and fails
  // as no number. An empty logged text means the log is not checked; for id 99 the attempt is
  // logged although no such project exists.
  for (const auto& [target, status, body, logged] :
       {Case{"/api/projects/1", 400, "Cannot delete the active project", "Cannot delete the active project"},
        Case{"/api/projects/99", 404, "Project not found", "Deleting project: 99"},
        Case{"/api/projects/active", 404, R"(Path parameter id is not an integer: "active")", ""},
        Case{"/api/projects/-", 404, R"(Path parameter id is not an integer: "-")", ""}}) {
    SCOPED_TRACE(target);
    LogCapture log;
    auto answer = call(verb::delete_, target);
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.body, body);
    if (!logged.empty()) {
      EXPECT_THAT(log.text(), ::testing::HasSubstr(logged));
    }
    EXPECT_EQ(stack_.projects.count(), 1);
  }
}

TEST_F(ProjectResourceTest, ConcurrentLoadsLeaveTheDevicesOfTheActiveProject) {
  auto gala = storeProject("Gala", {"Gala cam"});
  auto lecture = storeProject("Lecture", {"Lecture cam 1", "Lecture cam 2"});
  // Each task opens its own client, so the two series of loads overlap on separate connections.
  // The id is captured by value because the parameter is gone once this function has returned.
  auto loads = [&](std::int64_t id) {
    return std::async(std::launch::async, [&, id] {
      http::testing::TestClient client(server_->httpPort());
      for (int i = 0; i < 8; ++i) {
        auto answer = client.request(verb::put, "/api/projects/load?id=" + std::to_string(id), "");
        EXPECT_EQ(answer.result_int(), 204);
      }
    });
  };
  auto first = loads(gala);
  auto second = loads(lecture);
  // get() waits for the task and rethrows what it threw, so both series are over before the state
  // is read.
  first.get();
  second.get();
  auto active = stack_.activeProject.getActiveProjectId();
  // Either load may have come last, so the test accepts both winners and only asks that the
  // devices belong to the one that won.
  ASSERT_TRUE(active == gala || active == lecture);
  std::vector<std::string> expected{"Gala cam"};
  if (active == lecture) expected = {"Lecture cam 1", "Lecture cam 2"};
  // A mixture, such as "Gala cam" beside "Lecture cam 1", would mean that one load changed the
  // project while the other was still rebuilding the devices.
  EXPECT_EQ(registeredDeviceNames(), expected);
}

// A delete that arrives while a load of the same project is under way: before the load, when it fails with 404,
// or after it, when the delete is refused. Never both, which left the server on a project without a row.
TEST_F(ProjectResourceTest, ADeleteBesideALoadOfTheSameProjectLeavesAStoredActiveProject) {
  auto gala = storeProject("Gala", {"Cam 1"});
  // Two signals steer the load: closing tells the test that the load has reached the disconnect,
  // and release lets it go on from there.
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> closing;
  stack_.switcher.onDisconnect = [&, closed = false]() mutable {
    // Only the first disconnect signals and waits. A second set_value() on the same promise would
    // throw, so later calls return at once.
    if (std::exchange(closed, true)) return;
    closing.set_value();
    released.wait();
  };
  auto request = [&](verb method, const std::string& target) {
    // Method and target are captured by value, since the task goes on after this function has
    // returned.
    return std::async(std::launch::async, [this, method, target] {
      http::testing::TestClient client(server_->httpPort());
      return testing::call(client, method, target);
    });
  };
  auto load = request(verb::put, "/api/projects/load?id=" + std::to_string(gala));
  closing.get_future().wait();  // the load has found the row and is closing the active project
  auto remove = request(verb::delete_, "/api/projects/" + std::to_string(gala));
  // Unguarded, the delete answers at once; guarded, it waits for the load, so this wait only gives it the chance.
  remove.wait_for(std::chrono::milliseconds(500));
  release.set_value();
  auto loaded = load.get();
  auto removed = remove.get();

  EXPECT_EQ(loaded.status, 204) << loaded.body;
  // The 400 shows the order: the delete was decided after the load had made the project active.
  // Decided earlier, it would have removed the row under the load.
  EXPECT_EQ(removed.status, 400);
  EXPECT_EQ(removed.body, "Cannot delete the active project");
  EXPECT_EQ(stack_.activeProject.getActiveProjectId(), gala);
  EXPECT_TRUE(stack_.activeProject.getActiveProject());
  EXPECT_THAT(registeredDeviceNames(), ElementsAre("Cam 1"));
}

// A row removed by anything else while the load closes the previous project: the load fails and the previous
// project stays active.
TEST_F(ProjectResourceTest, ALoadWhoseRowGoesBeforeItBecomesActiveFailsAndKeepsThePreviousProject) {
  auto gala = storeProject("Gala", {"Cam 1"});
  // The fake calls this while the load is closing the previous project, so the row disappears
  // between the load's first lookup and the moment the project would become active. The delete
  // goes through the repository and so past the checks of the resource.
  stack_.switcher.onDisconnect = [&] {
    stack_.database->transactions().inTransaction([&] { stack_.projects.deleteById(gala); });
  };
  auto answer = call(verb::put, "/api/projects/load?id=" + std::to_string(gala));
  EXPECT_EQ(answer.status, 404);
  // The failed load must change neither the active id nor the remembered one; with only one of
  // them changed, the next start would open a different project.
  EXPECT_EQ(stack_.activeProject.getActiveProjectId(), 1);
  EXPECT_EQ(stack_.preferences.recallActiveProjectId(), 1);
  EXPECT_EQ(call(verb::get, "/api/projects/active").parsed()["id"], 1);
}

// The race as two clients: one loads each new project while the other deletes it. Each pair ends in one of the
// two orders, and the active project is always a stored one.
TEST_F(ProjectResourceTest, LoadsRacingDeletesForTenSecondsNeverActivateAGoneProject) {
  // Both clients serve all pairs. That works because both tasks of a pair are finished before the
  // next pair starts, so no connection is used by two tasks at once.
  http::testing::TestClient loader(server_->httpPort());
  http::testing::TestClient deleter(server_->httpPort());
  int pairs = 0, loadsWon = 0, deletesWon = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    auto id = std::to_string(storeProject("Race " + std::to_string(pairs), {"Cam"}));
    std::promise<void> go;
    // A shared start signal: both tasks wait on it, so their requests leave as close together as
    // possible and the order differs from pair to pair.
    auto start = go.get_future().share();
    auto load = std::async(std::launch::async, [&] {
      start.wait();
      return testing::call(loader, verb::put, "/api/projects/load?id=" + id);
    });
    auto remove = std::async(std::launch::async, [&] {
      start.wait();
      return testing::call(deleter, verb::delete_, "/api/projects/" + id);
    });
    go.set_value();
    auto loaded = load.get();
    auto removed = remove.get();
    SCOPED_TRACE("pair " + std::to_string(pairs) + ": load " + std::to_string(loaded.status) + ", delete " +
                 std::to_string(removed.status) + " " + removed.body);
    // Load first: it answers 204 and the delete is refused with 400. Delete first: it answers 204
    // and the load finds nothing, 404. A pair of 204 and 204 would mean that the active project
    // had lost its row.
    bool loadWon = loaded.status == 204 && removed.status == 400;
    bool deleteWon = loaded.status == 404 && removed.status == 204;
    ASSERT_TRUE(loadWon || deleteWon);
    loadsWon += loadWon;
    deletesWon += deleteWon;
    auto active = stack_.activeProject.getActiveProjectId();
    // Checked after every pair, whoever won: after a won delete the active project is still the
    // one from an earlier load, or project 1.
    ASSERT_TRUE(stack_.projects.existsById(active)) << active;
    ASSERT_EQ(stack_.preferences.recallActiveProjectId(), active);
    ++pairs;
  }
  // How the wins are split depends on timing, so the numbers go into the test report and are not
  // asserted. Only that at least one pair ran is required.
  RecordProperty("pairs", pairs);
  RecordProperty("loadsWon", loadsWon);
  RecordProperty("deletesWon", deletesWon);
  EXPECT_GT(pairs, 0);
}

}  // namespace
}  // namespace tavo::rest
