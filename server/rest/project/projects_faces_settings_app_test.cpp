/*
 * Runs the complete application on a temporary folder and checks over HTTP what survives when it
 * is stopped and started again. start() builds a new Application and a client for its port, and
 * restart() does so after stopping the previous one, with the same folder and thus the same stored
 * data. The faces test also writes to the database directly, which it does only while the server
 * is stopped. The tests cover the active project with its devices, stored and temporary faces, and
 * settings including the credentials.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "db/database.h"
#include "db/entity_store.h"
#include "db/face_id_repository.h"
#include "http/test_server.h"
#include "rest/auth/auth_test_support.h"
#include "rest/testing/rest_answers.h"

namespace tavo::rest {
namespace {

using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using rest::testing::parseJson;
using testing::Answer;

// Projects, faces and settings in the real server with the composition root's wiring. Every Application on
// the same folder is the next start of the same installation.
class ProjectsFacesSettingsAppTest : public ::testing::Test {
 protected:
  void start() {
    // emplace destroys an earlier Application before it builds the new one, so two of them do not
    // hold the folder at the same time. The client comes last because it needs the port of the
    // started server.
    server_.emplace(testing::loopbackServerConfiguration(dir_.path()));
    server_->start();
    client_.emplace(server_->httpPort());
  }
  void restart() {
    // The client's connection is closed before the server stops; start() then makes a new client
    // for the new server.
    client_.reset();
    server_->stop();
    start();
  }
  Answer call(verb method, const std::string& target, std::string body = "") {
    return testing::call(*client_, method, target, std::move(body));
  }
  // Stores faces into the database of a stopped server, as face recognition would have.
  std::vector<std::int64_t> storeFaces(const std::vector<std::pair<std::string, bool>>& faces, const db::Bytes& image) {
    db::DatabaseSettings settings;
    // Must be the path the application itself uses in this folder, or the faces would end up in a
    // database that the next start does not read.
    settings.path = dir_.path() / "database";
    settings.userDataFolder = dir_.path().string();
    settings.backupAtStart = false;
    // Runs each task at once on the calling thread, so no background work is left when the
    // database is closed at the end of this function.
    auto database = db::Database::open(settings, [](std::function<void()> task) { task(); });
    db::EntityStore entities(database->transactions(), database->sequences());
    db::FaceIdRepository repository(entities);
    std::vector<std::int64_t> ids;
    for (const auto& [name, temporary] : faces) {
      db::FaceIdEntity face;
      face.setName(name);
      face.setTemporary(temporary);
      // 0.25 and 0.5 are exact as floats, so the embeddings can later be compared with the JSON
      // numbers without a tolerance.
      face.addEmbeddingAndPreviewImage(std::vector<float>{0.25f, 0.5f}, db::FaceImage(image));
      // The id is set once the face has been persisted, so the next line may dereference it. The
      // ids come back in the order of the input.
      database->transactions().inTransaction([&] { repository.persist(face); });
      ids.push_back(*face.getId());
    }
    return ids;
  }

  // Declared first and so destroyed last: the folder outlives the server that works in it, and the
  // server outlives the client.
  http::testing::TempDir dir_;
  std::optional<app::Application> server_;
  std::optional<http::testing::TestClient> client_;
};

TEST_F(ProjectsFacesSettingsAppTest, ALoadedProjectIsTheActiveOneAfterARestart) {
  start();
  // Gives the first project one device. That makes the two projects distinguishable through
  // /api/devices: one entry for the first, none for Gala.
  ASSERT_EQ(call(verb::post, "/api/devices/add").status, 200);
  auto first = call(verb::get, "/api/projects/active").parsed()["id"].get<std::int64_t>();
  auto created = call(verb::post, "/api/projects/create?name=Gala");
  ASSERT_EQ(created.status, 200);
  auto gala = created.parsed().get<std::int64_t>();
  // Creating a project does not activate it; only the load below does.
  EXPECT_EQ(call(verb::get, "/api/projects/active").parsed()["id"], first);

  EXPECT_EQ(call(verb::put, "/api/projects/load?id=" + std::to_string(gala)).status, 204);
  EXPECT_EQ(call(verb::get, "/api/devices").parsed(), json::array());
  auto deleted = call(verb::delete_, "/api/projects/" + std::to_string(gala));
  EXPECT_EQ(deleted.status, 400);
  // The refusal follows from the load just before: Gala is active now.
  EXPECT_EQ(deleted.body, "Cannot delete the active project");

  restart();
  auto active = call(verb::get, "/api/projects/active").parsed();
  EXPECT_EQ(active["id"], gala);
  EXPECT_EQ(active["name"], "Gala");
  EXPECT_EQ(call(verb::get, "/api/devices").parsed(), json::array());
  EXPECT_EQ(call(verb::put, "/api/projects/load?id=" + std::to_string(first)).status, 204);
  // The device was neither registered while Gala was active nor after the restart, but its row
  // stayed with the first project and comes back with the load.
  EXPECT_EQ(call(verb::get, "/api/devices").parsed().size(), 1u);
}

TEST_F(ProjectsFacesSettingsAppTest, StoredFacesAreServedAndTemporaryOnesAreGoneAfterAStart) {
  start();
  // The first start sets up the installation; stopping it leaves the database to storeFaces until
  // the next start.
  server_->stop();
  const db::Bytes jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0xD9};
  auto ids = storeFaces({{"Ada", false}, {"Bob", false}, {"New Person", true}}, jpeg);
  start();

  auto listed = call(verb::get, "/api/faces/embeddings").parsed();
  // Three faces were stored and two are listed: the start removed the temporary one, whose image
  // then answers 404 as well.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["embeddings"], parseJson("[[0.25, 0.5]]"));
  auto image = call(verb::get, "/api/faces/" + std::to_string(ids[0]) + "/img");
  EXPECT_EQ(image.contentType, "image/jpeg");
  // Built from the iterators because the fifth byte is 0x00; made from a plain C string, the
  // expected text would end there.
  EXPECT_EQ(image.body, std::string(jpeg.begin(), jpeg.end()));
  EXPECT_EQ(call(verb::get, "/api/faces/" + std::to_string(ids[2]) + "/img").status, 404);

  EXPECT_EQ(call(verb::post, "/api/faces/" + std::to_string(ids[0]) + "?newName=Ada%20L.").status, 204);
  // The first id is merged into the second: Bob goes and Ada remains, under the name she was given
  // one line earlier. That leaves the single entry checked below.
  EXPECT_EQ(call(verb::post, "/api/faces/" + std::to_string(ids[1]) + "/merge/" + std::to_string(ids[0])).status, 204);
  auto self = call(verb::post, "/api/faces/" + std::to_string(ids[0]) + "/merge/" + std::to_string(ids[0]));
  EXPECT_EQ(self.status, 400);
  EXPECT_EQ(self.body, "Cannot merge a face into itself");
  auto persistent = call(verb::get, "/api/faces/persistent").parsed();
  ASSERT_EQ(persistent.size(), 1u);
  EXPECT_EQ(persistent[0]["name"], "Ada L.");
  EXPECT_EQ(call(verb::delete_, "/api/faces/" + std::to_string(ids[0])).status, 204);
  EXPECT_EQ(call(verb::get, "/api/faces/persistent").parsed(), json::array());
}

TEST_F(ProjectsFacesSettingsAppTest, SettingsHoldOverARestartAndCredentialsGuardTheApi) {
  start();
  EXPECT_EQ(call(verb::post, "/api/config/throwTestError").body, "Only available in development mode");
  EXPECT_EQ(call(verb::post, "/api/config/flags/GAIN_CONTROL/true").status, 204);
  EXPECT_EQ(call(verb::post, "/api/config/shotsize?size=MEDIUM&diagonal=0.3").status, 204);
  EXPECT_EQ(call(verb::post, "/api/config/general-settings", R"({"horseDetectionScoreThreshold": 0.55})").status, 204);
  // The credentials apply at once, without a restart: the next request, sent without them, already
  // gets a 401. Settings changed without a login therefore have to come before this line.
  EXPECT_EQ(call(verb::post, "/api/config/credentials", R"({"username": "crew", "password": "pw"})").status, 204);
  EXPECT_EQ(call(verb::get, "/api/config/credentials").status, 401);

  restart();
  auto authorized = [&](const std::string& target) {
    // Uses the client as it is at the time of the call, here the one made by restart(), and adds
    // the login to that single request.
    return client_->get(target, {{"Authorization", testing::basic("crew:pw")}});
  };
  EXPECT_EQ(call(verb::get, "/api/config/flags").status, 401);
  // GAIN_CONTROL was switched on before the restart. The test did not set the other two, so they
  // are on by themselves.
  EXPECT_EQ(authorized("/api/config/flags").body(),
            R"(["REACTIVATE_COMPONENTS_ON_STARTUP","GAIN_CONTROL","SHOW_JOYSTICK_IN_QUICK_EDIT"])");
  EXPECT_EQ(parseJson(authorized("/api/config/shotsize").body())["MEDIUM"], 0.3);
  EXPECT_EQ(authorized("/api/config/general-settings").body(), R"({"horseDetectionScoreThreshold":0.55})");
  // The answer only says that credentials are set; it contains neither the name nor the password.
  EXPECT_EQ(authorized("/api/config/credentials").body(), "true");
}

}  // namespace
}  // namespace tavo::rest
