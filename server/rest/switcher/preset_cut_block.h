#pragma once

#include "presets/preset_service.h"
#include "rest/switcher/cut_block_lookup.h"

namespace tavo::rest {

// A manual cut to a camera waits while the camera is still on its way to a preset: one an operator started, or
// an automatic one unless the device's automatic-move director moves it (that director keeps moving anyway).
// Reads the moment of the call and takes no lock.
class PresetCutBlock final : public CutBlockLookup {
 public:
  explicit PresetCutBlock(presets::PresetService& presets) : presets_(presets) {}

  bool blocksCut(const devices::Device& device) override;

 private:
  presets::PresetService& presets_;
};

}  // namespace tavo::rest
