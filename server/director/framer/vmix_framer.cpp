/*
 * Turns the crop corner into vMix pan functions, sending an axis when the crop can move along it
 * or its size has changed. With layer swapping, pans alternate between a layer and its successor,
 * and each frame ends with the swap.
 */
#include "director/framer/vmix_framer.h"

#include "switcher/vmix/vmix_functions.h"
#include "switcher/vmix/vmix_switcher.h"

namespace tavo::director::framer {

using switcher::vmix::VMixFunction;
using switcher::vmix::VMixFunctions;

void VMixFramer::applyFrame(switcher::vmix::VMixSwitcher& switcher, const std::string& input, std::int32_t layer) {
  applyFrame([&switcher](const VMixFunction& function) { switcher.runFunction(function); }, input, layer);
}

void VMixFramer::applyFrame(const FunctionRunner& run, const std::string& input, std::int32_t layer) {
  // Read before the sizes: a change during the sends leaves the stored generation behind, so the
  // next frame sends both axes again.
  const std::uint64_t generation = sizeGeneration_.load();
  const bool sizeChanged = generation != sentSizeGeneration_;
  if (sizeChanged || frameWidth() < 1.0) applyPanX(run, input, layer);
  if (sizeChanged || frameHeight() < 1.0) applyPanY(run, input, layer);
  if (useLayerSwap_.load() && isLayer(layer)) {
    // Layer 3 pairs with 4, and 10 with 10 % 10 + 1 = 1.
    run(VMixFunctions::swapLayerAnimated(input, layer, layer % 10 + 1));
    secondLayerActive_ = !secondLayerActive_;
  }
  // Reached only when no send threw, so a failed frame is repeated in full.
  sentSizeGeneration_ = generation;
}

void VMixFramer::applyPanX(const FunctionRunner& run, const std::string& input, std::int32_t layer) {
  // Mirrored; at the left edge this is -0.0, which vMix reads as 0 and which goes out as "-0.00000".
  const double value = -2.0 * x1();
  run(isLayer(layer) ? VMixFunctions::setLayerPanX(input, pannedLayer(layer), value)
                     : VMixFunctions::setPanX(input, value));
}

void VMixFramer::applyPanY(const FunctionRunner& run, const std::string& input, std::int32_t layer) {
  // A corner at 0.125 gives a pan of 0.25.
  const double value = 2.0 * y1();
  run(isLayer(layer) ? VMixFunctions::setLayerPanY(input, pannedLayer(layer), value)
                     : VMixFunctions::setPanY(input, value));
}

std::int32_t VMixFramer::pannedLayer(std::int32_t layer) const {
  return useLayerSwap_.load() && secondLayerActive_ ? layer % 10 + 1 : layer;
}

}  // namespace tavo::director::framer
