/*
 * Translates between the driver's enums and the hex text of the Roland protocol, and holds the
 * table of inputs. The enum conversions use an enumerator's position as an index into a text
 * array, so enum and array must keep the same order and length. The input table is built once, on
 * first use, and is not changed afterwards, so references and pointers into it stay valid until
 * the program exits.
 */
#include "switcher/roland/roland_constants.h"

#include <array>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace tavo::switcher::roland {
namespace {

std::string hexByte(int value) {
  // Room for two digits and the terminating null, which is enough for values up to 0xFF.
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

struct InputTable {
  std::vector<SwitcherInput> inputs;
  // Maps an id to its position in inputs; std::less<> lets inputById search with a string_view
  // without building a string.
  std::map<std::string, std::size_t, std::less<>> byId;

  InputTable() {
    auto run = [this](int firstId, int count, const std::string& name) {
      for (int i = 0; i < count; ++i) inputs.push_back({hexByte(firstId + i), name + " " + std::to_string(i + 1)});
    };
    // The order here is the order callers see. Ids are hexadecimal: the 20 inputs from 0x20 end at
    // "33", not "39".
    run(0x20, 20, "INPUT");
    run(0x00, 8, "HDMI");
    run(0x08, 8, "SDI");
    run(0x10, 16, "Still");
    for (int key = 1; key <= 4; ++key)
      inputs.push_back({"key" + std::to_string(key), "PnP Key " + std::to_string(key)});
    for (std::size_t i = 0; i < inputs.size(); ++i) byId.emplace(inputs[i].id, i);
  }
};

const InputTable& table() {
  static const InputTable instance;
  return instance;
}

}  // namespace

std::string_view address(RolandCommand command) {
  static constexpr std::array<std::string_view, 11> kAddresses = {
      "002100", "002101", "002104", "001B00", "001B01", "001C00", "001C01", "001D00", "001D01", "001E00", "001E01"};
  return kAddresses.at(static_cast<std::size_t>(command));
}

RolandCommand forPnPKey(int keyIndex, bool preview) {
  if (keyIndex < 1 || keyIndex > 4) throw std::invalid_argument("Invalid key index");
  // Programme and preview alternate in the enum, so each key takes two places: key 3 on preview is
  // 3 + 2 * 2 + 1 = 8, and address() finds "001D01" at index 8.
  return static_cast<RolandCommand>(static_cast<int>(RolandCommand::PNP_KEY1_PGM) + 2 * (keyIndex - 1) +
                                    (preview ? 1 : 0));
}

std::string_view request(RolandRequestCommand command) {
  static constexpr std::array<std::string_view, 12> kRequests = {
      "001B00,000001", "001B01,000001", "001C00,000001", "001C01,000001", "001D00,000001", "001D01,000001",
      "001E00,000001", "001E01,000001", "001B02,000001", "001C02,000001", "001D02,000001", "001E02,000001"};
  return kRequests.at(static_cast<std::size_t>(command));
}

const std::vector<RolandRequestCommand>& allRequestCommands() {
  static const std::vector<RolandRequestCommand> all = [] {
    std::vector<RolandRequestCommand> commands;
    // The bound must equal the number of enumerators and of entries in kRequests.
    for (int i = 0; i < 12; ++i) commands.push_back(static_cast<RolandRequestCommand>(i));
    return commands;
  }();
  return all;
}

std::string_view toString(PnP key) {
  static constexpr std::array<std::string_view, 4> kNames = {"KEY1", "KEY2", "KEY3", "KEY4"};
  return kNames.at(static_cast<std::size_t>(key));
}

PnP pnpFromHex(std::string_view hex) {
  static constexpr std::array<std::string_view, 4> kBytes = {"1B", "1C", "1D", "1E"};
  for (std::size_t i = 0; i < kBytes.size(); ++i) {
    if (hex == kBytes[i]) return static_cast<PnP>(i);
  }
  throw std::invalid_argument("Unknown PnP hex: " + std::string(hex));
}

const SwitcherInput& switcherInput(PnP key) {
  // The dereference relies on the table holding "key1" to "key4", one for each enumerator.
  return *inputById("key" + std::to_string(static_cast<int>(key) + 1));
}

std::optional<TallyState> tallyStateFromKey(std::string_view key) {
  static constexpr std::array<std::string_view, 4> kKeys = {"00", "01", "02", "03"};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (key == kKeys[i]) return static_cast<TallyState>(i);
  }
  return std::nullopt;
}

bool onProgram(TallyState state) {
  return state == TallyState::PROGRAM || state == TallyState::PROGRAM_AND_PREVIEW;
}

bool onPreview(TallyState state) {
  return state == TallyState::PREVIEW || state == TallyState::PROGRAM_AND_PREVIEW;
}

const std::vector<SwitcherInput>& knownInputs() {
  return table().inputs;
}

const SwitcherInput* inputById(std::string_view id) {
  const auto& t = table();
  auto found = t.byId.find(id);
  // Null for an unknown id; the match is case-sensitive, so "0a" does not find "0A".
  return found == t.byId.end() ? nullptr : &t.inputs[found->second];
}

}  // namespace tavo::switcher::roland
