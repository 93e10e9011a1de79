#include "db/face_id_repository.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "core/vector_calculations.h"
#include "db/storage_error.h"
#include "db/test_support.h"

namespace tavo::db {
namespace {

using testing::LogCapture;
using testing::TempFolder;
using testing::Worker;
using Vector = std::vector<float>;

struct StoredFace {
  bool temporary;
  std::vector<Vector> vectors;
  std::vector<Bytes> images = {};
};

class FaceIdRepositoryTest : public ::testing::Test {
 protected:
  template <typename Work>
  auto inTransaction(Work&& work) {
    return database_->transactions().inTransaction(std::forward<Work>(work));
  }

  std::shared_ptr<FaceIdEntity> store(const StoredFace& face, const std::string& name = "Ada") {
    auto identity = std::make_shared<FaceIdEntity>();
    identity->setName(name);
    identity->setTemporary(face.temporary);
    for (const auto& vector : face.vectors) identity->addNewEmbedding(vector);
    for (const auto& image : face.images) identity->addPreviewImage(FaceImage(image));
    inTransaction([&] { faces_.persist(*identity); });
    return identity;
  }

  int count(const std::string& table) {
    return database_->transactions().inReadOnlyTransaction(
        [&](Transaction& tx) { return *tx.connection().queryValue<int>("SELECT count(*) FROM " + table); });
  }

  int rowsOf(const std::string& table, std::int64_t id) {
    return database_->transactions().inReadOnlyTransaction([&](Transaction& tx) {
      return *tx.connection().queryValue<int>("SELECT count(*) FROM " + table + " WHERE face_id = ?", id);
    });
  }

  // Through the repository, which keeps the identities its look-ups compare with.
  void clearAll() {
    inTransaction([&] {
      for (const auto& identity : faces_.listAll()) faces_.remove(*identity);
    });
  }

  std::optional<std::int64_t> closestId(const Vector& query) {
    auto closest = faces_.findClosest(query);
    return closest ? closest->getId() : std::nullopt;
  }

  TempFolder folder_;
  Worker worker_;
  std::unique_ptr<Database> database_ = Database::open(testing::testSettings(folder_), worker_.dispatcher());
  EntityStore entities_{database_->transactions(), database_->sequences()};
  FaceIdRepository faces_{entities_};
};

TEST_F(FaceIdRepositoryTest, StoredIdentityReadsBackWithBothSetsAfterItsTransaction) {
  auto ada = store({false, {{0.5f, -1.0f}, {2.0f, 0.0f}}, {{0xff, 0xd8, 1}, {0xff, 0xd8, 2}}});
  auto bob = store({true, {}}, "Bob");
  EXPECT_EQ(ada->getId(), 1);
  EXPECT_EQ(bob->getId(), 2);

  auto loaded = faces_.findById(1);
  ASSERT_NE(loaded, nullptr);
  EXPECT_NE(loaded, ada);  // a new object, not the one stored
  EXPECT_EQ(loaded->getName(), "Ada");
  EXPECT_FALSE(loaded->isTemporary());
  EXPECT_EQ(loaded->getEmbeddings(), ada->getEmbeddings());
  EXPECT_EQ(loaded->getPreviewImages(), ada->getPreviewImages());
  EXPECT_TRUE(faces_.findById(2)->isTemporary());
  EXPECT_TRUE(faces_.findById(2)->getEmbeddings().empty());
  EXPECT_EQ(faces_.findById(3), nullptr);
}

TEST_F(FaceIdRepositoryTest, EmbeddingRowsHoldBigEndianFloat32AndOddLengthsReadWhole) {
  auto ada = store({false, {{1.0f, -2.5f}}});
  auto data = database_->transactions().inReadOnlyTransaction([&](Transaction& tx) {
    return *tx.connection().queryValue<Bytes>("SELECT data FROM face_embeddings WHERE face_id = ?", *ada->getId());
  });
  EXPECT_EQ(data, (Bytes{0x3f, 0x80, 0x00, 0x00, 0xc0, 0x20, 0x00, 0x00}));

  // A row of 4n + 2 bytes, as another writer might leave it.
  inTransaction([&](Transaction& tx) {
    tx.connection().execute("INSERT INTO face_embeddings (face_id, data) VALUES (?, ?)", *ada->getId(),
                            Bytes{0x40, 0x00, 0x00, 0x00, 0x12, 0x34});
  });
  auto vectors = faces_.findById(*ada->getId())->getEmbeddingsAsFloat();
  std::sort(vectors.begin(), vectors.end());
  EXPECT_EQ(vectors, (std::vector<Vector>{{1.0f, -2.5f}, {2.0f}}));
}

TEST_F(FaceIdRepositoryTest, PersistingAStoredIdentityWritesItsStateAsItIsNow) {
  auto ada = store({true, {{1.0f}, {2.0f}}, {{1}, {2}}});
  ada->setName("Ada L.");
  ada->setTemporary(false);
  ada->getEmbeddings().erase(FaceEmbedding(Vector{1.0f}));
  ada->addNewEmbedding(Vector{3.0f});
  ada->getPreviewImages().clear();
  inTransaction([&] { faces_.persist(*ada); });

  EXPECT_EQ(ada->getId(), 1);
  auto loaded = faces_.findById(1);
  EXPECT_EQ(loaded->getName(), "Ada L.");
  EXPECT_FALSE(loaded->isTemporary());
  EXPECT_EQ(loaded->getEmbeddings(),
            (std::set<FaceEmbedding>{FaceEmbedding(Vector{2.0f}), FaceEmbedding(Vector{3.0f})}));
  EXPECT_EQ(count("face_embeddings"), 2);
  EXPECT_EQ(count("face_images"), 0);

  inTransaction([&] { faces_.remove(*loaded); });
  EXPECT_THROW(inTransaction([&] { faces_.persist(*ada); }), StorageError);
}

TEST_F(FaceIdRepositoryTest, WritesAndTheStreamNeedTheCallersTransaction) {
  FaceIdEntity identity;
  EXPECT_THROW(faces_.persist(identity), TransactionRequiredError);
  EXPECT_THROW(faces_.remove(identity), TransactionRequiredError);
  EXPECT_THROW(faces_.clearTemporary(), TransactionRequiredError);
  EXPECT_THROW(faces_.streamAll(), TransactionRequiredError);
  EXPECT_FALSE(identity.getId().has_value());
  EXPECT_EQ(count("face_ids"), 0);
}

TEST_F(FaceIdRepositoryTest, ListsAndStreamGoByAscendingId) {
  store({true, {}}, "a");
  store({false, {}}, "b");
  store({true, {}}, "c");
  store({false, {}}, "d");
  auto names = [](const std::vector<std::shared_ptr<FaceIdEntity>>& identities) {
    std::vector<std::string> names;
    for (const auto& identity : identities) names.push_back(identity->getName());
    return names;
  };
  EXPECT_EQ(names(faces_.listAll()), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(names(faces_.listNonTemporary()), (std::vector<std::string>{"b", "d"}));

  database_->transactions().inReadOnlyTransaction([&] {
    auto stream = faces_.streamAll();
    EXPECT_EQ(stream.next()->getName(), "a");
    stream.close();
    EXPECT_EQ(stream.next(), nullptr);
  });
}

TEST_F(FaceIdRepositoryTest, RemoveTakesTheIdentityWithItsRowsAndNothingElse) {
  auto ada = store({false, {{1.0f}}, {{1}}});
  auto bob = store({false, {{2.0f}}, {{2}}}, "Bob");
  FaceIdEntity never;
  inTransaction([&] {
    faces_.remove(*ada);
    faces_.remove(never);
  });
  EXPECT_EQ(faces_.findById(*ada->getId()), nullptr);
  EXPECT_EQ(rowsOf("face_embeddings", *ada->getId()) + rowsOf("face_images", *ada->getId()), 0);
  EXPECT_EQ(rowsOf("face_embeddings", *bob->getId()), 1);
  EXPECT_EQ(rowsOf("face_images", *bob->getId()), 1);
}

TEST_F(FaceIdRepositoryTest, StartDeletesTemporaryIdentitiesOnly) {
  for (int i = 0; i < 3; ++i) store({true, {{float(i)}}, {{std::uint8_t(i)}}}, "temp");
  auto kept = {store({false, {{10.0f}, {11.0f}}, {{10}, {11}}}), store({false, {{12.0f}}, {{12}, {13}}})};
  LogCapture log;
  faces_.onStart();

  EXPECT_NE(log.text().find("INFO  [tavo.db]"), std::string::npos);
  EXPECT_NE(log.text().find("Clearing temporary faces"), std::string::npos);
  auto left = faces_.listAll();
  ASSERT_EQ(left.size(), 2u);
  for (const auto& identity : kept) {
    auto loaded = faces_.findById(*identity->getId());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getEmbeddings(), identity->getEmbeddings());
    EXPECT_EQ(loaded->getPreviewImages(), identity->getPreviewImages());
  }
  EXPECT_EQ(count("face_embeddings"), 3);
  EXPECT_EQ(count("face_images"), 4);
}

TEST_F(FaceIdRepositoryTest, FailedStartCleanUpDeletesNothing) {
  store({true, {{1.0f}}, {{1}}});
  inTransaction([&](Transaction& tx) {
    tx.connection().executeScript(
        "CREATE TRIGGER keep_faces BEFORE DELETE ON face_ids BEGIN SELECT RAISE(ABORT, 'kept'); END;");
  });
  EXPECT_THROW(faces_.onStart(), StorageError);
  EXPECT_EQ(count("face_ids"), 1);
  EXPECT_EQ(count("face_embeddings"), 1);
  EXPECT_EQ(count("face_images"), 1);
}

// Query (0, 0) against stored (1, b): 1 + b² hits the threshold exactly, or the float just below it.
constexpr float kAtThreshold = 0x1.43d138p-2f;
constexpr float kBelowThreshold = 0x1.43d12cp-2f;

struct MatchCase {
  const char* name;
  std::vector<StoredFace> stored;
  Vector query;
  std::optional<std::size_t> expected;  // index into `stored`
};

TEST_F(FaceIdRepositoryTest, ClosestIdentityWithinTheThreshold) {
  ASSERT_EQ(core::VectorCalculations::computeL2EmbeddingDistance(Vector{0, 0}, Vector{1, kAtThreshold}), 1.1f);
  ASSERT_EQ(core::VectorCalculations::computeL2EmbeddingDistance(Vector{0, 0}, Vector{1, kBelowThreshold}),
            std::nextafter(1.1f, 0.0f));
  const std::vector<MatchCase> cases = {
      {"empty store", {}, {0, 0}, std::nullopt},
      {"equal vector, temporary", {{true, {{0.3f, 0.4f}}}}, {0.3f, 0.4f}, 0},
      {"equal vector, permanent", {{false, {{0.3f, 0.4f}}}}, {0.3f, 0.4f}, 0},
      {"distance at the threshold", {{false, {{1, kAtThreshold}}}}, {0, 0}, std::nullopt},
      {"distance just below it", {{false, {{1, kBelowThreshold}}}}, {0, 0}, 0},
      {"no vectors never match", {{false, {}}, {true, {}}}, {0, 0}, std::nullopt},
      {"nearest vector of an identity counts", {{false, {{5, 5}, {0.1f, 0}}}}, {0, 0}, 0},
      {"later identity closer", {{false, {{0.5f, 0}}}, {false, {{0.1f, 0}}}}, {0, 0}, 1},
      {"tie goes to the first", {{false, {}}, {false, {{0.2f, 0}}}, {true, {{0, 0.2f}}}}, {0, 0}, 1},
      {"closest too far is no match", {{false, {{2, 0}}}, {false, {{0, 3}}}}, {0, 0}, std::nullopt},
      {"longer stored vector compared over the query", {{false, {{0, 0, 9}}}}, {0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearAll();
    std::vector<std::int64_t> ids;
    for (const auto& face : c.stored) ids.push_back(*store(face)->getId());
    const int embeddings = count("face_embeddings");

    auto closest = faces_.findClosest(c.query);
    auto closestOrNone = faces_.findClosest(c.query, false);
    if (c.expected) {
      ASSERT_NE(closest, nullptr);
      EXPECT_EQ(closest->getId(), ids[*c.expected]);
      ASSERT_NE(closestOrNone, nullptr);
      EXPECT_EQ(closestOrNone->getId(), ids[*c.expected]);
      EXPECT_EQ(faces_.findClosest(c.query, true)->getId(), ids[*c.expected]);
    } else {
      EXPECT_EQ(closest, nullptr);
      EXPECT_EQ(closestOrNone, nullptr);
    }
    // Matching never adds the query to an identity nor stores anything.
    EXPECT_EQ(count("face_ids"), static_cast<int>(ids.size()));
    EXPECT_EQ(count("face_embeddings"), embeddings);
  }
}

TEST_F(FaceIdRepositoryTest, NoMatchCreatesATemporaryNewPersonWithTheQueryOnly) {
  store({false, {}});  // an identity without vectors is no match
  const Vector query = {0.6f, 0.8f};
  auto created = faces_.findClosest(query, true);

  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->getId(), 2);
  EXPECT_EQ(created->getName(), "New Person");
  EXPECT_TRUE(created->isTemporary());
  EXPECT_EQ(created->getEmbeddingsAsFloat(), std::vector<Vector>{query});
  EXPECT_TRUE(created->getPreviewImages().empty());
  EXPECT_EQ(nlohmann::json(*faces_.findById(2)),
            nlohmann::json::parse(R"({"id": 2, "name": "New Person", "previewImages": [], "temporary": true})"));

  // The next face close to it resolves to it.
  EXPECT_EQ(faces_.findClosest(Vector{0.6f, 0.7f}, true)->getId(), 2);
  EXPECT_EQ(count("face_ids"), 2);
}

TEST_F(FaceIdRepositoryTest, LearningInOneTransactionMakesTheIdentityPermanentWithItsFaces) {
  const std::vector<Vector> recorded = {{0.6f, 0.8f}, {0.8f, 0.6f}};
  auto learned = inTransaction([&] {
    auto mean = core::VectorCalculations::computeMeanVector(recorded);
    auto identity = faces_.findClosest(mean, true);
    identity->setTemporary(false);
    for (std::size_t i = 0; i < recorded.size(); ++i) {
      identity->addEmbeddingAndPreviewImage(recorded[i], FaceImage({0xff, std::uint8_t(i)}));
    }
    faces_.persist(*identity);
    return identity;
  });

  auto loaded = faces_.findById(*learned->getId());
  EXPECT_FALSE(loaded->isTemporary());
  EXPECT_EQ(loaded->getEmbeddings().size(), 3u);  // the mean and the two recorded
  EXPECT_EQ(loaded->getPreviewImages().size(), 2u);
  faces_.onStart();
  EXPECT_NE(faces_.findById(*learned->getId()), nullptr);
}

TEST_F(FaceIdRepositoryTest, StoredVectorShorterThanTheQueryEndsTheLookupAndCreatesNothing) {
  store({true, {{0.1f, 0.2f}}});
  const Vector query = {0.1f, 0.2f, 0.3f};
  try {
    faces_.findClosest(query, true);
    FAIL() << "a short stored vector was accepted";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "Index 2 out of bounds for length 2");
  }
  EXPECT_THROW(faces_.findClosest(query), std::out_of_range);
  EXPECT_EQ(count("face_ids"), 1);

  // Inside the caller's transaction the failure leaves it marked for rollback, even when caught.
  FaceIdEntity other;
  EXPECT_THROW(inTransaction([&] {
                 faces_.persist(other);
                 EXPECT_THROW(faces_.findClosest(query, true), std::out_of_range);
               }),
               TransactionRolledBackError);
  EXPECT_EQ(count("face_ids"), 1);
}

// Look-ups compare with identities held in memory since the first one: each committed write through the
// repository changes what the next look-up sees, a rolled-back one does not, and a transaction's look-up sees
// its own writes before they commit.
TEST_F(FaceIdRepositoryTest, LookUpsFollowTheCommittedWrites) {
  auto ada = store({false, {{1, 0}}}, "Ada");
  auto bob = store({true, {{0, 1}}}, "Bob");
  ASSERT_EQ(closestId({1, 0}), ada->getId());

  ada->setName("Ada L.");
  ada->addNewEmbedding(Vector{-1, 0});
  inTransaction([&] { faces_.persist(*ada); });
  auto renamed = faces_.findClosest(Vector{-1, 0.1f});
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->getName(), "Ada L.");
  EXPECT_EQ(renamed->getEmbeddings().size(), 2u);
  EXPECT_FALSE(renamed->isTemporary());

  // A look-up hands out a copy: changing it changes nothing stored.
  renamed->setName("Changed");
  EXPECT_EQ(faces_.findClosest(Vector{1, 0})->getName(), "Ada L.");

  EXPECT_THROW(inTransaction([&] {
                 faces_.remove(*ada);
                 EXPECT_EQ(closestId({1, 0}), std::nullopt);  // its own write, not yet committed
                 throw std::runtime_error("rolled back");
               }),
               std::runtime_error);
  EXPECT_EQ(closestId({1, 0}), ada->getId());

  inTransaction([&] { faces_.remove(*ada); });
  EXPECT_EQ(closestId({1, 0}), std::nullopt);
  EXPECT_EQ(closestId({0, 1}), bob->getId());

  faces_.onStart();
  EXPECT_EQ(closestId({0, 1}), std::nullopt);
  auto created = faces_.findClosest(Vector{0, 1}, true);
  EXPECT_EQ(closestId({0, 1}), created->getId());
}

TEST_F(FaceIdRepositoryTest, EmptyQueryIsRefused) {
  EXPECT_THROW(faces_.findClosest(Vector{}), std::invalid_argument);
  EXPECT_THROW(faces_.findClosest(Vector{}, true), std::invalid_argument);
  EXPECT_EQ(count("face_ids"), 0);
}

}  // namespace
}  // namespace tavo::db
