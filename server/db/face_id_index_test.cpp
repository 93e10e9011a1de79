#include "db/face_id_index.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavo::db {
namespace {

FaceIdIndex::EntryPtr entry(std::int64_t id, bool temporary = false, std::string name = "Ada") {
  return FaceIdIndex::makeEntry(id, std::move(name), temporary, {FaceEmbedding(std::vector<float>{0.5f, 0.25f})}, {});
}

std::vector<std::int64_t> idsOf(const FaceIdIndex& index) {
  std::vector<std::int64_t> ids;
  for (const auto& present : *index.entries()) ids.push_back(present->id);
  return ids;
}

TEST(FaceIdIndexTest, EntryDecodesItsVectorsOnce) {
  EXPECT_EQ(entry(1)->vectors, (std::vector<std::vector<float>>{{0.5f, 0.25f}}));
}

// A read of the store that a committed change overtook may lack that change: it is not kept, and the next
// look-up reads again. Changes before the index is filled only count.
TEST(FaceIdIndexTest, FillIsRefusedOnceAChangeCameSinceItsVersion) {
  FaceIdIndex index;
  EXPECT_EQ(index.entries(), nullptr);
  const FaceIdIndex::Version before = index.version();
  index.put(entry(3));
  EXPECT_EQ(index.entries(), nullptr);
  EXPECT_FALSE(index.fill(std::make_shared<const FaceIdIndex::Entries>(), before));
  EXPECT_EQ(index.entries(), nullptr);

  EXPECT_TRUE(
      index.fill(std::make_shared<const FaceIdIndex::Entries>(FaceIdIndex::Entries{entry(3)}), index.version()));
  EXPECT_EQ(idsOf(index), (std::vector<std::int64_t>{3}));
}

TEST(FaceIdIndexTest, ChangesKeepAscendingIdsAndLeaveEarlierSnapshotsAlone) {
  FaceIdIndex index;
  ASSERT_TRUE(index.fill(std::make_shared<const FaceIdIndex::Entries>(FaceIdIndex::Entries{entry(2), entry(5, true)}),
                         index.version()));
  const auto snapshot = index.entries();
  index.put(entry(4, true));
  index.put(entry(1));
  index.put(entry(2, false, "Ada L."));  // a repeated store replaces
  EXPECT_EQ(idsOf(index), (std::vector<std::int64_t>{1, 2, 4, 5}));
  EXPECT_EQ(index.entries()->at(1)->name, "Ada L.");
  index.erase(1);
  index.erase(9);  // gone already: nothing
  index.eraseTemporary();
  EXPECT_EQ(idsOf(index), (std::vector<std::int64_t>{2}));
  ASSERT_EQ(snapshot->size(), 2u);
  EXPECT_EQ(snapshot->front()->name, "Ada");
}

}  // namespace
}  // namespace tavo::db
