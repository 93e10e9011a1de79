#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "director/framer/framer.h"
#include "switcher/vmix/vmix_tcp_client.h"

namespace tavo::switcher::vmix {
class VMixSwitcher;
}

namespace tavo::director::framer {

// A framer whose crop is shown by vMix as the pan of one input, or of two of its layers taken in turn and
// swapped with an animation, so the cut between crops is soft.
//
// Threads: applyFrame() runs on the framer component's task, after update() and never at the same time.
class VMixFramer final : public Framer {
 public:
  using FunctionRunner = std::function<void(const switcher::vmix::VMixFunction&)>;

  VMixFramer(double frameWidth, double frameHeight) : Framer(frameWidth, frameHeight) {}

  // Sends the crop for the input; layer 0 pans the input itself, 1 to 10 that layer. A full-size axis is sent
  // only after a size change, since its pan cannot move.
  void applyFrame(switcher::vmix::VMixSwitcher& switcher, const std::string& input, std::int32_t layer);
  void applyFrame(const FunctionRunner& run, const std::string& input, std::int32_t layer);
  void applyPanX(const FunctionRunner& run, const std::string& input, std::int32_t layer);
  void applyPanY(const FunctionRunner& run, const std::string& input, std::int32_t layer);

  void setUseLayerSwap(bool value) { useLayerSwap_.store(value); }
  bool isUseLayerSwap() const { return useLayerSwap_.load(); }
  bool isSecondLayerActive() const { return secondLayerActive_; }

 protected:
  void onFrameSizeChanged() override { sizeGeneration_.fetch_add(1); }

 private:
  // The layer a pan goes to: with swapping, every other frame the one after `layer` (10 is followed by 1).
  std::int32_t pannedLayer(std::int32_t layer) const;
  static bool isLayer(std::int32_t layer) { return layer >= 1 && layer <= 10; }

  std::atomic<bool> useLayerSwap_{false};
  // Counts size changes; a frame whose sends all went out catches up with it, so a change that arrives while a
  // frame is being sent is not lost. Starts one ahead: the first frame sends both axes.
  std::atomic<std::uint64_t> sizeGeneration_{1};

  // Apply thread only.
  std::uint64_t sentSizeGeneration_ = 0;
  bool secondLayerActive_ = false;
};

}  // namespace tavo::director::framer
