/*
 * Checks against an in-memory store that settings load with their defaults, that loading writes
 * nothing and that a change is stored under its own key.
 */
#include "launcher/config.h"

#include <gtest/gtest.h>

#include "core/memory_preference_store.h"

namespace tavo::launcher {
namespace {

TEST(ConfigTest, EmptyNodeGivesDefaultsAndWritesNothing) {
  core::MemoryPreferenceStore store;
  auto& node = store.node(Config::kNodePath);
  Config config(node, "/home/u/.local/share/TavoSuite");
  EXPECT_EQ(config.httpPortProperty().get(), 8080);
  EXPECT_EQ(config.httpsPortProperty().get(), 8443);
  EXPECT_EQ(config.userDataDirectoryProperty().get(), "/home/u/.local/share/TavoSuite");
  EXPECT_TRUE(node.keys().empty());
}

TEST(ConfigTest, StoredValuesLoadAndChangesWriteBackKeyByKey) {
  core::MemoryPreferenceStore store;
  auto& node = store.node(Config::kNodePath);
  node.put("httpPort", "0");
  // Text that is no number gives the default 8443 on loading, and the stored text stays until the
  // port really changes.
  node.put("httpsPort", "not a number");
  node.put("userDataDirectory", "/data");
  Config config(node, "/default");
  EXPECT_EQ(config.httpPortProperty().get(), 0);  // loaded unvalidated; the dialog marks it
  EXPECT_EQ(config.httpsPortProperty().get(), 8443);
  EXPECT_EQ(config.userDataDirectoryProperty().get(), "/data");
  EXPECT_EQ(node.get("httpsPort"), "not a number");

  config.httpsPortProperty().set(8443);  // the value it has: nothing written
  EXPECT_EQ(node.get("httpsPort"), "not a number");
  // Differs from the loaded 0, so the subscriber runs and the node receives the number as text.
  config.httpPortProperty().set(8081);
  config.userDataDirectoryProperty().set("/other");
  EXPECT_EQ(node.get("httpPort"), "8081");
  EXPECT_EQ(node.get("userDataDirectory"), "/other");
}

}  // namespace
}  // namespace tavo::launcher
