#include "core/heap_release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

namespace tavo::core {
namespace {

std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// What a thread freed in its own arena stays resident until it is released: one block kept at the arena's top
// stops the allocator from shrinking it by itself.
TEST(HeapReleaseTest, WhatAThreadFreedInItsArenaGoesBackToTheSystem) {
  std::vector<char*> kept;
  std::size_t before = 0;
  std::thread([&] {
    std::vector<char*> blocks;
    for (int i = 0; i < 16 * 1024; ++i) {
      auto* block = new char[4000];
      for (int at = 0; at < 4000; at += 512) block[at] = 1;  // resident
      blocks.push_back(block);
    }
    kept.push_back(new char[4000]);
    for (auto* block : blocks) delete[] block;
  }).join();
  before = residentBytes();
  releaseFreeHeapMemory();
  auto after = residentBytes();
  EXPECT_LT(after + 32 * 1024 * 1024, before) << before << " bytes resident before, " << after << " after";
  for (auto* block : kept) delete[] block;
}

}  // namespace
}  // namespace tavo::core
