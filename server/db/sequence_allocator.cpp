/*
 * Gives out row ids from blocks held in memory and goes to the database only when a block is used
 * up. One mutex covers the blocks and the sequence update, so two callers cannot take the same id.
 * The name is checked first because it becomes part of the SQL text, where a table name cannot be
 * a bound value.
 */
#include "db/sequence_allocator.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "db/storage_error.h"

namespace tavo::db {

bool isSqlIdentifier(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::int64_t SequenceAllocator::nextId(Transaction& transaction, std::string_view sequence) {
  if (!isSqlIdentifier(sequence)) throw std::invalid_argument("Not a sequence name: " + std::string(sequence));
  // Checked even when the block still holds ids, so a read-only caller fails every time and not
  // just at a block's end.
  if (transaction.mode() != TransactionMode::readWrite) {
    throw std::logic_error("New ids need a read-write transaction");
  }
  // Names compare without regard to case, as the engine compares table names.
  std::string key(sequence);
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });

  std::lock_guard lock(mutex_);
  auto& block = blocks_[key];
  if (block.next < block.end) return block.next++;

  // With next_val 1 and a step of 50, this returns 1 and 51: id 1 is handed out now and the block
  // keeps 2 to 50.
  auto statement = transaction.connection().prepare("UPDATE " + key +
                                                    " SET next_val = next_val + increment_by"
                                                    " RETURNING next_val - increment_by, next_val");
  if (!statement.step()) throw StorageError("Sequence " + key + " holds no value", StorageError::kOther);
  auto first = statement.get<std::int64_t>(0);
  auto following = statement.get<std::int64_t>(1);
  statement.run();
  if (following <= first) throw StorageError("Sequence " + key + " does not step upwards", StorageError::kOther);

  // A rollback of this transaction would put the sequence back while this block stays in use.
  transaction.onRollback([key, following](Connection& connection) {
    // max() keeps a higher value that may already be stored.
    connection.execute("UPDATE " + key + " SET next_val = max(next_val, ?)", following);
  });
  block = {first + 1, following};
  return first;
}

}  // namespace tavo::db
