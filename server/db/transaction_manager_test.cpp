/*
 * Runs the transaction manager on a database in a temporary folder, with one worker thread for
 * after-commit work. The fixture gives each test an empty item table and two accounts, and the
 * tests nest transactions, make them fail or run them on several threads. What was committed is
 * read from another thread, because a read on the test's own thread would join its open
 * transaction. Latches, futures and drain() fix the order of the threads where a result depends on
 * it.
 */
#include "db/transaction_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <string>
#include <vector>

#include "db/storage_error.h"
#include "db/test_support.h"

namespace tavo::db {
namespace {

using testing::TempFolder;
using testing::Worker;

// A small table of its own, so the tests show the transaction rules without any entity.
class TransactionManagerTest : public ::testing::Test {
 protected:
  // The balances add up to 100, which the transfer test relies on, and UNIQUE on name gives the
  // tests a statement that fails inside the engine.
  TransactionManagerTest() {
    transactions().inTransaction([](Transaction& tx) {
      tx.connection().executeScript(
          "CREATE TABLE item (name TEXT NOT NULL UNIQUE);"
          "CREATE TABLE account (id INTEGER PRIMARY KEY, balance INTEGER NOT NULL);"
          "INSERT INTO account VALUES (1, 100), (2, 0);");
    });
  }

  TransactionManager& transactions() { return database_->transactions(); }

  void insert(Transaction& tx, const std::string& name) {
    tx.connection().execute("INSERT INTO item VALUES (?)", name);
  }

  // What another thread, outside this thread's transaction, reads.
  int committedItems() {
    // launch::async forces a new thread; a deferred task would run in get() on the calling thread
    // and count its uncommitted rows.
    return std::async(std::launch::async,
                      [&] {
                        return transactions().inReadOnlyTransaction([](Transaction& tx) {
                          return *tx.connection().queryValue<int>("SELECT count(*) FROM item");
                        });
                      })
        .get();
  }

  // Destroyed in reverse order: the database goes first, then the worker its dispatcher points to,
  // then the folder holding the file.
  TempFolder folder_;
  Worker worker_;
  std::unique_ptr<Database> database_ = Database::open(testing::testSettings(folder_), worker_.dispatcher());
};

TEST_F(TransactionManagerTest, CommitsWhenWorkReturnsAndRollsBackWhenItThrows) {
  EXPECT_EQ(transactions().inTransaction([&](Transaction& tx) {
    insert(tx, "kept");
    return 42;
  }),
            42);
  EXPECT_THROW(transactions().inTransaction([&](Transaction& tx) {
    insert(tx, "dropped");
    throw std::runtime_error("work failed");
  }),
               std::runtime_error);
  EXPECT_THROW(transactions().inTransaction([&](Transaction& tx) {
    insert(tx, "dropped too");
    insert(tx, "kept");  // breaks UNIQUE
  }),
               StorageError);
  // Only the first work's row is left; "dropped too" went in without an error and was undone with
  // the failed insert after it.
  EXPECT_EQ(committedItems(), 1);
  EXPECT_EQ(transactions().current(), nullptr);
}

TEST_F(TransactionManagerTest, NestedOperationJoinsAndOnlyTheOutermostCommits) {
  transactions().inTransaction([&](Transaction& outer) {
    transactions().inTransaction([&](Transaction& inner) {
      EXPECT_EQ(&inner, &outer);
      insert(inner, "a");
    });
    // The transaction's own connection sees its row, while the other thread counts 0 and does not
    // block on the open writer.
    EXPECT_EQ(outer.connection().queryValue<int>("SELECT count(*) FROM item"), 1);
    EXPECT_EQ(committedItems(), 0);
    EXPECT_EQ(&transactions().requireCurrent(), &outer);
  });
  EXPECT_EQ(committedItems(), 1);
}

TEST_F(TransactionManagerTest, FailureInsideAJoinedOperationRollsTheWholeTransactionBack) {
  bool ranAfterCommit = false;
  // The outer work returns normally here, so it is complete() that finds the mark, rolls back and
  // throws.
  EXPECT_THROW(transactions().inTransaction([&](Transaction& tx) {
    insert(tx, "outer");
    tx.afterCommit([&] { ranAfterCommit = true; });
    try {
      transactions().inTransaction([&](Transaction& inner) {
        insert(inner, "inner");
        throw std::runtime_error("inner failed");
      });
    } catch (const std::runtime_error&) {
      // swallowed by the caller in between
    }
    EXPECT_TRUE(tx.isRollbackOnly());
  }),
               TransactionRolledBackError);
  // Work handed over by mistake could still sit in the queue; draining first makes the flag's
  // value final.
  worker_.drain();
  EXPECT_EQ(committedItems(), 0);
  EXPECT_FALSE(ranAfterCommit);

  // The next transaction on this thread starts clean.
  transactions().inTransaction([&](Transaction& tx) { EXPECT_FALSE(tx.isRollbackOnly()); });
}

TEST_F(TransactionManagerTest, AfterCommitWorkRunsOnTheWorkerOnceTheOutermostCommitted) {
  std::promise<std::pair<std::thread::id, int>> ran;
  std::atomic<bool> started = false;
  transactions().inTransaction([&](Transaction& tx) {
    insert(tx, "a");
    transactions().inTransaction([&](Transaction& inner) {
      inner.afterCommit([&] {
        started = true;
        // Sees the committed data from a transaction of its own.
        int items = transactions().inReadOnlyTransaction(
            [](Transaction& own) { return *own.connection().queryValue<int>("SELECT count(*) FROM item"); });
        ran.set_value({std::this_thread::get_id(), items});
      });
    });
    // Gives work queued too early the time to run, so the check after it cannot pass by luck. With
    // an empty queue it returns at once.
    worker_.drain();
    EXPECT_FALSE(started) << "ran before the outermost transaction committed";
  });
  // get() blocks until the task has set its result, so the locals it captures by reference outlive
  // their use.
  auto [thread, items] = ran.get_future().get();
  EXPECT_EQ(thread, worker_.threadId());
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(items, 1);

  bool ranAfterRollback = false;
  EXPECT_THROW(transactions().inTransaction([&](Transaction& tx) {
    tx.afterCommit([&] { ranAfterRollback = true; });
    throw std::runtime_error("rolled back");
  }),
               std::runtime_error);
  worker_.drain();
  EXPECT_FALSE(ranAfterRollback);
}

// End handlers run on the committing thread before the work's caller goes on, once for the outermost
// transaction, in the order they were added: true after a commit, false after a rollback, a failed commit
// included.
TEST_F(TransactionManagerTest, EndHandlersRunOnTheThreadWhenTheOutermostEnds) {
  std::vector<std::string> ended;
  const std::thread::id testThread = std::this_thread::get_id();
  const auto handler = [&](std::string name) {
    return [&ended, name, testThread](bool committed) {
      ended.push_back(name + (committed ? " committed" : " rolled back"));
      EXPECT_EQ(std::this_thread::get_id(), testThread);
    };
  };
  transactions().inTransaction([&](Transaction& tx) {
    tx.onEnd(handler("outer"));
    transactions().inTransaction([&](Transaction& inner) { inner.onEnd(handler("inner")); });
    EXPECT_TRUE(ended.empty());
  });
  EXPECT_EQ(ended, (std::vector<std::string>{"outer committed", "inner committed"}));

  ended.clear();
  EXPECT_THROW(transactions().inTransaction([&](Transaction& tx) {
    tx.onEnd(handler("thrown"));
    throw std::runtime_error("rolled back");
  }),
               std::runtime_error);
  // This work returns normally, so the rollback comes from complete() and not from fail().
  EXPECT_THROW(transactions().inTransaction([&](Transaction& tx) {
    tx.onEnd(handler("marked"));
    tx.setRollbackOnly();
  }),
               TransactionRolledBackError);
  EXPECT_EQ(ended, (std::vector<std::string>{"thrown rolled back", "marked rolled back"}));
}

TEST_F(TransactionManagerTest, ReadOnlyTransactionsRefuseWrites) {
  EXPECT_THROW(transactions().inReadOnlyTransaction([&](Transaction& tx) { insert(tx, "a"); }), StorageError);
  // Here enter() throws before the inner work starts; the exception then ends the outer read-only
  // transaction.
  EXPECT_THROW(transactions().inReadOnlyTransaction([&] { transactions().inTransaction([] {}); }), std::logic_error);
  // A read-only operation joins a read-write transaction, and the connection is writable again afterwards.
  transactions().inTransaction([&](Transaction& tx) {
    // Joining leaves query_only untouched, so the insert after it still works.
    transactions().inReadOnlyTransaction([&](Transaction& inner) { EXPECT_EQ(&inner, &tx); });
    insert(tx, "a");
  });
  EXPECT_EQ(committedItems(), 1);
  EXPECT_THROW(transactions().requireCurrent(), TransactionRequiredError);
}

// Four writers each move 1 from account 1 to account 2 in 25 transfers, so 100 transfers take the
// balances from 100 and 0 to 0 and 100. If two writers could read the same balance, say 60, both
// would store 59 and one transfer would be lost.
TEST_F(TransactionManagerTest, ConcurrentWritersLoseNoUpdateAndReadersNeverSeeHalfATransfer) {
  constexpr int kWriters = 4;
  constexpr int kTransfers = 25;
  std::atomic<bool> writing = true;
  std::atomic<int> inconsistentReads = 0;
  std::atomic<int> reads = 0;

  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (writing) {
        transactions().inReadOnlyTransaction([&](Transaction& tx) {
          auto total = tx.connection().queryValue<int>("SELECT sum(balance) FROM account");
          if (total != 100) ++inconsistentReads;
          ++reads;
        });
      }
    });
  }
  std::latch start(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kTransfers; ++i) {
        transactions().inTransaction([&](Transaction& tx) {
          auto& connection = tx.connection();
          // Read, then write from what was read: lost updates would show in the final balances.
          auto from = *connection.queryValue<int>("SELECT balance FROM account WHERE id = 1");
          connection.execute("UPDATE account SET balance = ? WHERE id = 1", from - 1);
          // Invites a switch to another thread between debit and credit, where a partial transfer
          // would show a sum of 99.
          std::this_thread::yield();
          auto to = *connection.queryValue<int>("SELECT balance FROM account WHERE id = 2");
          connection.execute("UPDATE account SET balance = ? WHERE id = 2", to + 1);
        });
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // The readers loop until this is cleared, so it must come before their join and after the
  // writers'.
  writing = false;
  for (auto& reader : readers) reader.join();

  transactions().inReadOnlyTransaction([&](Transaction& tx) {
    EXPECT_EQ(tx.connection().queryValue<int>("SELECT balance FROM account WHERE id = 2"), kWriters * kTransfers);
    EXPECT_EQ(tx.connection().queryValue<int>("SELECT balance FROM account WHERE id = 1"), 100 - kWriters * kTransfers);
  });
  EXPECT_EQ(inconsistentReads, 0);
  // Without a single read, the check above would prove nothing.
  EXPECT_GT(reads, 0);
}

TEST_F(TransactionManagerTest, WriterWaitingTooLongFailsInsteadOfHanging) {
  TransactionManager impatient(database_->connections(), worker_.dispatcher(), std::chrono::milliseconds(20));
  // The outer work keeps the turn while it waits for the other thread, which itself waits for that
  // turn: only the time limit ends this.
  impatient.inTransaction([&] {
    auto other = std::async(std::launch::async, [&] { impatient.inTransaction([] {}); });
    try {
      other.get();
      FAIL() << "a second writer got in";
    } catch (const StorageError& error) {
      EXPECT_NE(error.message().find("Timed out after 20 ms"), std::string::npos) << error.message();
    }
  });
}

TEST_F(TransactionManagerTest, EachThreadHasItsOwnTransaction) {
  // Used by the readers further down; two writers meeting at it would block, as the second cannot
  // begin before the first ends.
  std::latch bothInside(2);
  auto work = [&](const std::string& name) {
    return transactions().inTransaction([&](Transaction& tx) {
      insert(tx, name);
      return &tx;
    });
  };
  // One writer at a time: the second thread's transaction begins only after the first has ended.
  auto first = std::async(std::launch::async, work, "first");
  auto second = std::async(std::launch::async, work, "second");
  first.get();
  second.get();
  EXPECT_EQ(committedItems(), 2);

  // Read-only transactions of different threads are open at the same time, each bound to its thread.
  std::vector<std::future<Transaction*>> readers;
  for (int i = 0; i < 2; ++i) {
    readers.push_back(std::async(std::launch::async, [&] {
      return transactions().inReadOnlyTransaction([&](Transaction& tx) {
        // Neither reader goes on until both are inside, so the two transactions exist at once and
        // must have different addresses. One after the other, the second could be allocated where
        // the first had been.
        bothInside.arrive_and_wait();
        EXPECT_EQ(transactions().current(), &tx);
        return &tx;
      });
    }));
  }
  // The transactions have ended by now; the pointers are compared and not dereferenced.
  EXPECT_NE(readers[0].get(), readers[1].get());
}

}  // namespace
}  // namespace tavo::db
