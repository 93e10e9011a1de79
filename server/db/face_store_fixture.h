#pragma once

#include <memory>
#include <vector>

#include "db/database.h"
#include "db/entity_store.h"
#include "db/face_id_repository.h"
#include "db/test_support.h"

namespace tavo::db::testing {

// A migrated database in a temp folder with the face identity store on it, for the tests and benchmarks of face
// recognition and learning.
struct FaceStore {
  std::vector<std::shared_ptr<FaceIdEntity>> all() {
    return database->transactions().inTransaction([&] { return repository.listAll(); });
  }

  TempFolder folder;
  Worker worker;
  std::unique_ptr<Database> database = Database::open(testSettings(folder), worker.dispatcher());
  EntityStore entities{database->transactions(), database->sequences()};
  FaceIdRepository repository{entities};
};

}  // namespace tavo::db::testing
