#include "presets/active_preset_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "presets/active_preset.h"

namespace tavo::presets {
namespace {

// Readers take the first device holding a preset as "its" device, so the table must stay in device id order
// however the devices were added; a copy with room must not change what the original holds.
TEST(ActivePresetTableTest, DevicesStayInIdOrderAndCopiesAreApart) {
  auto first = std::make_shared<ActivePreset>(1, false, 0);
  auto second = std::make_shared<ActivePreset>(2, false, 0);
  ActivePresetTable table;
  for (std::int64_t deviceId : {7, 3, 9, 3, 5}) table[deviceId] = first;
  table[9] = second;

  std::vector<std::int64_t> order;
  for (const auto& [deviceId, activePreset] : table) order.push_back(deviceId);
  EXPECT_EQ(order, (std::vector<std::int64_t>{3, 5, 7, 9}));
  EXPECT_EQ(table.at(9), second);
  EXPECT_EQ(table.find(4), table.end());
  EXPECT_THROW(table.at(4), std::out_of_range);

  ActivePresetTable copy(table, 2);
  copy[1] = second;
  copy[3] = second;
  EXPECT_EQ(copy.size(), 5u);
  EXPECT_EQ(copy.begin()->first, 1);
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(table.at(3), first);
  EXPECT_TRUE(ActivePresetTable().empty());
}

}  // namespace
}  // namespace tavo::presets
