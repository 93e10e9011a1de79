// Behaviour every preference store shares, run against the in-memory and the file-backed store.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/file_preference_store.h"
#include "core/memory_preference_store.h"
#include "core/preference_events.h"
#include "core/preference_values.h"
#include "core/thread_names.h"

namespace tavo::core {
namespace {

// One store implementation to test: a label, used in the test names and the folder name, and a
// factory that is given the folder.
struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<PreferenceStore>(const std::filesystem::path& folder)> make;

  // googletest finds this by argument-dependent lookup and prints the label instead of the raw
  // bytes of the struct.
  friend void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.name; }
};

// Gives each test a fresh store over an emptied folder. The process id and the store's label keep
// the folder apart from those of concurrent runs and of the other store.
class PreferenceStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tavo_store_test_" + std::to_string(::getpid()) + "_" + GetParam().name);
    std::filesystem::remove_all(folder_);
    store_ = GetParam().make(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  std::unique_ptr<PreferenceStore> store_;
};

TEST_P(PreferenceStoreTest, PutGetRemoveOnOneSharedNode) {
  auto& node = store_->node("/de/velmora/test");
  EXPECT_EQ(&node, &store_->node("/de/velmora/test"));
  EXPECT_EQ(node.path(), "/de/velmora/test");
  EXPECT_FALSE(node.get("a"));

  node.put("a", "1");
  // An empty value is stored like any other and stays distinct from a missing key.
  node.put("b", "");
  node.put("a", "2");
  EXPECT_EQ(node.get("a"), "2");
  EXPECT_EQ(node.get("b"), "");
  EXPECT_EQ(node.keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(store_->node("/de/velmora").get("a")) << "a parent node is a node of its own";

  node.remove("a");
  node.remove("never-stored");
  EXPECT_FALSE(node.get("a"));
  node.flush();
}

TEST_P(PreferenceStoreTest, RefusesKeysAndValuesOverTheLimits) {
  auto& node = store_->node("/limits");
  std::string euro = "\xE2\x82\xAC";      // one character in three bytes
  std::string clef = "\xF0\x9D\x84\x9E";  // outside the basic plane: two characters
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  struct Case {
    std::string key;
    std::string value;
    bool accepted;
  };
  // The limits count characters, not bytes: 80 euro signs are 240 bytes yet pass, while 79 k's
  // plus a clef count as 81 and fail, and 8190 v's plus a clef land exactly on 8192. The last two
  // cases pass a length of 3 so that the zero byte stays inside the string.
  std::vector<Case> cases = {
      {std::string(80, 'k'), "v", true},
      {std::string(81, 'k'), "v", false},
      {repeat(euro, 80), "v", true},
      {repeat(euro, 81), "v", false},
      {std::string(79, 'k') + clef, "v", false},
      {"k", std::string(8192, 'v'), true},
      {"k", std::string(8193, 'v'), false},
      {"k", std::string(8190, 'v') + clef, true},
      {"k", std::string(8191, 'v') + clef, false},
      {std::string("a\0b", 3), "v", false},
      {"k", std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW(node.put(c.key, c.value)) << c.key.size() << "/" << c.value.size();
      EXPECT_EQ(node.get(c.key), c.value);
    } else {
      EXPECT_THROW(node.put(c.key, c.value), std::invalid_argument) << c.key.size() << "/" << c.value.size();
    }
  }
  // Removing applies the key limit too, although no such key could be held.
  EXPECT_THROW(node.remove(std::string(81, 'k')), std::invalid_argument);
  EXPECT_EQ(node.get("k"), std::string(8190, 'v') + clef) << "a refused value leaves the old one";
}

TEST_P(PreferenceStoreTest, RefusesMalformedNodePaths) {
  for (const char* path : {"", "relative", "/a//b", "/a/", "//"}) {
    EXPECT_THROW(store_->node(path), std::invalid_argument) << path;
  }
  EXPECT_THROW(store_->node("/" + std::string(81, 'n')), std::invalid_argument);
  EXPECT_NO_THROW(store_->node("/"));
}

TEST_P(PreferenceStoreTest, ConcurrentWritersLoseNothing) {
  auto& node = store_->node("/concurrent");
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&node, t] {
      // Each thread writes 20 keys of its own, so four threads leave 80 and a lost write shows in
      // the count.
      for (int i = 0; i < 20; ++i) putInt(node, "w" + std::to_string(t) + "_" + std::to_string(i), i);
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(node.keys().size(), 80u);
  EXPECT_EQ(getInt(node, "w3_19", -1), 19);
}

TEST_P(PreferenceStoreTest, ChangeListenersHearEachChangeInOrderOnTheirOwnThread) {
  auto& node = store_->node("/de/velmora/listened");
  std::mutex mutex;
  std::vector<std::string> heard;
  // Set when the listener runs on a thread of another name; the flag below is set when the
  // listener removed before the first change is called after all. Both must stay false.
  bool offThread = false;
  bool elsewhere = false;
  auto id = node.addChangeListener([&](const std::string& key) {
    // Reading the node here would deadlock if listeners ran under its lock.
    auto value = node.get(key).value_or("<removed>");
    std::lock_guard lock(mutex);
    heard.push_back(key + "=" + value);
    // A Linux thread name holds at most 15 characters and a terminator, so the expected name is
    // shortened before the comparison.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    offThread |= std::string(name) != shortThreadName("preference-events");
  });
  auto other = node.addChangeListener([&](const std::string&) {
    std::lock_guard lock(mutex);
    elsewhere = true;
  });
  node.removeChangeListener(other);
  node.put("a", "1");
  node.put("a", "1");  // no change
  node.put("b", "2");
  node.remove("a");
  node.remove("missing");
  // Delivery is asynchronous: without the drain the checks could run before the listeners have.
  PreferenceEvents::shared().drain();
  {
    std::lock_guard lock(mutex);
    // Values are read when the listener runs, so only the keys' order is certain.
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_TRUE(heard[0].starts_with("a="));
    EXPECT_TRUE(heard[1].starts_with("b="));
    // This value is certain, because nothing stores the key again after its removal.
    EXPECT_EQ(heard[2], "a=<removed>");
    EXPECT_FALSE(offThread);
    EXPECT_FALSE(elsewhere);
  }
  // With the listener gone, a further change and drain must leave the count at 3; a late call
  // would make it 4.
  node.removeChangeListener(id);
  node.put("c", "3");
  PreferenceEvents::shared().drain();
  std::lock_guard lock(mutex);
  EXPECT_EQ(heard.size(), 3u);
}

// Runs each TEST_P above once per store. The last lambda names the instances by their label
// instead of by index.
INSTANTIATE_TEST_SUITE_P(
    Stores, PreferenceStoreTest,
    ::testing::Values(StoreKind{"memory", [](const auto&) { return std::make_unique<MemoryPreferenceStore>(); }},
                      StoreKind{"file",
                                [](const std::filesystem::path& folder) {
                                  return std::make_unique<FilePreferenceStore>(folder);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// Works on the concrete type, because the failure switches and the flush count are not part of the
// PreferenceStore interface.
TEST(MemoryPreferenceStoreTest, InjectedFailuresReachTheCallerAndKeepTheOldValue) {
  MemoryPreferenceStore store;
  auto& node = store.node("/n");
  node.put("k", "old");
  store.failWrites(true, "disk full");
  try {
    node.put("k", "new");
    // Without this line a put that succeeded would go unnoticed here, since the catch block would
    // simply be skipped.
    ADD_FAILURE() << "put succeeded";
  } catch (const PreferenceStoreError& error) {
    EXPECT_STREQ(error.what(), "disk full");
  }
  EXPECT_THROW(node.remove("k"), PreferenceStoreError);
  EXPECT_EQ(node.get("k"), "old");
  store.failWrites(false);

  store.failFlushes(true);
  EXPECT_THROW(node.flush(), PreferenceStoreError);
  store.failFlushes(false);
  node.flush();
  // Two flushes were called, but the failed one threw before it was counted.
  EXPECT_EQ(store.flushCount("/n"), 1);
  EXPECT_EQ(store.flushCount("/other"), 0);
}

}  // namespace
}  // namespace tavo::core
