#include "rest/faces/face_resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base64.h"
#include "http/test_server.h"
#include "rest/auth/auth_test_support.h"
#include "rest/testing/rest_answers.h"
#include "startup/testing/server_stack.h"

namespace tavo::rest {
namespace {

using http::testing::bhttp::verb;
using live::GUIUpdateType;
using json = nlohmann::ordered_json;
using rest::testing::parseJson;
using testing::Answer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogCapture;
using ::testing::UnorderedElementsAre;

struct StoredFace {
  std::string name;
  bool temporary = false;
  std::vector<std::vector<float>> embeddings;
  std::vector<db::Bytes> images;
};

// The face resource over a real database served on loopback through the REST frame. Faces are stored the way
// face recognition stores them, through the repository.
class FaceResourceTest : public http::testing::ServerTest {
 protected:
  void SetUp() override {
    resource_.registerRoutes(api_);
    client_.emplace(start());
  }

  Answer call(verb method, const std::string& target) { return testing::call(*client_, method, target); }
  std::int64_t store(const StoredFace& stored) {
    db::FaceIdEntity face;
    face.setName(stored.name);
    face.setTemporary(stored.temporary);
    for (const auto& embedding : stored.embeddings) face.addNewEmbedding(embedding);
    for (const auto& image : stored.images) face.addPreviewImage(db::FaceImage(image));
    transactions().inTransaction([&] { faces_.persist(face); });
    return *face.getId();
  }
  db::TransactionManager& transactions() { return stack_.database->transactions(); }
  static std::string path(std::int64_t id, const std::string& rest = "") {
    return "/api/faces/" + std::to_string(id) + rest;
  }
  std::vector<GUIUpdateType> pushed() {
    std::vector<GUIUpdateType> types;
    for (const auto& update : stack_.gui.take()) types.push_back(update.type);
    return types;
  }

  core::testing::ServerStack stack_{dir_.path()};
  db::FaceIdRepository faces_{stack_.entities};
  FaceResource resource_{faces_, transactions(), stack_.gui};
  RestApi api_{router(), "/api"};
  std::optional<http::testing::TestClient> client_;
};

const db::Bytes kJpegA{0xFF, 0xD8, 0x01, 0x00, 0xFF, 0xD9};
const db::Bytes kJpegB{0xFF, 0xD8, 0x02, 0xFF, 0xD9};

TEST_F(FaceResourceTest, ListsLeaveOutTemporaryFacesOrMarkThem) {
  auto ada = store({"Ada", false, {{0.5f, 0.3f}}, {kJpegA}});
  auto stranger = store({"New Person", true, {}, {}});

  auto plain = call(verb::get, "/api/faces/persistent");
  ASSERT_EQ(plain.status, 200);
  EXPECT_EQ(plain.parsed(), parseJson(R"([{"id": )" + std::to_string(ada) + R"(, "name": "Ada", "previewImages":
                              [{"base64Data": ")" +
                                      core::encodeBase64(kJpegA) + R"("}], "temporary": false}])"));

  auto withEmbeddings = call(verb::get, "/api/faces/embeddings");
  ASSERT_EQ(withEmbeddings.status, 200);
  // Floats in their own shortest form, keys in the record's order.
  EXPECT_EQ(withEmbeddings.body,
            R"([{"id":)" + std::to_string(ada) + R"(,"name":"Ada","embeddings":[[0.5,0.3]],"temporary":false},{"id":)" +
                std::to_string(stranger) + R"(,"name":"New Person","embeddings":[],"temporary":true}])");
}

TEST_F(FaceResourceTest, ImageIsOneStoredPictureByteForByte) {
  auto ada = store({"Ada", false, {}, {kJpegA, kJpegB}});
  auto image = call(verb::get, path(ada, "/img"));
  ASSERT_EQ(image.status, 200);
  EXPECT_EQ(image.contentType, "image/jpeg");
  db::Bytes bytes(image.body.begin(), image.body.end());
  EXPECT_TRUE(bytes == kJpegA || bytes == kJpegB);
}

TEST_F(FaceResourceTest, ReadsOfMissingOrPictureLessFaces) {
  auto blank = store({"Blank", false, {}, {}});
  struct Case {
    std::string target;
    int status;
    std::string body;
    std::string warning;
  };
  for (const auto& [target, status, body, warning] :
       {Case{path(blank, "/img"), 404, "Face " + std::to_string(blank) + " has no preview image", ""},
        Case{path(99, "/img"), 404, "Face id not found!", ""},
        Case{path(99, "/embeddings"), 404, "Face with id 99 not found", "Face with id 99 not found"},
        Case{"/api/faces/x/img", 404, R"(Path parameter id is not an integer: "x")", ""},
        Case{"/api/faces/x/embeddings", 404, R"(Path parameter id is not an integer: "x")", ""}}) {
    SCOPED_TRACE(target);
    LogCapture log;
    auto answer = call(verb::get, target);
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.body, body);
    if (!warning.empty()) {
      EXPECT_TRUE(log.has("WARN  [tavo.rest.faces]", warning)) << log.text();
    }
  }
  auto empty = call(verb::get, path(blank, "/embeddings"));
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "[]");
}

TEST_F(FaceResourceTest, EmbeddingsAreFloatArrays) {
  auto ada = store({"Ada", false, {{1.0f, -0.25f}, {0.1f, 1e-4f}}, {}});
  auto answer = call(verb::get, path(ada, "/embeddings"));
  ASSERT_EQ(answer.status, 200);
  EXPECT_THAT(answer.parsed(), UnorderedElementsAre(parseJson("[1.0, -0.25]"), parseJson("[0.1, 1.0E-4]")));
  EXPECT_THAT(answer.body, ::testing::HasSubstr("[0.1,1.0E-4]"));
}

TEST_F(FaceResourceTest, RenameStoresTheNameAsItComesAndAnnouncesIt) {
  auto ada = store({"Ada", false, {}, {}});
  for (const std::string& name : {std::string(" Ada L. "), std::string(""), std::string(255, 'y')}) {
    SCOPED_TRACE(name.size());
    LogCapture log;
    auto encoded = name == " Ada L. " ? std::string("%20Ada%20L.%20") : name;
    EXPECT_EQ(call(verb::post, path(ada, "?newName=" + encoded)).status, 204);
    EXPECT_EQ(faces_.findById(ada)->getName(), name);
    EXPECT_THAT(pushed(), ElementsAre(GUIUpdateType::PERSONS_UPDATED));
    EXPECT_THAT(log.linesEndingWith("Updating face with id " + std::to_string(ada) + " to name " + name),
                ::testing::SizeIs(1));
  }
}

TEST_F(FaceResourceTest, RefusedRenamesKeepTheNameAndAnnounceNothing) {
  auto ada = store({"Ada", false, {}, {}});
  for (const auto& [target, status] :
       {std::pair{path(ada), 400}, std::pair{path(ada, "?newName=" + std::string(256, 'z')), 400},
        std::pair{path(ada, "?newName=%ff%fe"), 400}, std::pair{path(99, "?newName=Bob"), 404},
        std::pair{std::string("/api/faces/x?newName=Bob"), 404}}) {
    SCOPED_TRACE(target.substr(0, 40));
    LogCapture log;
    auto refused = call(verb::post, target);
    EXPECT_EQ(refused.status, status);
    EXPECT_FALSE(refused.body.empty());
    EXPECT_EQ(faces_.findById(ada)->getName(), "Ada");
    EXPECT_THAT(pushed(), IsEmpty());
  }
  LogCapture log;
  call(verb::post, path(ada));
  EXPECT_THAT(log.linesEndingWith("to name null"), ::testing::SizeIs(1));
}

TEST_F(FaceResourceTest, DeleteTakesTheFaceWithItsRowsOnce) {
  auto ada = store({"Ada", false, {{1.0f}}, {kJpegA}});
  auto bob = store({"Bob", false, {{2.0f}}, {kJpegB}});
  EXPECT_EQ(call(verb::delete_, path(ada)).status, 204);
  EXPECT_THAT(pushed(), ElementsAre(GUIUpdateType::PERSONS_UPDATED));
  EXPECT_EQ(faces_.findById(ada), nullptr);
  EXPECT_EQ(faces_.findById(bob)->getEmbeddings().size(), 1u);
  auto left = transactions().inReadOnlyTransaction([](db::Transaction& transaction) {
    return *transaction.connection().queryValue<std::int64_t>("SELECT count(*) FROM face_images");
  });
  EXPECT_EQ(left, 1);

  EXPECT_EQ(call(verb::delete_, path(ada)).status, 404);
  EXPECT_THAT(pushed(), IsEmpty());
}

// Face recognition's look-ups compare with identities held in memory: a rename, merge or delete through the
// interface is seen by the very next one.
TEST_F(FaceResourceTest, LookUpsSeeEachChangeMadeThroughTheInterface) {
  const auto ada = store({"Ada", false, {{1.0f, 0.0f}}, {kJpegA}});
  const auto bob = store({"Bob", false, {{0.0f, 1.0f}}, {kJpegB}});
  const auto closest = [&](std::vector<float> face) { return faces_.findClosest(face, false); };
  ASSERT_EQ(closest({1.0f, 0.0f})->getName(), "Ada");

  ASSERT_EQ(call(verb::post, path(ada, "?newName=Ada%20L.")).status, 204);
  EXPECT_EQ(closest({1.0f, 0.0f})->getName(), "Ada L.");

  ASSERT_EQ(call(verb::post, path(ada, "/merge/" + std::to_string(bob))).status, 204);
  const auto merged = closest({1.0f, 0.0f});
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->getId(), bob);
  EXPECT_EQ(merged->getName(), "Bob");
  EXPECT_EQ(merged->getPreviewImages().size(), 2u);

  ASSERT_EQ(call(verb::delete_, path(bob)).status, 204);
  EXPECT_EQ(closest({1.0f, 0.0f}), nullptr);
  EXPECT_EQ(closest({0.0f, 1.0f}), nullptr);
}

TEST_F(FaceResourceTest, MergeMovesEverythingIntoTheTargetAndKeepsDuplicatesOnce) {
  auto source = store({"Ada", true, {{1.0f}, {2.0f}}, {kJpegA, kJpegB}});
  auto target = store({"Ada Lovelace", false, {{2.0f}, {3.0f}}, {kJpegB}});
  LogCapture log;
  EXPECT_EQ(call(verb::post, path(source, "/merge/" + std::to_string(target))).status, 204);
  EXPECT_THAT(pushed(), ElementsAre(GUIUpdateType::PERSONS_UPDATED));
  EXPECT_THAT(log.linesEndingWith("Merging face with id " + std::to_string(source) + " into face with id " +
                                  std::to_string(target)),
              ::testing::SizeIs(1));

  EXPECT_EQ(call(verb::get, path(source, "/img")).status, 404);
  auto merged = faces_.findById(target);
  EXPECT_EQ(merged->getName(), "Ada Lovelace");
  EXPECT_FALSE(merged->isTemporary());
  EXPECT_THAT(merged->getEmbeddingsAsFloat(),
              UnorderedElementsAre(std::vector<float>{1.0f}, std::vector<float>{2.0f}, std::vector<float>{3.0f}));
  EXPECT_EQ(merged->getPreviewImages(), (std::set<db::FaceImage>{db::FaceImage(kJpegA), db::FaceImage(kJpegB)}));
}

TEST_F(FaceResourceTest, RefusedMergesLeaveBothFaces) {
  auto ada = store({"Ada", false, {{1.0f}}, {kJpegA}});
  struct Case {
    std::string target;
    int status;
    std::string body;
    bool logsMerge;
  };
  for (const auto& [target, status, body, logsMerge] :
       {Case{path(ada, "/merge/" + std::to_string(ada)), 400, "Cannot merge a face into itself", false},
        Case{path(ada, "/merge/99"), 404, "Face id not found!", true},
        Case{path(99, "/merge/" + std::to_string(ada)), 404, "Face id not found!", true},
        Case{path(ada, "/merge/x"), 404, R"(Path parameter otherId is not an integer: "x")", false}}) {
    SCOPED_TRACE(target);
    LogCapture log;
    auto answer = call(verb::post, target);
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.body, body);
    EXPECT_EQ(log.text().find("Merging face") != std::string::npos, logsMerge) << log.text();
    auto face = faces_.findById(ada);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->getEmbeddings().size(), 1u);
    EXPECT_EQ(face->getPreviewImages().size(), 1u);
    EXPECT_THAT(pushed(), IsEmpty());
  }
}

}  // namespace
}  // namespace tavo::rest
