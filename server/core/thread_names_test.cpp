/*
 * Checks the shortening rules on a table of names, then that a running thread carries the full
 * name for the log and the short one in the system.
 */
#include "core/thread_names.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "core/logging.h"

namespace tavo::core {
namespace {

TEST(ThreadNamesTest, ShortensConsistentlyToFifteenCharacters) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // "input-video-ndi-1" has 17 characters and fits with 13 after its first word shrinks, so
  // "video" stays whole. "dev-shutdown-fallback" has no number, so its last word is the one left
  // alone.
  const Case cases[] = {
      {"preview", "preview"},
      {"update-download", "update-download"},        // exactly 15
      {"input-video-decklink-1", "i-v-decklink-1"},  // leading words shrink first
      {"input-video-ndi-1", "i-video-ndi-1"},        // only as far as needed
      {"input-video-webcam-12", "i-v-webcam-12"},
      {"critical-scheduler", "c-scheduler"},
      {"dev-shutdown-fallback", "d-s-fallback"},
      {"faceRecognitionWorker-3", "faceRecogniti-3"},  // one long word: cut, number kept
      {"pose estimation pool-7", "p-e-pool-7"},        // blanks count as separators
  };
  for (const auto& c : cases) {
    auto shortName = shortThreadName(c.name);
    EXPECT_EQ(shortName, c.expected) << c.name;
    EXPECT_LE(shortName.size(), 15u) << c.name;
  }
}

TEST(ThreadNamesTest, NamesTheThreadForLogsAndTheSystem) {
  std::string logName;
  char systemName[32] = {};
  // A thread of its own keeps the test runner's name unchanged, and joining it before the checks
  // makes both results readable without a lock.
  std::thread([&] {
    nameCurrentThread("input-video-decklink-4");
    logName = core::currentThreadName();
    pthread_getname_np(pthread_self(), systemName, sizeof systemName);
  }).join();
  EXPECT_EQ(logName, "input-video-decklink-4");
  EXPECT_STREQ(systemName, "i-v-decklink-4");
}

}  // namespace
}  // namespace tavo::core
