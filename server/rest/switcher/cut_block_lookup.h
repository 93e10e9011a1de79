#pragma once

#include "devices/device.h"

namespace tavo::rest {

// Whether a manual cut to a device's input must wait because its camera is still on its way to a preset that
// the user started. The preset service answers it; until presets run, nothing blocks.
class CutBlockLookup {
 public:
  virtual ~CutBlockLookup() = default;
  virtual bool blocksCut(const devices::Device& device) = 0;
};

class NoCutBlock final : public CutBlockLookup {
 public:
  bool blocksCut(const devices::Device&) override { return false; }
};

}  // namespace tavo::rest
