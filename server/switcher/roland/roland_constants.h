#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "switcher/data/switcher_types.h"

namespace tavo::switcher::roland {

// The parameters the driver writes, with their three-byte addresses.
enum class RolandCommand {
  PGM_SELECT,
  PST_SELECT,
  TAKE,
  PNP_KEY1_PGM,
  PNP_KEY1_PVW,
  PNP_KEY2_PGM,
  PNP_KEY2_PVW,
  PNP_KEY3_PGM,
  PNP_KEY3_PVW,
  PNP_KEY4_PGM,
  PNP_KEY4_PVW,
};

std::string_view address(RolandCommand command);
// Key 1 to 4 on preview or programme; std::invalid_argument "Invalid key index" for another index.
RolandCommand forPnPKey(int keyIndex, bool preview);

// The read requests of the key poll, in polling order: "001B00,000001" (address and a size of one byte).
enum class RolandRequestCommand {
  PNP_KEY1_PGM,
  PNP_KEY1_PV,
  PNP_KEY2_PGM,
  PNP_KEY2_PV,
  PNP_KEY3_PGM,
  PNP_KEY3_PV,
  PNP_KEY4_PGM,
  PNP_KEY4_PV,
  PNP_KEY1_SRC,
  PNP_KEY2_SRC,
  PNP_KEY3_SRC,
  PNP_KEY4_SRC,
};

std::string_view request(RolandRequestCommand command);
const std::vector<RolandRequestCommand>& allRequestCommands();

// The four picture-in-picture keys, offered as the pseudo-inputs "key1" to "key4".
enum class PnP { KEY1, KEY2, KEY3, KEY4 };

std::string_view toString(PnP key);
// "1B" to "1E", exactly; std::invalid_argument "Unknown PnP hex: " + hex otherwise.
PnP pnpFromHex(std::string_view hex);
const SwitcherInput& switcherInput(PnP key);

// One input's code in a tally report.
enum class TallyState { OFF, PROGRAM, PREVIEW, PROGRAM_AND_PREVIEW };

std::optional<TallyState> tallyStateFromKey(std::string_view key);
bool onProgram(TallyState state);
bool onPreview(TallyState state);

// The V-160HD's 56 inputs: INPUT 1-20 (ids 20-33), HDMI 1-8 (00-07), SDI 1-8 (08-0F), Still 1-16 (10-1F), then
// the four keys.
const std::vector<SwitcherInput>& knownInputs();
const SwitcherInput* inputById(std::string_view id);

}  // namespace tavo::switcher::roland
