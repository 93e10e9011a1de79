#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "db/transaction_manager.h"

namespace tavo::db {

// Hands out the ids of new rows from one sequence per table, a block at a time: the value read from the
// sequence is the lowest id of its block and the block holds as many ids as the sequence steps by (50).
// Ids of a block left over when the server stops are never used. One per Database, shared by all threads.
class SequenceAllocator {
 public:
  // The next id of `sequence` ("project_seq") for a row written in `transaction`, which must be read-write.
  // Reads the sequence only when the block in hand is used up. Throws std::invalid_argument for a name that is
  // not a plain identifier, StorageError when the sequence does not exist.
  std::int64_t nextId(Transaction& transaction, std::string_view sequence);

 private:
  struct Block {
    std::int64_t next = 0;
    std::int64_t end = 0;
  };

  std::mutex mutex_;
  std::map<std::string, Block, std::less<>> blocks_;
};

// True for a name that may stand in SQL text unquoted: a letter or '_', then letters, digits or '_'.
bool isSqlIdentifier(std::string_view name);

}  // namespace tavo::db
